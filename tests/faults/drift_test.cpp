// Event times against the tempo map over many tempo changes that fall between two milliseconds,
// on the manual clock: each message leaves in the millisecond its exact time falls in, however
// many changes came before (rounding at each change must not add up).
#include "platform/memory.h"
#include "platform/messages.h"
#include "platform/mmsystem.h"
#include "platform/mmtimer.h"
#include "pulsark/client.h"
#include "pulsark/device_config.h"
#include "tests/support/midi_bytes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kTimebase = 480;
// Alternating tempi whose quarter notes last a fraction of a millisecond over a whole one.
constexpr uint32_t kTempi[3] = {461538, 500000, 437500};

using qvbx_test::PutQuantity;

double ExactMs(uint32_t tick) {
    double us = 0;
    for (uint32_t beat = 0; beat < tick / kTimebase; ++beat)
        us += kTempi[beat % 3];
    return (us + double(tick % kTimebase) * kTempi[(tick / kTimebase) % 3] / kTimebase) / 1000.0;
}

TEST(TempoMap, NoDriftOverManyTempoChanges) {
    constexpr uint32_t kBeats = 600;
    Bytes tempo, notes = {0x00, 0xFF, 0x21, 0x01, 0x00};
    for (uint32_t beat = 0; beat < kBeats; ++beat) {
        PutQuantity(tempo, beat == 0 ? 0 : kTimebase);
        const uint32_t us = kTempi[beat % 3];
        tempo.insert(tempo.end(),
                     {0xFF, 0x51, 0x03, uint8_t(us >> 16), uint8_t(us >> 8), uint8_t(us)});
    }
    tempo.insert(tempo.end(), {0x00, 0xFF, 0x2F, 0x00});
    // A note on every fifth of a beat off the beat grid, so notes fall inside tempo segments.
    std::vector<uint32_t> ticks;
    uint32_t last = 0;
    for (uint32_t tick = 0; tick < kBeats * kTimebase; tick += 97) {
        PutQuantity(notes, tick - last);
        notes.insert(notes.end(), {0x90, 60, uint8_t(tick ? 64 : 100)});
        last = tick;
        ticks.push_back(tick);
    }
    notes.insert(notes.end(), {0x00, 0xFF, 0x2F, 0x00});

    platform::UseManualClock(true, 1000);
    bool stopped = false;
    platform::WindowId window = platform::CreateWindowId(
        [&](platform::WindowId, uint32_t message, uintptr_t wParam, intptr_t lParam) {
            if (message == PKN_BUFFERDONE)
                X31(uint16_t(wParam), lParam);
            stopped = stopped || message == PKN_STOPPED;
            return intptr_t{0};
        });
    const std::string config = "D0," + std::to_string(pulsark::NameChecksum("Loopback Out 1"));
    ASSERT_EQ(X04(config.c_str()), 1) << X13(nullptr, 0);
    ASSERT_EQ(X40(window), 1) << X13(nullptr, 0);
    const pulsark::Client library;
    library.SetWaitForStart(false);
    library.SetSendClock(false);
    X21(kTimebase);
    X43(kTempi[0]);
    std::vector<platform::MemHandle> blocks;
    for (const Bytes* track : {&tempo, &notes}) {
        platform::MemHandle h =
            platform::GlobalAlloc(platform::GMEM_MOVEABLE | platform::GMEM_SHARE, track->size());
        std::memcpy(platform::GlobalLock(h), track->data(), track->size());
        platform::GlobalUnlock(h);
        blocks.push_back(h);
        ASSERT_EQ(X41(h, uint32_t(track->size()), uint16_t(blocks.size() - 1)), 1);
    }
    platform::loopback::Take(0);
    ASSERT_EQ(X45(), 1) << X13(nullptr, 0);
    std::vector<platform::loopback::Received> got;
    for (int ms = 0; ms < 400000 && !stopped; ++ms) {
        platform::AdvanceManualClock(1);
        platform::DispatchPendingMessages();
        for (auto& r : platform::loopback::Take(0))
            if (r.bytes.size() == 3 && r.bytes[0] == 0x90)
                got.push_back(std::move(r));
    }
    X16();
    X10();
    X34();
    platform::UseManualClock(false);
    platform::DestroyWindowId(window);
    for (platform::MemHandle h : blocks)
        platform::GlobalFree(h);

    ASSERT_EQ(got.size(), ticks.size());
    double worst = 0;
    for (size_t i = 0; i < got.size(); ++i) {
        const double late =
            double(got[i].timeMicros - got[0].timeMicros) / 1000.0 - ExactMs(ticks[i]);
        worst = std::max(worst, std::abs(late));
        // Every note at its exact time, rounded up to the next microsecond at most.
        ASSERT_GT(late, -0.0005) << "note " << i << " at tick " << ticks[i] << " is early";
        ASSERT_LT(late, 0.0015) << "note " << i << " at tick " << ticks[i] << " is late";
    }
    std::printf("%zu notes over %u tempo changes, %.1f s of music: furthest from the tempo map "
                "%.4f ms, counted from the first note\n",
                got.size(), kBeats, ExactMs(ticks.back()) / 1000, worst);
}

} // namespace
