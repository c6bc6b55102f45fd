// An output port vanishes while a song plays (a device unplugged): the run ends in order, the
// notes sounding on the port that is left get their note-offs, the owner is told why, and the
// library can be set up again on what remains without a restart.
#include "tests/faults/fault_support.h"
#include "tests/mmsystem/jack_support.h"

#include "platform/memory.h"
#include "platform/messages.h"
#include "platform/mmsystem.h"
#include "pulsark/client.h"
#include "pulsark/device_config.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
namespace loopback = platform::loopback;

std::string Config(std::initializer_list<int> outputs) {
    std::string text = "D0";
    for (int n : outputs)
        text += "," + std::to_string(
                          pulsark::NameChecksum(("Loopback Out " + std::to_string(n)).c_str()));
    return text;
}

class PortLoss : public ::testing::Test {
protected:
    std::vector<std::pair<uintptr_t, intptr_t>> stopped;
    std::vector<platform::MemHandle> blocks;
    std::vector<std::vector<Bytes>> received{2};
    platform::WindowId window = platform::CreateWindowId(
        [this](platform::WindowId, uint32_t message, uintptr_t wParam, intptr_t lParam) {
            if (message == PKN_BUFFERDONE)
                X31(uint16_t(wParam), lParam);
            if (message == PKN_STOPPED)
                stopped.push_back({wParam, lParam});
            return intptr_t{0};
        });

    void TearDown() override {
        X16();
        X10();
        X34();
        for (platform::MemHandle b : blocks)
            platform::GlobalFree(b);
        platform::DestroyWindowId(window);
        loopback::ResetAll();
    }

    void HandIn(const Bytes& bytes, uint16_t track) {
        platform::MemHandle h =
            platform::GlobalAlloc(platform::GMEM_MOVEABLE | platform::GMEM_SHARE, bytes.size());
        std::memcpy(platform::GlobalLock(h), bytes.data(), bytes.size());
        platform::GlobalUnlock(h);
        blocks.push_back(h);
        ASSERT_EQ(X41(h, uint32_t(bytes.size()), track), 1) << X13(nullptr, 0);
    }

    void Play(const std::string& config) {
        ASSERT_EQ(X04(config.c_str()), 1) << X13(nullptr, 0);
        ASSERT_EQ(X40(window), 1) << X13(nullptr, 0);
        const pulsark::Client library;
        library.SetWaitForStart(false);
        library.SetSendStartStop(false);
        library.SetSendClock(false);
        X21(480);
        X43(500000);
    }

    // Dispatches the library's messages and collects what the outputs received until `done`
    // (false when it did not happen within a generous while).
    bool RunUntil(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            platform::WaitForMessage(5);
            platform::DispatchPendingMessages();
            Collect();
        }
        return true;
    }

    void Collect() {
        for (unsigned p = 0; p < 2; ++p)
            for (auto& r : loopback::Take(p))
                received[p].push_back(r.bytes);
    }

    bool Got(unsigned port, const Bytes& bytes) const {
        for (const Bytes& b : received[port])
            if (b == bytes)
                return true;
        return false;
    }

    // Port 0 holds one long note; port 1 plays sixteenths until `removePort` takes it away.
    // Then the run must end in order with the reason, and releasing the tracks must end the
    // note on port 0.
    void PlayUntilPortGoes(const std::string& config, const std::function<void()>& removePort) {
        Play(config);
        HandIn({0x00, 0xFF, 0x21, 0x01, 0x00, 0x00, 0x91, 60, 100, 0x83, 0xC0, 0x00, 0x91, 60, 0,
                0x00, 0xFF, 0x2F, 0x00},
               0); // the note lasts 57 600 ticks: a minute
        Bytes sixteenths = {0x00, 0xFF, 0x21, 0x01, 0x01};
        for (int n = 0; n < 2000; ++n)
            sixteenths.insert(sixteenths.end(),
                              {uint8_t(n ? 60 : 0), 0x92, 64, 90, 60, 0x92, 64, 0});
        sixteenths.insert(sixteenths.end(), {0x00, 0xFF, 0x2F, 0x00});
        HandIn(sixteenths, 1);
        ASSERT_EQ(X45(), 1) << X13(nullptr, 0);
        ASSERT_TRUE(RunUntil([&] { return Got(0, {0x91, 60, 100}); }));

        removePort();
        ASSERT_TRUE(RunUntil([&] { return !stopped.empty(); }))
            << "the run went on without the port";
        EXPECT_EQ(stopped.front().first, uintptr_t(PKN_STOPPED_PORTLOST));
        EXPECT_FALSE(Got(0, {0x91, 60, 0})) << "the note is still held";

        // What the program does on PKN_STOPPED: release the tracks and give the library back.
        ASSERT_EQ(X16(), 1);
        ASSERT_EQ(X10(), 1);
        Collect();
        EXPECT_TRUE(Got(0, {0x91, 60, 0})) << "the note on the remaining port was ended";
        EXPECT_EQ(stopped.size(), 1u);
    }
};

