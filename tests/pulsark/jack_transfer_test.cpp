// The library over real JACK ports: a dump sent with X42 goes out through a JACK output, a peer
// program echoes it, and it comes back whole through the JACK input into a UART capture.
#include "test_support.h"

#include "callback_log.h"
#include "jack_support.h"
#include "platform/memory.h"
#include "platform/messages.h"
#include "platform/mmsystem.h"

#include <chrono>
#include <cstring>
#include <thread>

using namespace pulsark_test;

namespace {

// Inputs and outputs are numbered separately, so the same id can name two different devices and
// the direction has to be given.
std::string ProductName(bool output, int id) {
    if (output) {
        platform::MidiOutCaps caps;
        platform::midiOutGetDevCaps(unsigned(id), &caps);
        return caps.productName;
    }
    platform::MidiInCaps caps;
    platform::midiInGetDevCaps(unsigned(id), &caps);
    return caps.productName;
}

TEST(PulsarkJack, AFourKilobyteDumpMakesTheRoundTripWhole) {
    if (mmtest::kThreadSanitizer)
        GTEST_SKIP() << "JACK cannot keep its real-time deadlines under ThreadSanitizer";
    ResetLibrary();
    mmtest::JackServer server;
    std::string problem;
    ASSERT_TRUE(server.Start(&problem)) << problem;
    mmtest::EchoPeer peer;
    // The scan comes after the peer has been created, so that its ports can be found by name. The
    // peer's input is an output for the library, and the other way round.
    platform::midiRescanDevices();
    int outId = mmtest::FindOutput("qvbxpeerin:in");
    int inId = mmtest::FindInput("qvbxpeerout:out");
    ASSERT_GE(outId, 0);
    ASSERT_GE(inId, 0);
    // The configuration names devices by the checksum of their product names, the input first and
    // then the output.
    std::string config = "D" + std::to_string(Checksum(ProductName(false, inId))) + "," +
                         std::to_string(Checksum(ProductName(true, outId)));
    ASSERT_TRUE(X04(config.c_str())) << X13(nullptr, 0);
    TestWindow window;
    ASSERT_TRUE(X40(window.id()));
    platform::MemHandle capture =
        platform::GlobalAlloc(platform::GMEM_MOVEABLE | platform::GMEM_SHARE, 8192);
    ASSERT_TRUE(X44(capture));
    // Bytes sent before both connections stand could be lost, and the dump would not come back
    // whole.
    ASSERT_TRUE(mmtest::WaitConnected({"qvbxpeerin:in", "qvbxpeerout:out"}));

    Bytes dump = mmtest::SysEx(4096, 0);
    // Leaves the first and last byte, the frame of the dump, alone. The values stay below 128, as
    // data bytes must, and repeat after 128 steps, so a short gap or swap shows up.
    for (size_t i = 1; i + 1 < dump.size(); ++i)
        dump[i] = uint8_t((i * 5) % 128);
    ASSERT_EQ(X42(dump.data(), uint32_t(dump.size())), 1) << X13(nullptr, 0);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (X37(0) < dump.size() && std::chrono::steady_clock::now() < deadline) {
        platform::DispatchPendingMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(X37(0), dump.size());
    Bytes back(dump.size());
    std::memcpy(back.data(), platform::GlobalLock(capture), back.size());
    platform::GlobalUnlock(capture);
    EXPECT_EQ(back, dump);
    EXPECT_TRUE(X25());
    // The library was given the capture handle through X44, so it is reset before the block is
    // freed.
    ResetLibrary();
    platform::GlobalFree(capture);
}

} // namespace
