// A 1 ms periodic multimedia timer for 10 s (QVBX_JITTER_SECONDS to change): how late each
// callback starts against its deadline, and how much processor time the whole process used.
// The last line is the figures in one comparable line.
#include "platform/mmtimer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>
#include <thread>
#include <time.h>
#include <vector>

namespace {

// Shared by the timer callback, which alone writes it while the timer runs, and main, which reads
// it after killing the timer.
struct Samples {
    std::vector<uint32_t> latenessUs; // sized up front: the callback never allocates
    std::atomic<size_t> count{0};
};

void onTick(platform::TimerId, unsigned, uintptr_t user, uintptr_t, uintptr_t) {
    // The clock is read first, so that the callback's own work does not count as lateness.
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    const uint64_t nowUs =
        uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(now).count());
    const uint64_t due = platform::timeCurrentDueMicros();
    auto* s = reinterpret_cast<Samples*>(user);
    // A separate load and store are enough only while callbacks do not overlap; two at once would
    // take the same slot.
    const size_t i = s->count.load(std::memory_order_relaxed);
    // Once the buffer is full, further ticks are dropped rather than growing it.
    if (i >= s->latenessUs.size())
        return;
    // An early tick counts as 0, which also keeps the unsigned subtraction from wrapping: due 5000
    // and now 5120 give 120, now 4990 gives 0.
    s->latenessUs[i] = uint32_t(nowUs > due ? nowUs - due : 0);
    // Published after the entry is written, so a reader that sees the new count also sees the
    // sample.
    s->count.store(i + 1, std::memory_order_release);
}

// User plus system time of all the process's threads; only the difference between two calls is
// used.
double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double percentileMs(const std::vector<uint32_t>& sorted, double q) {
    if (sorted.empty())
        return 0;
    size_t rank = size_t(std::ceil(q * double(sorted.size())));
    return sorted[std::clamp<size_t>(rank, 1, sorted.size()) - 1] / 1000.0;
}

// What a bare 1 ms absolute sleep loop costs on this machine: the floor any 1 ms timer pays in
// wake-ups (on virtual machines it is far from zero).
double sleepLoopFloorPct(int ms) {
    double cpu = 0;
    std::thread probe([&] {
        timespec next{}, c0{}, c1{};
        // This clock covers the calling thread alone, so both readings have to be taken inside the
        // probe.
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c0);
        clock_gettime(CLOCK_MONOTONIC, &next);
        for (int i = 0; i < ms; ++i) {
            next.tv_nsec += 1000000;
            // clock_nanosleep rejects tv_nsec of a full second or more, so it carries: 999500000 +
            // 1000000 becomes 500000 in the next second.
            if (next.tv_nsec >= 1000000000) {
                next.tv_nsec -= 1000000000;
                ++next.tv_sec;
            }
            // With absolute deadlines a late wake-up shortens the next sleep instead of pushing
            // back all that follow.
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
        }
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c1);
        cpu = double(c1.tv_sec - c0.tv_sec) + double(c1.tv_nsec - c0.tv_nsec) / 1e9;
    });
    probe.join();
    // Taken against the nominal length: 0.04 s of processor time over 2000 ms is 2 %.
    return cpu / (ms / 1000.0) * 100.0;
}

} // namespace

int main() {
    int seconds = 10;
    // atoi gives 0 for text that is not a number, which leaves the default in place.
    if (const char* s = std::getenv("QVBX_JITTER_SECONDS"); s && std::atoi(s) > 0)
        seconds = std::atoi(s);

    Samples samples;
    // One slot per expected tick and 1000 spare, 11000 for 10 s. It must not be resized while the
    // timer runs, as the callback writes into it.
    samples.latenessUs.resize(size_t(seconds) * 1000 + 1000);

    const double cpu0 = cpuSeconds();
    const auto wall0 = std::chrono::steady_clock::now();
    const platform::TimerId id = platform::timeSetEvent(
        1, 0, onTick, reinterpret_cast<uintptr_t>(&samples), platform::TIME_PERIODIC);
    if (!id) {
        std::fprintf(stderr, "timer_jitter: the timer was refused\n");
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    // Stopped before the samples are read, and before they go out of scope, since the callback
    // holds their address.
    platform::timeKillEvent(id);
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    const double cpuPct = (cpuSeconds() - cpu0) / wall * 100.0;

    // Run after cpuPct is worked out, because the probe's time counts towards the process too.
    const double floorPct = sleepLoopFloorPct(2000);
    // Only the filled part is copied; the unused zeros behind it would pull the percentiles down.
    std::vector<uint32_t> sorted(samples.latenessUs.begin(),
                                 samples.latenessUs.begin() + long(samples.count.load()));
    std::sort(sorted.begin(), sorted.end());
    std::printf("1 ms periodic timer for %d s: %zu callbacks (%zu expected)\n", seconds,
                sorted.size(), size_t(seconds) * 1000);
    std::printf("lateness against the deadline: median %.3f ms, 99th percentile %.3f ms, worst "
                "%.3f ms; processor %.2f %% of one core\n",
                percentileMs(sorted, 0.5), percentileMs(sorted, 0.99),
                sorted.empty() ? 0.0 : sorted.back() / 1000.0, cpuPct);
    std::printf("for comparison, a bare 1 ms sleep loop here uses %.2f %% of one core\n", floorPct);
    std::printf("p50_ms=%.3f p99_ms=%.3f max_ms=%.3f cpu_pct=%.2f\n", percentileMs(sorted, 0.5),
                percentileMs(sorted, 0.99), sorted.empty() ? 0.0 : sorted.back() / 1000.0, cpuPct);
    return 0;
}
