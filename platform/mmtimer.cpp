#include "platform/mmtimer.h"

#include "platform/pi_mutex.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <linux/futex.h>
#include <map>
#include <mutex>
#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <time.h>
#include <unistd.h>

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kMaxTimers = 32;
constexpr uint64_t kNever = UINT64_MAX; // a deadline timer waiting for its next deadline
constexpr TimeCaps kCaps{};

// Microseconds of the monotonic clock (time since boot, like the platform's tick count).
uint64_t realMicros() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch())
            .count());
}

struct Timer {
    TimerCallback callback = nullptr;
    uintptr_t user = 0;
    bool periodic = false;
    bool deadline = false;
    uint64_t periodUs = 0;
    uint64_t dueUs = 0; // on the clock in use (real or manual)
    uint64_t order = 0; // creation order: breaks ties between equal deadlines
    bool running = false;
    bool killed = false; // killed while running: dropped once the callback returns
    std::thread::id runner;
};

struct Timers {
    PiMutex mutex; // the real-time timer thread waits on it
    // The timer thread sleeps on this word until a deadline: one system call a wake-up (a
    // condition variable that times out costs a second one), and none for a change made while
    // it is awake. Every change of the schedule moves it on.
    std::atomic<uint32_t> scheduleChanges{0};
    std::atomic<bool> sleeping{false};
    std::condition_variable_any idle; // killers: a callback finished
    std::map<TimerId, Timer> timers;
    TimerId nextId = 1;
    uint64_t nextOrder = 0;
    // Written under the mutex, read without it: device threads (JACK's real-time one among them)
    // stamp messages with the time and must not wait for the timer's lock.
    std::atomic<bool> manual{false};
    std::atomic<uint64_t> manualUs{0};
    bool threadStarted = false;
    bool stopping = false;
    std::thread thread;
};

// Never destroyed: code running at exit (static destructors of the programs and the library)
// may still kill timers or read the clock.
Timers& state() {
    static Timers* t = new Timers;
    return *t;
}

