// Multimedia timers: periodic and one-shot callbacks with millisecond periods, run on one timer
// thread with absolute deadlines on the monotonic clock. Tests switch to a manual clock, on which
// time moves only when the test advances it and callbacks run, in due order, on the test's thread.
#pragma once

#include <cstdint>

namespace platform {

using TimerId = uint32_t; // 0 = no timer

// Callback: (timer id, 0, user value, 0, 0). Runs on the timer thread (or the advancing thread of
// the manual clock). It may set and kill timers, its own included.
using TimerCallback = void (*)(TimerId id, unsigned message, uintptr_t user, uintptr_t, uintptr_t);

// A deadline timer fires once at its first due time, then waits, without running, until
// timeSetEventDue gives it the next deadline.
enum TimerFlags : unsigned { TIME_ONESHOT = 0, TIME_PERIODIC = 1, TIME_DEADLINE = 2 };
enum TimerResult : unsigned { TIMERR_NOERROR = 0, TIMERR_NOCANDO = 97 };

struct TimeCaps {
    unsigned periodMin = 1;
    unsigned periodMax = 1000000;
};

// Starts a timer; 0 when refused (delay 0, no callback, or too many timers: 32 at once).
TimerId timeSetEvent(unsigned delayMs, unsigned resolutionMs, TimerCallback callback,
                     uintptr_t user, unsigned flags);
// Gives a deadline timer its next due time, on the timeGetTimeMicros() clock; a time already
// past fires it at once. A deadline already set that is earlier stays: any thread may ask for a
// wake-up, and none is lost to a later one. Inside its own callback the timer has no deadline
// until one is set. TIMERR_NOCANDO for an unknown or killed timer, or one that is not a deadline
// timer.
unsigned timeSetEventDue(TimerId id, uint64_t dueMicros);
// Stops a timer. Once it returns, the callback is not running and will not run again (unless the
// call comes from inside that very callback, which then finishes normally).
unsigned timeKillEvent(TimerId id);
// Milliseconds since the clock started (the manual clock's own time in tests).
uint32_t timeGetTime();
// Microseconds on the same clock, for measurements finer than a millisecond.
uint64_t timeGetTimeMicros();
// Inside a timer callback: the deadline this call was due at, on the timeGetTimeMicros() clock
// (0 elsewhere). Lets measurements compare a callback's start with its deadline.
uint64_t timeCurrentDueMicros();
unsigned timeGetDevCaps(TimeCaps* caps, unsigned size);
unsigned timeBeginPeriod(unsigned periodMs);
unsigned timeEndPeriod(unsigned periodMs);

// Manual clock for tests. Switching kills every timer. While on, timeGetTime() returns the manual
// time (starting at `startMs`) and AdvanceManualClock runs every callback that falls due, in order
// of due time (then of creation), on the calling thread.
void UseManualClock(bool on, uint32_t startMs = 0);
void AdvanceManualClock(uint32_t ms);
void AdvanceManualClockMicros(uint64_t micros);
bool ManualClockInUse();

} // namespace platform
