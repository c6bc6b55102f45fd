/*
 * Checks the timers on two clocks: a manual one that moves only when a test advances it, and the
 * real one, where callbacks run on another thread. Manual tests arm timers, advance the clock and
 * compare the logged calls with exact due times; real-clock tests wait for flags and counts
 * instead. Callbacks are plain functions, so they reach their state through globals or through a
 * pointer passed as the `user` value. The fixture leaves the real clock in use, which the tests
 * that need it assert first.
 */
#include "platform/mmtimer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

using namespace platform;

namespace {

struct Fired {
    TimerId id;
    uint32_t at;
    uintptr_t user;
};

std::mutex gMutex;
std::vector<Fired> gFired;

// Logs the clock as the callback sees it, which on the manual clock is the timer's due time and
// not the end of the advance: 1002, say, while advancing from 1000 to 1007.
void record(TimerId id, unsigned, uintptr_t user, uintptr_t, uintptr_t) {
    std::lock_guard lock(gMutex);
    gFired.push_back({id, timeGetTime(), user});
}

std::vector<Fired> takeFired() {
    std::lock_guard lock(gMutex);
    // Empties the log as it returns it, so each call gives only what fired since the previous one.
    return std::exchange(gFired, {});
}

class PlatformTimerManual : public ::testing::Test {
protected:
    void SetUp() override {
        // Times in the tests are therefore 1000 plus an offset. Switching clocks also kills timers
        // still armed, so a test may leave some behind.
        UseManualClock(true, 1000);
        takeFired();
    }
    void TearDown() override {
        UseManualClock(false);
        takeFired();
    }
};

TEST_F(PlatformTimerManual, CallbacksRunInDueOrderThenCreationOrder) {
    TimerId slow = timeSetEvent(5, 0, record, 1, TIME_ONESHOT);
    TimerId tick = timeSetEvent(2, 0, record, 2, TIME_PERIODIC);
    TimerId tie = timeSetEvent(4, 0, record, 3, TIME_ONESHOT);
    ASSERT_NE(slow, 0u);
    ASSERT_NE(tick, 0u);
    ASSERT_NE(tie, 0u);

    // From 1000 to 1007 the 2 ms timer is due at 1002, 1004 and 1006, and the one-shots at 1004
    // and 1005. The next periodic beat, 1008, lies beyond the advance.
    AdvanceManualClock(7);
    EXPECT_EQ(timeGetTime(), 1007u);
    auto fired = takeFired();
    // At 1004 the periodic timer (created before `tie`) comes first.
    std::vector<std::pair<uintptr_t, uint32_t>> expected = {
        {2, 1002}, {2, 1004}, {3, 1004}, {1, 1005}, {2, 1006}};
    ASSERT_EQ(fired.size(), expected.size());
    for (size_t i = 0; i < fired.size(); ++i) {
        EXPECT_EQ(fired[i].user, expected[i].first) << i;
        EXPECT_EQ(fired[i].at, expected[i].second) << i;
    }
    // One-shots are gone once they ran; the periodic timer stays until killed.
    EXPECT_EQ(timeKillEvent(slow), TIMERR_NOCANDO);
    EXPECT_EQ(timeKillEvent(tick), TIMERR_NOERROR);
    EXPECT_EQ(timeKillEvent(tick), TIMERR_NOCANDO);
    AdvanceManualClock(10);
    EXPECT_TRUE(takeFired().empty());
}

TEST_F(PlatformTimerManual, KilledWhilePendingNeverRuns) {
    TimerId once = timeSetEvent(3, 0, record, 1, TIME_ONESHOT);
    TimerId every = timeSetEvent(1, 0, record, 2, TIME_PERIODIC);
    AdvanceManualClock(2);
    EXPECT_EQ(takeFired().size(), 2u); // the periodic timer at 1001 and 1002
    // Due at 1003 with the clock at 1002, so it is still pending.
    EXPECT_EQ(timeKillEvent(once), TIMERR_NOERROR);
    EXPECT_EQ(timeKillEvent(every), TIMERR_NOERROR);
    AdvanceManualClock(100);
    EXPECT_TRUE(takeFired().empty());
}

TEST_F(PlatformTimerManual, SwitchingClocksKillsEveryTimer) {
    TimerId id = timeSetEvent(1, 0, record, 1, TIME_PERIODIC);
    // Going from the manual clock to the manual clock counts as a switch too.
    UseManualClock(true, 0);
    EXPECT_EQ(timeGetTime(), 0u);
    AdvanceManualClock(5);
    EXPECT_TRUE(takeFired().empty());
    EXPECT_EQ(timeKillEvent(id), TIMERR_NOCANDO);
}

TEST_F(PlatformTimerManual, RefusesBadArgumentsAndMoreThan32Timers) {
    EXPECT_EQ(timeSetEvent(0, 0, record, 0, TIME_ONESHOT), 0u);
    EXPECT_EQ(timeSetEvent(1, 0, nullptr, 0, TIME_ONESHOT), 0u);
    std::vector<TimerId> ids;
    for (int i = 0; i < 32; ++i) {
        // The clock does not move in this test, so every timer armed here keeps its place until it
        // is killed.
        ids.push_back(timeSetEvent(10, 0, record, 0, TIME_PERIODIC));
        ASSERT_NE(ids.back(), 0u);
    }
    EXPECT_EQ(timeSetEvent(10, 0, record, 0, TIME_ONESHOT), 0u);
    EXPECT_EQ(timeKillEvent(ids.back()), TIMERR_NOERROR);
    EXPECT_NE(timeSetEvent(10, 0, record, 0, TIME_ONESHOT), 0u);

    TimeCaps caps;
    EXPECT_EQ(timeGetDevCaps(&caps, sizeof caps), TIMERR_NOERROR);
    EXPECT_EQ(caps.periodMin, 1u);
    EXPECT_EQ(timeGetDevCaps(&caps, 2), TIMERR_NOCANDO);
    EXPECT_EQ(timeBeginPeriod(1), TIMERR_NOERROR);
    EXPECT_EQ(timeEndPeriod(1), TIMERR_NOERROR);
    EXPECT_EQ(timeBeginPeriod(0), TIMERR_NOCANDO);
}

// The flush pattern: a one-shot callback kills its own timer and arms the next one.
std::atomic<int> gRearmsLeft{0};
void rearm(TimerId id, unsigned, uintptr_t, uintptr_t, uintptr_t) {
    record(id, 0, 0, 0, 0);
    // A one-shot's id must stay valid while its callback runs; it becomes unknown only afterwards.
    // The kill must also not wait for the running callback, since that is the caller itself.
    EXPECT_EQ(timeKillEvent(id), TIMERR_NOERROR);
    // Starting from 3, the first two calls arm a successor and the third does not, which makes
    // three firings.
    if (--gRearmsLeft > 0) {
        EXPECT_NE(timeSetEvent(1, 0, rearm, 0, TIME_ONESHOT), 0u);
    }
}

TEST_F(PlatformTimerManual, OneShotKillsItselfAndRearmsWithinOneAdvance) {
    gRearmsLeft = 3;
    timeSetEvent(1, 0, rearm, 0, TIME_ONESHOT);
    // Each successor is due 1 ms after the callback that armed it, not after the end of the
    // advance, so all three fit into this one call.
    AdvanceManualClock(10);
    auto fired = takeFired();
    ASSERT_EQ(fired.size(), 3u);
    EXPECT_EQ(fired[0].at, 1001u);
    EXPECT_EQ(fired[1].at, 1002u);
    EXPECT_EQ(fired[2].at, 1003u);
    EXPECT_NE(fired[0].id, fired[1].id);
}

void killSelf(TimerId id, unsigned, uintptr_t, uintptr_t, uintptr_t) {
    record(id, 0, 0, 0, 0);
    timeKillEvent(id);
}

TEST_F(PlatformTimerManual, PeriodicKilledFromItsOwnCallbackStops) {
    timeSetEvent(2, 0, killSelf, 0, TIME_PERIODIC);
    // Left alone, a 2 ms timer would run ten times here.
    AdvanceManualClock(20);
    EXPECT_EQ(takeFired().size(), 1u);
}

// A deadline timer: fires at exact microseconds, waits while no deadline is set, keeps the
// earliest of several asked-for deadlines, including one asked for during its own callback.
std::vector<uint64_t> gDeadlineFired;
// In microseconds; 0 means that the callback asks for no further deadline.
uint64_t gNextDeadline = 0;

void deadlineCallback(TimerId id, unsigned, uintptr_t, uintptr_t, uintptr_t) {
    gDeadlineFired.push_back(timeGetTimeMicros());
    if (gNextDeadline != 0)
        timeSetEventDue(id, std::exchange(gNextDeadline, 0));
}

TEST_F(PlatformTimerManual, DeadlineTimerFiresAtExactMicrosecondsAndWaitsBetween) {
    gDeadlineFired.clear();
    TimerId id = timeSetEvent(1, 0, deadlineCallback, 0, TIME_DEADLINE);
    ASSERT_NE(id, 0u);
    // The first run is due after 1 ms, at 1001000; its callback then asks for this time, 250
    // microseconds later.
    gNextDeadline = 1001250;
    AdvanceManualClock(5);
    ASSERT_EQ(gDeadlineFired, (std::vector<uint64_t>{1001000, 1001250}));
    AdvanceManualClock(100); // nothing due: it does not run
    EXPECT_EQ(gDeadlineFired.size(), 2u);
    // Two wake-ups asked for: the earlier one holds, the later one is not kept.
    EXPECT_EQ(timeSetEventDue(id, 1105600), unsigned(TIMERR_NOERROR));
    EXPECT_EQ(timeSetEventDue(id, 1200000), unsigned(TIMERR_NOERROR));
    // The clock stood at 1105000, so this reaches 1105400, still 200 short of the earlier
    // deadline.
    AdvanceManualClockMicros(400);
    EXPECT_EQ(gDeadlineFired.size(), 2u);
    // This passes 1200000 as well, yet only one more call is logged, because the later request was
    // dropped.
    AdvanceManualClock(200);
    EXPECT_EQ(gDeadlineFired, (std::vector<uint64_t>{1001000, 1001250, 1105600}));
    EXPECT_EQ(timeSetEventDue(id + 1, 1), unsigned(TIMERR_NOCANDO));
    TimerId periodic = timeSetEvent(5, 0, record, 0, TIME_PERIODIC);
    // Only deadline timers accept a due time; a periodic one refuses it.
    EXPECT_EQ(timeSetEventDue(periodic, 1), unsigned(TIMERR_NOCANDO));
    EXPECT_EQ(timeKillEvent(id), unsigned(TIMERR_NOERROR));
    EXPECT_EQ(timeSetEventDue(id, 1), unsigned(TIMERR_NOCANDO));
}

// Real clock: only order and counts are checked here; timing is measured by the benchmark.

struct Slow {
    std::atomic<int> calls{0};
    std::atomic<bool> inside{false};
    std::atomic<bool> overlap{false};
    std::thread::id thread;
};

// Stays inside for 20 ms, long enough for the test to catch it running.
void slowCallback(TimerId, unsigned, uintptr_t user, uintptr_t, uintptr_t) {
    auto* s = reinterpret_cast<Slow*>(user);
    s->inside = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ++s->calls;
    s->inside = false;
}

TEST(PlatformTimerReal, KillWaitsForARunningCallback) {
    ASSERT_FALSE(ManualClockInUse());
    Slow s;
    TimerId id = timeSetEvent(1, 0, slowCallback, reinterpret_cast<uintptr_t>(&s), TIME_PERIODIC);
    ASSERT_NE(id, 0u);
    while (!s.inside)
        std::this_thread::yield();
    // Called in the middle of a callback, this must return only when the callback has ended. `s`
    // lives on this test's stack, so a callback outlasting the kill would use a dead object.
    EXPECT_EQ(timeKillEvent(id), TIMERR_NOERROR);
    EXPECT_FALSE(s.inside);
    const int calls = s.calls;
    // Long enough for one more 20 ms callback to finish and be counted, had one started after the
    // kill.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(s.calls, calls);
}

struct Stall {
    std::mutex mutex;
    std::vector<std::pair<uint64_t, uint64_t>> dueAndEnd; // deadline, end of the callback
    std::thread::id thread;
};

void stallOnce(TimerId, unsigned, uintptr_t user, uintptr_t, uintptr_t) {
    auto* s = reinterpret_cast<Stall*>(user);
    // The time this call was due, which after a stall can lie well before the present.
    const uint64_t due = timeCurrentDueMicros();
    std::lock_guard lock(s->mutex);
    s->thread = std::this_thread::get_id();
    // The fourth call, index 3, sleeps through about twenty beats of the 1 ms timer. The mutex is
    // held meanwhile, so the polling test waits too.
    if (s->dueAndEnd.size() == 3)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    s->dueAndEnd.emplace_back(due, timeGetTimeMicros());
}

TEST(PlatformTimerReal, PeriodicTimerSkipsMissedBeatsInsteadOfBursting) {
    Stall s;
    TimerId id = timeSetEvent(1, 0, stallOnce, reinterpret_cast<uintptr_t>(&s), TIME_PERIODIC);
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::lock_guard lock(s.mutex);
        if (s.dueAndEnd.size() >= 8)
            break;
    }
    // The lock must not be held here: the kill waits for a running callback, and that callback may
    // be waiting for the same mutex.
    timeKillEvent(id);
    std::lock_guard lock(s.mutex);
    EXPECT_NE(s.thread, std::this_thread::get_id());
    const uint64_t stallEnd = s.dueAndEnd[3].second;
    int dueDuringStall = 0;
    for (size_t i = 1; i < s.dueAndEnd.size(); ++i) {
        // Skipped beats make a step longer, 21000 for example, but it stays a multiple of 1000.
        const uint64_t step = s.dueAndEnd[i].first - s.dueAndEnd[i - 1].first;
        EXPECT_GT(step, 0u);
        EXPECT_EQ(step % 1000, 0u) << "deadlines stay on the period's grid";
        // Calls made up after the stall would show deadlines from before its end; at most one such
        // late beat is accepted.
        if (i > 3 && s.dueAndEnd[i].first < stallEnd)
            ++dueDuringStall;
    }
    EXPECT_LE(dueDuringStall, 1);
}

} // namespace

