// A performance played into the loopback input while a song plays, with the real timer at a 1 ms
// period: for every note, how far the tick it was recorded at lies from the tick of the song at
// the moment the input stamped it. The song changes tempo halfway, so the tempo map counts. 10 s
// unless QVBX_RECORD_SECONDS says otherwise. The last line is the figures in one line.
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
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t kTimebase = 480;
constexpr uint32_t kSlowUs = 500000; // 120 beats a minute
constexpr uint32_t kFastUs = 250000; // 240 after the change

using qvbx_test::PutQuantity;

void PutTempo(std::vector<uint8_t>& out, uint32_t delta, uint32_t us) {
    PutQuantity(out, delta);
    out.insert(out.end(), {0xFF, 0x51, 0x03, uint8_t(us >> 16), uint8_t(us >> 8), uint8_t(us)});
}

// The song's tick `ms` (fractional) after it started.
double SongTick(double ms, double changeMs, uint32_t changeTick) {
    if (ms < changeMs)
        return ms * 1000.0 * kTimebase / kSlowUs;
    return changeTick + (ms - changeMs) * 1000.0 * kTimebase / kFastUs;
}

// Absolute ticks of the channel events of a recorded track body.
std::vector<uint32_t> RecordedTicks(const uint8_t* p, size_t n) {
    std::vector<uint32_t> ticks;
    uint32_t time = 0;
    uint8_t status = 0;
    size_t i = 0;
    while (i < n) {
        uint32_t delta = 0;
        do
            delta = delta << 7 | (p[i] & 0x7F);
        while (p[i++] & 0x80 && i < n);
        time += delta;
        if (i >= n)
            break;
        if (p[i] == 0xFF)
            break; // end of track
        if (p[i] & 0x80)
            status = p[i++];
        i += (status >= 0xC0 && status <= 0xDF) ? 1 : 2;
        ticks.push_back(time);
    }
    return ticks;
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
    setenv("PULSARK_LOOPBACK", "2", 1);
    setenv("QVBX_SYNTH_AUDIO", "none", 1);
    double seconds = 10;
    if (const char* s = std::getenv("QVBX_RECORD_SECONDS"))
        seconds = std::max(2.0, std::atof(s));

    pulsark::LoopbackSession session(1, true);
    if (!session) {
        std::printf("cannot open the loopback devices (error %d)\n", session.ClearError());
        return 1;
    }
    session.SetMinTimerPeriod(1);
    session.StopPlayNotify();
    session.SetTimebase(uint16_t(kTimebase));
    session.SetTempo(kSlowUs);

    // The conductor: 120 beats a minute for the first half, then 240.
    const uint32_t changeTick = uint32_t(seconds / 2 * 2) * kTimebase;
    const double changeMs = double(changeTick) * kSlowUs / kTimebase / 1000.0;
    std::vector<uint8_t> song;
    PutTempo(song, 0, kSlowUs);
    PutTempo(song, changeTick, kFastUs);
    PutQuantity(song, changeTick * 4);
    song.insert(song.end(), {0xFF, 0x2F, 0x00});
    const size_t recordSize = 60000;
    platform::MemHandle record =
        platform::GlobalAlloc(platform::GMEM_MOVEABLE | platform::GMEM_SHARE, recordSize);
    if (!session.HandInBody(song, 0) || !session.SetUpRecord(record, PK_RECORD_INPUT) ||
        !session.Start()) {
        std::printf("start refused (error %d)\n", session.ClearError());
        return 1;
    }
    uint32_t tempoRef;
    {
        pulsark::LibraryState& s = pulsark::State();
        std::lock_guard hold(s.engine);
        tempoRef = s.engineState.tempoRefTime;
    }
    const uint64_t startMicros =
        (uint64_t(platform::timeGetTime() - pulsark::EngineNow()) + tempoRef) * 1000;

    // Notes 3 to 9 ms apart, each fed at once; the input stamps them as they arrive.
    std::mt19937 random(7);
    std::vector<double> expected;
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    uint8_t key = 36;
    while (std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::microseconds(3000 + random() % 6000));
        uint64_t at = platform::timeGetTimeMicros();
        platform::loopback::Feed(0, {0x90, key, 100});
        expected.push_back(SongTick(double(at - startMicros) / 1000.0, changeMs, changeTick));
        key = uint8_t(key == 96 ? 36 : key + 1);
        platform::DispatchPendingMessages();
    }
    session.Stop();
    while (!session.stopped()) {
        platform::WaitForMessage(20);
        platform::DispatchPendingMessages();
    }
    uint32_t written = session.RecordedBytes(PK_RECORD_INPUT);
    std::vector<uint32_t> got =
        RecordedTicks(static_cast<const uint8_t*>(platform::GlobalLock(record)), written);
    platform::GlobalUnlock(record);
    session.ReleaseRun();
    session.Release();
    session.Exit();
    platform::GlobalFree(record);

    std::vector<double> errorTicks, errorMs;
    double signedSum = 0;
    for (size_t i = 0; i < std::min(got.size(), expected.size()); ++i) {
        double e = double(got[i]) - expected[i];
        signedSum += e;
        errorTicks.push_back(std::fabs(e));
        double msPerTick = (expected[i] < changeTick ? kSlowUs : kFastUs) / 1000.0 / kTimebase;
        errorMs.push_back(std::fabs(e) * msPerTick);
    }
    size_t missing = expected.size() > got.size() ? expected.size() - got.size() : 0;
    std::printf("%zu notes recorded of %zu over %.1f s (timebase %u, tempo change at %.0f ms), "
                "mean signed error %.2f ticks\n",
                got.size(), expected.size(), seconds, kTimebase, changeMs,
                got.empty() ? 0.0 : signedSum / double(got.size()));
    std::printf(
        "p50_ticks=%.2f p99_ticks=%.2f max_ticks=%.2f p50_ms=%.3f p99_ms=%.3f max_ms=%.3f\n",
        Percentile(errorTicks, 0.5), Percentile(errorTicks, 0.99),
        errorTicks.empty() ? 0 : *std::max_element(errorTicks.begin(), errorTicks.end()),
        Percentile(errorMs, 0.5), Percentile(errorMs, 0.99),
        errorMs.empty() ? 0 : *std::max_element(errorMs.begin(), errorMs.end()));
    return missing == 0 ? 0 : 1;
}