TEST_F(PortLoss, RunEndsInOrderAndTheOtherPortIsSilenced) {
    PlayUntilPortGoes(Config({1, 2}), [&] {
        ASSERT_TRUE(RunUntil([&] { return received[1].size() >= 4; }));
        loopback::SetPresent(1, false); // unplugged
    });

    // Set up again on the port that is left, in the same process, and play to the end.
    X34();
    received = {{}, {}};
    stopped.clear();
    Play(Config({1}));
    HandIn({0x00, 0x90, 62, 100, 0x60, 0x90, 62, 0, 0x00, 0xFF, 0x2F, 0x00}, 0);
    ASSERT_EQ(X45(), 1) << X13(nullptr, 0);
    ASSERT_TRUE(RunUntil([&] { return !stopped.empty(); }));
    EXPECT_EQ(stopped.front().first, 1u) << "a normal end this time";
    Collect();
    EXPECT_TRUE(Got(0, {0x90, 62, 100}));
    EXPECT_TRUE(Got(0, {0x90, 62, 0}));
}

// The same with a real JACK port whose server is stopped while it plays.
TEST_F(PortLoss, JackServerStoppedWhilePlaying) {
    mmtest::JackServer server;
    std::string problem;
    ASSERT_TRUE(server.Start(&problem)) << problem;
    auto peer = std::make_unique<RtMidiIn>(RtMidi::UNIX_JACK, "qvbxfaultpeer");
    peer->openVirtualPort("in");
    platform::midiRescanDevices();
    std::string config = Config({1});
    for (const pulsark::DeviceEntry& d : pulsark::BuildOutputList())
        if (std::string(d.name).find("qvbxfaultpeer") != std::string::npos)
            config += "," + std::to_string(d.checksum);
    ASSERT_NE(config, Config({1})) << "the JACK port is not offered";
    PlayUntilPortGoes(config, [&] {
        ASSERT_TRUE(mmtest::WaitConnected({"qvbxfaultpeer:in"}));
        server.Stop();
    });
    peer.reset();
}

// A port that is gone when a run starts ends that run at once, again with the reason.
TEST_F(PortLoss, PortGoneBeforeTheStartEndsTheRunWithTheReason) {
    Play(Config({1, 2}));
    loopback::SetPresent(1, false);
    HandIn({0x00, 0xFF, 0x21, 0x01, 0x01, 0x00, 0x90, 60, 100, 0x83, 0x60, 0x90, 60, 0, 0x00, 0xFF,
            0x2F, 0x00},
           0);
    ASSERT_EQ(X45(), 1) << X13(nullptr, 0);
    ASSERT_TRUE(RunUntil([&] { return !stopped.empty(); }));
    EXPECT_EQ(stopped.front().first, uintptr_t(PKN_STOPPED_PORTLOST));
}

} // namespace
