// A dense 16-track song played through the library with the real timer into 8 loopback outputs,
// two tracks each: how early or late every message arrives against its exact time on the tempo
// map, in microseconds, and how much processor time the process used while playing. One case per
// timebase (96, 120, 192, 480, 768) and one song whose tempo changes every beat; one line of
// figures per case, the last line the worst over all of them. QVBX_JITTER_SECONDS of music per case
// (8 unless set). The notifications are the editor's while it plays (PKN_PLAYED for program changes
// and system messages only); QVBX_JITTER_QUIET turns PKN_PLAYED off, as the player does, and
// QVBX_JITTER_EVERY_EVENT posts one for every message, to show what those cost the program.
// Two last lines give the machine's floor: a bare real-time sleep to the due times of the 96 and
// 120 songs, lateness per wake-up and the sleeping thread's processor use.
#include "platform/memory.h"
#include "platform/messages.h"
#include "platform/mmsystem.h"
#include "platform/mmtimer.h"
#include "pulsark/client.h"
#include "pulsark/device_config.h"
#include "pulsark/library_state.h"
#include "pulsark/playback.h"
#include "pulsark/pulsark.h"
#include "tests/support/midi_bytes.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <pthread.h>
#include <sched.h>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace {

constexpr int kTracks = 16;
constexpr int kPorts = 8; // two tracks on each output
constexpr uint32_t kUsPerQuarter = 500000;

using qvbx_test::PutQuantity;

// Eight notes to the quarter, each half as long, offset a little per track so that the tracks do
// not all fall on the same moment.
std::vector<uint8_t> MakeTrack(int index, uint32_t timebase, uint32_t quarters,
                               std::vector<uint32_t>* ticks) {
    std::vector<uint8_t> out;
    uint32_t last = 0;
    const uint32_t step = timebase / 8, length = step / 2;
    uint8_t status = uint8_t(0x90 | (index % 16));
    for (uint32_t t = uint32_t(index) * (timebase / 48); t + length < quarters * timebase;
         t += step) {
        uint8_t key = uint8_t(36 + (t / step + uint32_t(index)) % 48);
        PutQuantity(out, t - last);
        out.insert(out.end(), {status, key, 100});
        PutQuantity(out, length);
        out.insert(out.end(), {status, key, 0});
        last = t + length;
        ticks->push_back(t);
        ticks->push_back(t + length);
    }
    out.insert(out.end(), {0, 0xFF, 0x2F, 0});
    return out;
}

// The tempo map: microseconds per quarter from each tick on.
struct TempoMap {
    std::vector<std::pair<uint32_t, uint32_t>> changes{{0, kUsPerQuarter}};
    uint32_t timebase = 480;

    // Exact microseconds from the start of the song.
    double Micros(uint32_t tick) const {
        double at = 0;
        for (size_t i = 0; i < changes.size(); ++i) {
            uint32_t from = changes[i].first;
            uint32_t to = i + 1 < changes.size() ? changes[i + 1].first : UINT32_MAX;
            if (tick <= from)
                break;
            uint32_t end = std::min(tick, to);
            at += double(end - from) * changes[i].second / timebase;
        }
        return at;
    }
};

