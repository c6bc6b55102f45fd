// A long run on the real timer: a dense song (an eight-bar pattern with tempo changes, repeated
// for the whole run) played over loopback outputs for QVBX_SOAK_SECONDS (default 600). Every
// message must arrive, and the memory the process uses must stay flat once playing. Reports how
// far event times drift from the song's tempo map over the run, and the memory figures.
#include "platform/memory.h"
#include "platform/messages.h"
#include "platform/mmsystem.h"
#include "platform/mmtimer.h"
#include "pulsark/client.h"
#include "pulsark/device_config.h"
#include "pulsark/pulsark.h"
#include "tests/support/midi_bytes.h"
#include "tests/support/private_library_lock.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int kPorts = 4;
constexpr int kNoteTracks = 15; // after the tempo track
constexpr uint32_t kTimebase = 480;
constexpr uint32_t kGrid = 120; // a sixteenth note per track
constexpr uint32_t kBarTicks = 4 * kTimebase;
// The tempo of each of the pattern's eight bars, in microseconds per quarter note.
constexpr uint32_t kTempi[8] = {500000, 400000, 600000, 375000, 500000, 428571, 545454, 461538};

using qvbx_test::PutQuantity;

// Microseconds from the start to `tick` by the tempo map.
double TickMicros(uint64_t tick) {
    double us = 0;
    uint64_t bar = 0;
    for (; (bar + 1) * kBarTicks <= tick; ++bar)
        us += double(kBarTicks) * kTempi[bar % 8] / kTimebase;
    return us + double(tick - bar * kBarTicks) * kTempi[bar % 8] / kTimebase;
}

long ResidentKb() {
    std::ifstream in("/proc/self/statm");
    long pages = 0, resident = 0;
    in >> pages >> resident;
    return resident * 4;
}

double Median(std::vector<double> v) {
    if (v.empty())
        return 0;
    std::nth_element(v.begin(), v.begin() + long(v.size() / 2), v.end());
    return v[v.size() / 2];
}

} // namespace