// Stops the timer thread at exit, so that no callback runs while the program's statics go away.
// The schedule changed: the timer thread looks at it again.
void wakeThread(Timers& t) {
    t.scheduleChanges.fetch_add(1);
    if (t.sleeping.load())
        syscall(SYS_futex, &t.scheduleChanges, FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

// Sleeps until `dueUs` on the monotonic clock (kNever: until woken), or until the schedule moves
// on from `seen`. Called with the lock held; returns with it held again.
void sleepUntil(Timers& t, std::unique_lock<PiMutex>& lock, uint32_t seen, uint64_t dueUs) {
    timespec deadline{};
    deadline.tv_sec = time_t(dueUs / 1000000);
    deadline.tv_nsec = long(dueUs % 1000000) * 1000;
    t.sleeping.store(true);
    lock.unlock();
    // Absolute, so that time spent getting here is not added to the wait.
    syscall(SYS_futex, &t.scheduleChanges, FUTEX_WAIT_BITSET_PRIVATE, seen,
            dueUs == kNever ? nullptr : &deadline, nullptr, FUTEX_BITSET_MATCH_ANY);
    t.sleeping.store(false);
    lock.lock();
}

struct ThreadStopper {
    ~ThreadStopper() {
        Timers& t = state();
        {
            std::lock_guard lock(t.mutex);
            t.stopping = true;
        }
        wakeThread(t);
        if (t.thread.joinable() && t.thread.get_id() != std::this_thread::get_id())
            t.thread.join();
    }
};

thread_local uint64_t tlsDueUs = 0;

uint64_t nowUs(const Timers& t) {
    return t.manual ? t.manualUs.load() : realMicros();
}

// The timer due first (then the oldest), skipping callbacks that are still running.
std::map<TimerId, Timer>::iterator nextDue(Timers& t) {
    auto best = t.timers.end();
    for (auto it = t.timers.begin(); it != t.timers.end(); ++it) {
        const Timer& tm = it->second;
        if (tm.running || tm.killed || tm.dueUs == kNever)
            continue;
        if (best == t.timers.end() || tm.dueUs < best->second.dueUs ||
            (tm.dueUs == best->second.dueUs && tm.order < best->second.order))
            best = it;
    }
    return best;
}

// Runs one due timer with the lock released during the callback. `now` is the clock reading
// that made it due.
void fire(Timers& t, std::unique_lock<PiMutex>& lock, std::map<TimerId, Timer>::iterator it,
          uint64_t now) {
    const TimerId id = it->first;
    Timer& tm = it->second;
    const uint64_t due = tm.dueUs;
    if (tm.periodic) {
        // Absolute deadlines do not drift; a timer that fell behind skips the beats it missed
        // instead of firing them in a burst.
        tm.dueUs += tm.periodUs;
        if (tm.dueUs <= now)
            tm.dueUs += ((now - tm.dueUs) / tm.periodUs + 1) * tm.periodUs;
    } else if (tm.deadline) {
        tm.dueUs = kNever; // until the callback, or another thread, sets the next one
    }
    tm.running = true;
    tm.runner = std::this_thread::get_id();
    const TimerCallback callback = tm.callback;
    const uintptr_t user = tm.user;
    lock.unlock();
    tlsDueUs = due;
    callback(id, 0, user, 0, 0);
    tlsDueUs = 0;
    lock.lock();
    // The map may have changed during the callback; find the timer again.
    auto again = t.timers.find(id);
    if (again != t.timers.end()) {
        Timer& after = again->second;
        after.running = false;
        if (after.killed || (!after.periodic && !after.deadline))
            t.timers.erase(again);
    }
    t.idle.notify_all();
}

void raiseToRealTime() {
    // Real-time priority as far as RLIMIT_RTPRIO allows (root: any); without it the thread
    // simply runs at normal priority.
    int wanted = sched_get_priority_min(SCHED_FIFO) + 10;
    rlimit limit{};
    if (getuid() != 0 && getrlimit(RLIMIT_RTPRIO, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        wanted = std::min(wanted, int(limit.rlim_cur));
    if (wanted >= sched_get_priority_min(SCHED_FIFO)) {
        sched_param param{};
        param.sched_priority = wanted;
        pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
    }
    // Wake-ups as close to the deadline as the kernel allows.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
}

void timerThread(Timers* t) {
    raiseToRealTime();
    std::unique_lock lock(t->mutex);
    while (!t->stopping) {
        // Read before looking at the schedule: a change after this wakes the sleep below.
        const uint32_t seen = t->scheduleChanges.load();
        auto it = t->manual ? t->timers.end() : nextDue(*t);
        if (it == t->timers.end()) {
            sleepUntil(*t, lock, seen, kNever);
            continue;
        }
        const uint64_t due = it->second.dueUs;
        uint64_t now = realMicros();
        if (now < due) {
            sleepUntil(*t, lock, seen, due);
            continue; // the schedule may have changed meanwhile: look again
        }
        fire(*t, lock, it, now);
    }
}

void startThreadLocked(Timers& t) {
    if (t.threadStarted)
        return;
    t.threadStarted = true;
    t.thread = std::thread(timerThread, &t);
    static ThreadStopper stopper;
}

TimerId allocateId(Timers& t) {
    TimerId id = t.nextId++;
    while (id == 0 || t.timers.count(id))
        id = t.nextId++;
    return id;
}

} // namespace

TimerId timeSetEvent(unsigned delayMs, unsigned, TimerCallback callback, uintptr_t user,
                     unsigned flags) {
    if (delayMs == 0 || delayMs > kCaps.periodMax || !callback)
        return 0;
    Timers& t = state();
    std::unique_lock lock(t.mutex);
    size_t live = 0;
    for (const auto& [id, tm] : t.timers)
        if (!tm.killed && (tm.periodic || tm.deadline || !tm.running))
            ++live;
    if (live >= kMaxTimers)
        return 0;
    Timer tm;
    tm.callback = callback;
    tm.user = user;
    tm.periodic = (flags & TIME_PERIODIC) != 0;
    tm.deadline = !tm.periodic && (flags & TIME_DEADLINE) != 0;
    tm.periodUs = uint64_t{delayMs} * 1000;
    tm.dueUs = nowUs(t) + tm.periodUs;
    tm.order = t.nextOrder++;
    const TimerId id = allocateId(t);
    t.timers.emplace(id, tm);
    if (!t.manual)
        startThreadLocked(t);
    lock.unlock();
    wakeThread(t);
    return id;
}

unsigned timeSetEventDue(TimerId id, uint64_t dueMicros) {
    Timers& t = state();
    std::unique_lock lock(t.mutex);
    auto it = t.timers.find(id);
    if (it == t.timers.end() || it->second.killed || !it->second.deadline)
        return TIMERR_NOCANDO;
    Timer& tm = it->second;
    if (dueMicros >= tm.dueUs)
        return TIMERR_NOERROR;
    tm.dueUs = dueMicros;
    lock.unlock();
    wakeThread(t);
    return TIMERR_NOERROR;
}

unsigned timeKillEvent(TimerId id) {
    Timers& t = state();
    std::unique_lock lock(t.mutex);
    auto it = t.timers.find(id);
    if (it == t.timers.end() || it->second.killed)
        return TIMERR_NOCANDO;
    Timer& tm = it->second;
    if (!tm.running) {
        t.timers.erase(it);
        lock.unlock();
        wakeThread(t);
        return TIMERR_NOERROR;
    }
    tm.killed = true;
    if (tm.runner == std::this_thread::get_id())
        return TIMERR_NOERROR; // from its own callback
    // The map entry goes away when the callback returns.
    t.idle.wait(lock, [&t, id] { return t.timers.find(id) == t.timers.end(); });
    return TIMERR_NOERROR;
}

uint32_t timeGetTime() {
    return static_cast<uint32_t>(timeGetTimeMicros() / 1000);
}

uint64_t timeGetTimeMicros() {
    return nowUs(state());
}

uint64_t timeCurrentDueMicros() {
    return tlsDueUs;
}

unsigned timeGetDevCaps(TimeCaps* caps, unsigned size) {
    if (!caps || size < sizeof(TimeCaps))
        return TIMERR_NOCANDO;
    *caps = kCaps;
    return TIMERR_NOERROR;
}

unsigned timeBeginPeriod(unsigned periodMs) {
    // Every deadline here is already kept to the microsecond; the period only needs to be valid.
    return periodMs >= kCaps.periodMin && periodMs <= kCaps.periodMax ? TIMERR_NOERROR
                                                                      : TIMERR_NOCANDO;
}

unsigned timeEndPeriod(unsigned periodMs) {
    return timeBeginPeriod(periodMs);
}

void UseManualClock(bool on, uint32_t startMs) {
    Timers& t = state();
    std::unique_lock lock(t.mutex);
    // Kill every timer; callbacks running elsewhere finish first.
    for (auto it = t.timers.begin(); it != t.timers.end();) {
        if (it->second.running) {
            it->second.killed = true;
            ++it;
        } else {
            it = t.timers.erase(it);
        }
    }
    const auto self = std::this_thread::get_id();
    t.idle.wait(lock, [&t, self] {
        for (const auto& [id, tm] : t.timers)
            if (tm.runner != self)
                return false;
        return true;
    });
    t.manualUs = uint64_t{startMs} * 1000;
    t.manual = on;
    lock.unlock();
    wakeThread(t);
}

void AdvanceManualClock(uint32_t ms) {
    AdvanceManualClockMicros(uint64_t{ms} * 1000);
}

void AdvanceManualClockMicros(uint64_t micros) {
    Timers& t = state();
    std::unique_lock lock(t.mutex);
    if (!t.manual)
        return;
    const uint64_t target = t.manualUs + micros;
    for (;;) {
        auto it = nextDue(t);
        if (it == t.timers.end() || it->second.dueUs > target)
            break;
        if (it->second.dueUs > t.manualUs)
            t.manualUs = it->second.dueUs;
        fire(t, lock, it, t.manualUs);
        if (!t.manual)
            return; // a callback switched clocks
    }
    t.manualUs = target;
}

bool ManualClockInUse() {
    return state().manual;
}

} // namespace platform