// Tempo changes on every beat, none the same as the one before.
std::vector<uint8_t> ConductorTrack(TempoMap* map, uint32_t quarters) {
    std::vector<uint8_t> out = {0x00, 0xFF, 0x21, 0x01, 0x00};
    uint32_t last = 0;
    for (uint32_t q = 0; q < quarters; ++q) {
        uint32_t us = 400000 + (q * 7919u) % 200000;
        uint32_t at = q * map->timebase;
        PutQuantity(out, at - last);
        out.insert(out.end(), {0xFF, 0x51, 0x03, uint8_t(us >> 16), uint8_t(us >> 8), uint8_t(us)});
        last = at;
        if (q == 0)
            map->changes[0].second = us;
        else
            map->changes.push_back({at, us});
    }
    out.insert(out.end(), {0, 0xFF, 0x2F, 0});
    return out;
}

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double Percentile(std::vector<double> v, double p) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    size_t i = size_t(p * double(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

// When the song started on the timeGetTimeMicros() clock.
uint64_t SongStartMicros() {
    pulsark::LibraryState& s = pulsark::State();
    std::lock_guard hold(s.engine);
    return s.engineState.tempoRefUs;
}

struct Figures {
    std::string label;
    size_t messages = 0, missing = 0;
    double p50 = 0, p99 = 0, worst = 0, earliest = 0, cpu = 0;
};

bool RunCase(const std::string& label, uint16_t timebase, bool tempoChanges, double seconds,
             Figures* out) {
    const uint32_t quarters = uint32_t(seconds * 2);
    pulsark::LoopbackSession session(kPorts);
    if (!session) {
        std::printf("cannot open the loopback outputs (error %d)\n", session.ClearError());
        return false;
    }
    session.SetMinTimerPeriod(1);
    if (std::getenv("QVBX_JITTER_QUIET")) {
        session.StopPlayNotify();
    } else if (!std::getenv("QVBX_JITTER_EVERY_EVENT")) {
        // The editor's filters: program changes and system messages only. They go through the
        // parameter byte, which the tracks then take too: back to 0 so that they play.
        const pulsark::EventMask notified = PKM_CHANNEL & ~PKM_PROGRAM;
        session.SetPlayNotifyFilter(notified);
        session.SetRecordNotifyFilter(notified);
        session.SetParameterByte(0);
    }
    session.SetTimebase(timebase);
    session.SetTempo(kUsPerQuarter);

    TempoMap map;
    map.timebase = timebase;
    std::vector<std::vector<uint32_t>> ticks(kPorts); // due ticks per output
    auto handIn = [&session](const std::vector<uint8_t>& bytes, uint16_t id) {
        if (session.HandInBody(bytes, id))
            return true;
        std::printf("track %d refused (error %d)\n", id, session.ClearError());
        return false;
    };
    if (tempoChanges && !handIn(ConductorTrack(&map, quarters), 99))
        return false;
    for (int i = 0; i < kTracks; ++i) {
        // A port event first, so the track plays on its own output.
        std::vector<uint8_t> bytes = {0x00, 0xFF, 0x21, 0x01, uint8_t(i % kPorts)};
        std::vector<uint8_t> notes = MakeTrack(i, timebase, quarters, &ticks[size_t(i % kPorts)]);
        bytes.insert(bytes.end(), notes.begin(), notes.end());
        if (!handIn(bytes, uint16_t(i)))
            return false;
    }
    for (unsigned p = 0; p < kPorts; ++p)
        platform::loopback::Take(p);
    for (auto& t : ticks)
        std::sort(t.begin(), t.end()); // the two tracks of an output never share a tick

    const double cpuBefore = CpuSeconds();
    const auto wallBefore = std::chrono::steady_clock::now();
    if (!session.Start()) {
        std::printf("start refused (error %d)\n", session.ClearError());
        return false;
    }
    const double start = double(SongStartMicros());
    // Collects whenever the library wakes it (a beat, the stop), so the loopback record stays
    // small without a wake-up of the bench's own every few milliseconds, which would be counted
    // against the library's processor use.
    std::vector<std::vector<platform::loopback::Received>> received(kPorts);
    while (!session.stopped()) {
        platform::WaitForMessage(1000);
        platform::DispatchPendingMessages();
        for (unsigned p = 0; p < kPorts; ++p)
            for (auto& r : platform::loopback::Take(p))
                received[p].push_back(std::move(r));
    }
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
    const double cpu = CpuSeconds() - cpuBefore;

    std::vector<double> lateness;
    size_t missing = 0;
    for (int p = 0; p < kPorts; ++p) {
        const auto& due = ticks[size_t(p)];
        const auto& got = received[size_t(p)];
        missing += due.size() > got.size() ? due.size() - got.size() : 0;
        for (size_t i = 0; i < std::min(due.size(), got.size()); ++i)
            lateness.push_back((double(got[i].timeMicros) - start - map.Micros(due[i])) / 1000.0);
    }
    session.ReleaseRun();
    session.Release();
    session.Exit(); // the devices close: the next case configures afresh

    out->label = label;
    out->messages = lateness.size();
    out->missing = missing;
    out->p50 = Percentile(lateness, 0.5);
    out->p99 = Percentile(lateness, 0.99);
    out->worst = lateness.empty() ? 0 : *std::max_element(lateness.begin(), lateness.end());
    out->earliest = lateness.empty() ? 0 : *std::min_element(lateness.begin(), lateness.end());
    out->cpu = 100.0 * cpu / wall;
    return true;
}

// The machine's own floor for a case: a real-time thread that only sleeps to the song's due
// times (absolute deadlines on the monotonic clock) and reads the clock when it wakes. The library
// wakes as often and cannot do better; its lines are read against this one.
Figures SleepFloor(uint16_t timebase, double seconds) {
    std::vector<uint32_t> ticks;
    for (int i = 0; i < kTracks; ++i)
        MakeTrack(i, timebase, uint32_t(seconds * 2), &ticks);
    std::sort(ticks.begin(), ticks.end());
    ticks.erase(std::unique(ticks.begin(), ticks.end()), ticks.end());
    TempoMap map;
    map.timebase = timebase;
    std::vector<double> lateness;
    double cpu = 0, wall = 0;
    std::thread sleeper([&] {
        sched_param param{};
        param.sched_priority = sched_get_priority_min(SCHED_FIFO) + 10;
        pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
        prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
        auto micros = [](clockid_t clock) {
            timespec now{};
            clock_gettime(clock, &now);
            return double(now.tv_sec) * 1e6 + double(now.tv_nsec) / 1e3;
        };
        const double start = micros(CLOCK_MONOTONIC) + 100000,
                     cpuBefore = micros(CLOCK_THREAD_CPUTIME_ID);
        for (uint32_t tick : ticks) {
            const double due = start + std::ceil(map.Micros(tick));
            timespec deadline{};
            deadline.tv_sec = time_t(due / 1e6);
            deadline.tv_nsec = long(due - double(deadline.tv_sec) * 1e6) * 1000;
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr);
            lateness.push_back((micros(CLOCK_MONOTONIC) - due) / 1000.0);
        }
        cpu = micros(CLOCK_THREAD_CPUTIME_ID) - cpuBefore;
        wall = micros(CLOCK_MONOTONIC) - start;
    });
    sleeper.join();
    Figures f;
    f.label = "sleepfloor" + std::to_string(timebase);
    f.messages = lateness.size();
    f.p50 = Percentile(lateness, 0.5);
    f.p99 = Percentile(lateness, 0.99);
    f.worst = *std::max_element(lateness.begin(), lateness.end());
    f.earliest = *std::min_element(lateness.begin(), lateness.end());
    f.cpu = 100.0 * cpu / wall;
    return f;
}

void Print(const Figures& f) {
    std::printf("%-16s messages=%zu missing=%zu p50_ms=%.3f p99_ms=%.3f max_ms=%.3f "
                "earliest_ms=%.3f cpu_pct=%.2f\n",
                f.label.c_str(), f.messages, f.missing, f.p50, f.p99, f.worst, f.earliest, f.cpu);
}

} // namespace

