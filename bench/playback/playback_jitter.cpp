// A dense 16-track song played through the library with the real timer at a 1 ms period into 8
// loopback outputs, two tracks each: how late every message arrives against the millisecond the
// engine scheduled it for, and how much processor time the process used while playing. 10 s of
// music unless QVBX_JITTER_SECONDS says otherwise; QVBX_JITTER_QUIET turns PKN_PLAYED off. The last
// line is the figures in one line.
#include "platform/memory.h"
#include "platform/messages.h"
#include "platform/mmsystem.h"
#include "platform/mmtimer.h"
#include "pulsark/device_config.h"
#include "pulsark/library_state.h"
#include "pulsark/playback.h"
#include "pulsark/pulsark.h"
#include "tests/support/midi_bytes.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace {

constexpr int kTracks = 16;
constexpr int kPorts = 8; // two tracks on each output
constexpr uint32_t kTimebase = 480;
constexpr uint32_t kUsPerQuarter = 500000;

using qvbx_test::PutQuantity;

// Notes every 60 ticks (an eighth of a beat at 120 bpm, 62.5 ms), each 30 ticks long, offset a
// little per track so the tracks do not all fall on the same millisecond.
std::vector<uint8_t> MakeTrack(int index, uint32_t quarters, std::vector<uint32_t>* ticks) {
    std::vector<uint8_t> out;
    uint32_t last = 0;
    uint8_t status = uint8_t(0x90 | (index % 16));
    for (uint32_t t = uint32_t(index) * 3; t + 30 < quarters * kTimebase; t += 60) {
        uint8_t key = uint8_t(36 + (t / 60 + uint32_t(index)) % 48);
        PutQuantity(out, t - last);
        out.insert(out.end(), {status, key, 100});
        PutQuantity(out, 30);
        out.insert(out.end(), {status, key, 0});
        last = t + 30;
        ticks->push_back(t);
        ticks->push_back(t + 30);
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

} // namespace

int main() {
    setenv("PULSARK_LOOPBACK", "8", 1);
    setenv("QVBX_SYNTH_AUDIO", "none", 1);
    double seconds = 10;
    if (const char* s = std::getenv("QVBX_JITTER_SECONDS"))
        seconds = std::max(1.0, std::atof(s));
    const uint32_t quarters = uint32_t(seconds * 2);

    std::string config = "D0";
    for (int i = 1; i <= kPorts; ++i)
        config += "," + std::to_string(
                            pulsark::NameChecksum(("Loopback Out " + std::to_string(i)).c_str()));
    bool stopped = false;
    platform::WindowId window = platform::CreateWindowId(
        [&stopped](platform::WindowId, uint32_t message, uintptr_t wParam, intptr_t lParam) {
            if (message == PKN_BUFFERDONE)
                X31(uint16_t(wParam), lParam);
            if (message == PKN_STOPPED)
                stopped = true;
            return intptr_t{0};
        });
    if (!X04(config.c_str()) || !X40(window)) {
        std::printf("cannot open the loopback outputs (error %d)\n", X13(nullptr, 0));
        return 1;
    }
    X22(6, 0);  // no external start
    X22(16, 0); // no Start/Stop
    X22(18, 0); // no clock: every message on a port is a track's
    X22(26, 1);
    if (std::getenv("QVBX_JITTER_QUIET"))
        X22(9, 0); // no PKN_PLAYED: what the notifications cost the program shows apart
    X21(uint16_t(kTimebase));
    X43(kUsPerQuarter);

    std::vector<std::vector<uint32_t>> ticks(kPorts); // due ticks per output
    std::vector<platform::MemHandle> blocks;
    for (int i = 0; i < kTracks; ++i) {
        // A port event first, so the track plays on its own output.
        std::vector<uint8_t> bytes = {0x00, 0xFF, 0x21, 0x01, uint8_t(i % kPorts)};
        std::vector<uint8_t> notes = MakeTrack(i, quarters, &ticks[size_t(i % kPorts)]);
        bytes.insert(bytes.end(), notes.begin(), notes.end());
        platform::MemHandle block =
            platform::GlobalAlloc(platform::GMEM_MOVEABLE | platform::GMEM_SHARE, bytes.size());
        std::memcpy(platform::GlobalLock(block), bytes.data(), bytes.size());
        platform::GlobalUnlock(block);
        blocks.push_back(block);
        if (!X41(block, uint32_t(bytes.size()), uint16_t(i))) {
            std::printf("track %d refused (error %d)\n", i, X13(nullptr, 0));
            return 1;
        }
    }
    for (unsigned p = 0; p < kPorts; ++p)
        platform::loopback::Take(p);

    for (auto& t : ticks)
        std::sort(t.begin(), t.end()); // the two tracks of an output never share a tick
    const double cpuBefore = CpuSeconds();
    const auto wallBefore = std::chrono::steady_clock::now();
    if (!X45()) {
        std::printf("start refused (error %d)\n", X13(nullptr, 0));
        return 1;
    }
    uint32_t tempoRef;
    {
        pulsark::LibraryState& s = pulsark::State();
        std::lock_guard<std::mutex> hold(s.engine);
        tempoRef = s.engineState.tempoRefTime;
    }
    const uint32_t loadMs = platform::timeGetTime() - pulsark::EngineNow();
    // Collects as it goes, so the loopback record stays small; sleeps between looks.
    std::vector<std::vector<platform::loopback::Received>> received(kPorts);
    while (!stopped) {
        platform::WaitForMessage(20);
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
        if (std::getenv("QVBX_JITTER_DEBUG"))
            std::printf("port %d: %zu due, %zu received\n", p, due.size(), got.size());
        for (size_t i = 0; i < std::min(due.size(), got.size()); ++i) {
            uint64_t dueUs = (uint64_t(loadMs) + tempoRef +
                              pulsark::MulDiv32(due[i], kUsPerQuarter, kTimebase * 1000)) *
                             1000;
            lateness.push_back((double(got[i].timeMicros) - double(dueUs)) / 1000.0);
        }
    }
    X16();
    X10();
    X34();
    for (platform::MemHandle b : blocks)
        platform::GlobalFree(b);

    double worst = lateness.empty() ? 0 : *std::max_element(lateness.begin(), lateness.end());
    double earliest = lateness.empty() ? 0 : *std::min_element(lateness.begin(), lateness.end());
    std::printf("%zu messages on %d ports over %.1f s, %zu missing, earliest %.3f ms\n",
                lateness.size(), kPorts, wall, missing, earliest);
    std::printf("p50_ms=%.3f p99_ms=%.3f max_ms=%.3f cpu_pct=%.2f\n", Percentile(lateness, 0.5),
                Percentile(lateness, 0.99), worst, 100.0 * cpu / wall);
    return missing == 0 ? 0 : 1;
}