namespace {

std::atomic<int> gWokenCalls{0};

void countWoken(TimerId, unsigned, uintptr_t, uintptr_t, uintptr_t) {
    gWokenCalls.fetch_add(1);
}

// Waits at most `seconds` for `calls` callbacks; a lost wake-up waits forever.
bool waitForCalls(int calls, int seconds = 5) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (gWokenCalls.load() < calls && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return gWokenCalls.load() >= calls;
}

} // namespace

TEST(PlatformTimerReal, SleepingDeadlineTimerWakesForAnEarlierDeadlineFromAnotherThread) {
    ASSERT_FALSE(ManualClockInUse());
    gWokenCalls = 0;
    // First due in 100 s: the timer thread is asleep on that deadline.
    TimerId id = timeSetEvent(100000, 0, countWoken, 0, TIME_DEADLINE);
    ASSERT_NE(id, 0u);
    // Gives the timer thread time to fall asleep on the distant deadline.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(timeSetEventDue(id, timeGetTimeMicros()), unsigned(TIMERR_NOERROR));
    EXPECT_TRUE(waitForCalls(1));
    // Now it has no deadline at all and sleeps until woken; several changes in a row, each
    // from another thread, are none of them lost.
    for (int i = 2; i <= 20; ++i) {
        // The count includes the first call above, so change i must bring the total to i. Each is
        // waited for before the next, so one wake-up cannot stand in for two.
        std::thread([id] { timeSetEventDue(id, timeGetTimeMicros() + 200); }).join();
        ASSERT_TRUE(waitForCalls(i)) << "wake-up " << i << " lost";
    }
    timeKillEvent(id);
}