int main() {
    setenv("PULSARK_LOOPBACK", "8", 1);
    setenv("QVBX_SYNTH_AUDIO", "none", 1);
    double seconds = 8;
    if (const char* s = std::getenv("QVBX_JITTER_SECONDS"))
        seconds = std::max(1.0, std::atof(s));
    struct Case {
        const char* label;
        uint16_t timebase;
        bool tempoChanges;
    };
    const Case cases[] = {{"timebase96", 96, false},   {"timebase120", 120, false},
                          {"timebase192", 192, false}, {"timebase480", 480, false},
                          {"timebase768", 768, false}, {"tempochanges480", 480, true}};
    Figures worst;
    worst.label = "worst";
    worst.earliest = 1e9;
    bool ok = true;
    for (const Case& c : cases) {
        Figures f;
        if (!RunCase(c.label, c.timebase, c.tempoChanges, seconds, &f))
            return 1;
        Print(f);
        std::fflush(stdout);
        ok = ok && f.missing == 0;
        worst.messages += f.messages;
        worst.missing += f.missing;
        worst.p50 = std::max(worst.p50, f.p50);
        worst.p99 = std::max(worst.p99, f.p99);
        worst.worst = std::max(worst.worst, f.worst);
        worst.earliest = std::min(worst.earliest, f.earliest);
        worst.cpu = std::max(worst.cpu, f.cpu);
    }
    Print(worst);
    // Timebase 96 wakes about 100 times a second, 120 (its tracks never share a tick) about 240.
    Print(SleepFloor(96, seconds));
    Print(SleepFloor(120, seconds));
    return ok ? 0 : 1;
}