int main() {
    setenv("PULSARK_LOOPBACK", std::to_string(kPorts).c_str(), 1);
    setenv("QVBX_SYNTH_AUDIO", "none", 1);
    qvbx_test::PrivateLibraryLock lock("qvbx-soak");
    double seconds = 600;
    if (const char* s = std::getenv("QVBX_SOAK_SECONDS"))
        seconds = std::max(10.0, std::atof(s));

    // Bars enough for the run (the pattern averages about 128 beats per minute).
    uint32_t bars = 1;
    while (TickMicros(uint64_t(bars) * kBarTicks) < seconds * 1e6)
        ++bars;
    const uint64_t songTicks = uint64_t(bars) * kBarTicks;

    std::vector<std::vector<uint8_t>> tracks;
    {
        std::vector<uint8_t> tempo;
        for (uint32_t bar = 0; bar < bars; ++bar) {
            PutQuantity(tempo, bar == 0 ? 0 : kBarTicks);
            uint32_t us = kTempi[bar % 8];
            tempo.insert(tempo.end(),
                         {0xFF, 0x51, 0x03, uint8_t(us >> 16), uint8_t(us >> 8), uint8_t(us)});
        }
        tempo.insert(tempo.end(), {0, 0xFF, 0x2F, 0});
        tracks.push_back(tempo);
    }
    // Due times per output, in microseconds from the start.
    std::vector<std::vector<double>> due(kPorts);
    for (int t = 0; t < kNoteTracks; ++t) {
        const int port = t % kPorts;
        const uint32_t offset =
            uint32_t(t / kPorts) * 7 + uint32_t(port) * 29; // no two share a tick on a port
        std::vector<uint8_t> bytes = {0x00, 0xFF, 0x21, 0x01, uint8_t(port)};
        uint64_t last = 0;
        const uint8_t status = uint8_t(0x90 | (t % 16));
        bool first = true;
        for (uint64_t tick = offset; tick + kGrid < songTicks; tick += kGrid) {
            const uint8_t key = uint8_t(36 + (tick / kGrid + uint64_t(t) * 5) % 48);
            PutQuantity(bytes, uint32_t(tick - last));
            if (first)
                bytes.push_back(status);
            first = false;
            bytes.insert(bytes.end(), {key, 100});
            PutQuantity(bytes, kGrid / 2);
            bytes.insert(bytes.end(), {key, 0});
            last = tick + kGrid / 2;
            due[size_t(port)].push_back(TickMicros(tick));
            due[size_t(port)].push_back(TickMicros(tick + kGrid / 2));
        }
        bytes.insert(bytes.end(), {0, 0xFF, 0x2F, 0});
        if (bytes.size() >= 65536) {
            std::printf("soak: track %d is %zu bytes, too long for one block\n", t, bytes.size());
            return 1;
        }
        tracks.push_back(bytes);
    }
    size_t total = 0;
    for (auto& d : due) {
        std::sort(d.begin(), d.end());
        total += d.size();
    }

    pulsark::LoopbackSession session(kPorts);
    if (!session) {
        std::printf("soak: cannot open the loopback outputs (error %d)\n", session.ClearError());
        return 1;
    }
    session.SetMinTimerPeriod(1);
    session.SetTimebase(uint16_t(kTimebase));
    session.SetTempo(kTempi[0]);
    for (size_t i = 0; i < tracks.size(); ++i) {
        if (!session.HandInBody(tracks[i], uint16_t(i))) {
            std::printf("soak: track %zu refused (error %d)\n", i, session.ClearError());
            return 1;
        }
    }
    for (unsigned p = 0; p < kPorts; ++p)
        platform::loopback::Take(p);

    // Lateness of every message against the tempo map, filled in as messages arrive; the vector
    // is touched in full now so that its pages do not count as growth later.
    std::vector<double> lateness(total, 0.0);
    std::vector<double> arrival(total, 0.0); // seconds into the run
    std::vector<size_t> next(kPorts, 0);
    size_t got = 0, extra = 0;
    std::vector<long> rss;
    const uint64_t startUs = platform::timeGetTimeMicros();
    if (!session.Start()) {
        std::printf("soak: start refused (error %d)\n", session.ClearError());
        return 1;
    }
    uint64_t nextSample = startUs + 10'000'000;
    while (!session.stopped()) {
        platform::WaitForMessage(20);
        platform::DispatchPendingMessages();
        for (unsigned p = 0; p < kPorts; ++p)
            for (const auto& r : platform::loopback::Take(p)) {
                if (next[p] >= due[p].size()) {
                    ++extra;
                    continue;
                }
                const double when = double(r.timeMicros - startUs);
                lateness[got] = (when - due[p][next[p]++]) / 1000.0;
                arrival[got++] = when / 1e6;
            }
        if (platform::timeGetTimeMicros() >= nextSample) {
            rss.push_back(ResidentKb());
            nextSample += 10'000'000;
        }
    }
    const double wall = double(platform::timeGetTimeMicros() - startUs) / 1e6;
    session.ReleaseRun();
    session.Release();
    session.Exit();

    // The lateness at the start (the first 30 s) is the run's fixed offset (start-up, timer
    // phase); drift is how far the lateness of the last 30 s moved from it.
    std::vector<double> head, tail, all;
    for (size_t i = 0; i < got; ++i) {
        if (arrival[i] < 30)
            head.push_back(lateness[i]);
        if (arrival[i] > wall - 30)
            tail.push_back(lateness[i]);
    }
    const double offset = Median(head);
    for (size_t i = 0; i < got; ++i)
        all.push_back(std::abs(lateness[i] - offset));
    std::sort(all.begin(), all.end());
    const double drift = Median(tail) - offset;
    const long warm = rss.size() > 3 ? rss[2] : (rss.empty() ? 0 : rss.front());
    const long last = rss.empty() ? 0 : rss.back();
    const long peak =
        rss.empty() ? 0 : *std::max_element(rss.begin() + (rss.size() > 3 ? 2 : 0), rss.end());
    std::printf(
        "soak: %.0f s, %zu of %zu messages on %d ports (%zu unexpected), %zu tempo changes\n", wall,
        got, total, kPorts, extra, size_t(bars));
    std::printf("soak: drift %.3f ms (median lateness first 30 s %.3f ms, last 30 s %.3f ms); "
                "deviation from the start's offset p50 %.3f ms, p99 %.3f ms, max %.3f ms\n",
                drift, offset, Median(tail), all.empty() ? 0 : all[all.size() / 2],
                all.empty() ? 0 : all[size_t(double(all.size() - 1) * 0.99)],
                all.empty() ? 0 : all.back());
    std::printf("soak: resident memory %ld KB at 30 s, %ld KB at the end, peak %ld KB after 30 s\n",
                warm, last, peak);
    int failures = 0;
    if (got != total || extra != 0) {
        std::printf("FAILED: messages lost or unexpected\n");
        ++failures;
    }
    // Flat: nothing grows with the length of the run (a leak of even a few bytes per message
    // would show as megabytes here).
    if (last - warm > 2048) {
        std::printf("FAILED: memory grew by %ld KB while playing\n", last - warm);
        ++failures;
    }
    return failures ? 1 : 0;
}
