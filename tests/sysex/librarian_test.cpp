// Transfers through the MIDI library's loopback devices on the manual clock: a dump requested,
// received, saved, loaded and sent back byte for byte.
#include "sysex_test_support.h"

#include "editor/sysex/librarian.h"
#include "platform/messages.h"
#include "platform/mmsystem.h"
#include "platform/mmtimer.h"
#include "pulsark/pulsark.h"

#include <cstdlib>
#include <memory>

using namespace sysextest;
using editor::sysex::DumpBuffer;
using editor::sysex::Librarian;
namespace loopback = platform::loopback;

namespace {

const Bytes kRequest = {0xF0, 0x41, 0x10, 0x16, 0x11, 0x05, 0x00,
                        0x00, 0x03, 0x00, 0x00, 0x78, 0xF7};

// Builds a message of `size` bytes, which must be at least 6: five for the head and one for the
// closing F7. The filler is `fill` plus its position, masked to 7 bits so that no F7 can end the
// message early. Dump(1, 40) holds 6 at position 5, and different fills keep two dumps apart.
Bytes Dump(uint8_t fill, size_t size) {
    Bytes d{0xF0, 0x41, 0x10, 0x16, 0x12};
    while (d.size() < size - 1)
        d.push_back(uint8_t((fill + d.size()) & 0x7F));
    d.push_back(0xF7);
    return d;
}

// Taking the records also removes them, so each call returns just what went out since the one
// before.
std::vector<Bytes> Sent(unsigned output) {
    std::vector<Bytes> out;
    for (auto& r : loopback::Take(output))
        out.push_back(r.bytes);
    return out;
}

class SysexLibrarian : public SysexTest {
protected:
    // The clock is made manual before a transfer can start a timer, so that time passes only in
    // Tick. The buffer needs its memory before the librarian works on it, and the last Sent call
    // leaves the output's record empty for the test.
    void SetUp() override {
        SysexTest::SetUp();
        platform::UseManualClock(true);
        std::string config = LoopbackConfig();
        ASSERT_TRUE(X04(config.c_str()));
        ASSERT_TRUE(buffer.Allocate());
        librarian = std::make_unique<Librarian>(buffer);
        librarian->SetChanged([this] { ++changes; });
        Sent(0);
    }
    // Members are destroyed only after TearDown, so the librarian is released by hand while the
    // devices are still open and the clock is manual. Messages still waiting are then delivered
    // before the clock and the devices are reset for the next test.
    void TearDown() override {
        librarian.reset();
        X34();
        X13(nullptr, 0);
        platform::DispatchPendingMessages();
        platform::UseManualClock(false);
        loopback::ResetAll();
        SysexTest::TearDown();
    }
    // Advancing the clock alone is not enough: what timers and devices post waits until it is
    // dispatched.
    void Tick(uint32_t ms) {
        platform::AdvanceManualClock(ms);
        platform::DispatchPendingMessages();
    }

    // Loads `path` (the two dumps) and sends it with a pause of 250 ms between messages.
    void SendBack(const std::string& path, const Bytes& first, const Bytes& second) {
        // A buffer and a librarian of its own make sure the bytes sent come from the file. The
        // buffer is declared first so that it outlives the sender using it.
        DumpBuffer reloaded;
        ASSERT_TRUE(reloaded.Allocate());
        ASSERT_EQ(reloaded.Load(path), 0);
        Librarian sender(reloaded);
        sender.SetSettings({0, 250, "SYX"});
        ASSERT_TRUE(sender.StartSend());
        EXPECT_EQ(sender.Status(), "0 bytes sent");
        // StartSend by itself reports 0 bytes sent; the first message is looked for after this
        // dispatch. The second must wait the full 250 ms, hence 249 and then 1, and brings the
        // count from 40 to 40 + 300 = 340.
        platform::DispatchPendingMessages();
        EXPECT_EQ(Sent(0), std::vector<Bytes>{first});
        EXPECT_EQ(sender.Status(), "40 of 340 bytes sent");
        Tick(249);
        EXPECT_TRUE(Sent(0).empty()) << "the pause between messages";
        Tick(1);
        platform::DispatchPendingMessages();
        EXPECT_EQ(Sent(0), std::vector<Bytes>{second});
        EXPECT_EQ(sender.Status(), "340 of 340 bytes sent");
        // The count is already complete here, but the end of the transfer is checked only after
        // one more round of messages.
        platform::DispatchPendingMessages();
        EXPECT_EQ(sender.GetMode(), Librarian::Mode::Idle);
        EXPECT_FALSE(sender.TransferMode());
        // The text after << is evaluated only when the check fails, so an empty list is not
        // indexed.
        EXPECT_TRUE(ui.messages.empty()) << ui.messages[0];
    }

    DumpBuffer buffer;
    // Works on `buffer` by reference, so it must be gone before the buffer is.
    std::unique_ptr<Librarian> librarian;
    int changes = 0;
};

TEST_F(SysexLibrarian, ADumpIsRequestedReceivedSavedAndSentBackByteForByte) {
    ASSERT_TRUE(librarian->StartReceive(kRequest)) << (ui.messages.empty() ? "" : ui.messages[0]);
    EXPECT_EQ(librarian->GetMode(), Librarian::Mode::Receiving);
    EXPECT_TRUE(librarian->TransferMode());
    EXPECT_EQ(Sent(0), std::vector<Bytes>{kRequest}) << "the request goes out first";

    const Bytes first = Dump(1, 40);
    const Bytes second = Dump(9, 300);
    loopback::Feed(0, first);
    // One millisecond short of the 500 ms interval, the bytes have arrived but the status must
    // still be the old one.
    Tick(499);
    EXPECT_EQ(librarian->Status(), "0 bytes used") << "the count is shown every 500 ms";
    Tick(1);
    EXPECT_EQ(librarian->Status(), "40 bytes in buffer");
    loopback::Feed(0, second);
    Tick(500);
    EXPECT_EQ(librarian->Status(), "340 bytes in buffer");

    librarian->StopReceive();
    EXPECT_EQ(librarian->GetMode(), Librarian::Mode::Idle);
    EXPECT_FALSE(librarian->TransferMode());
    EXPECT_TRUE(ui.messages.empty()) << ui.messages[0];
    Bytes both = first;
    both.insert(both.end(), second.begin(), second.end());
    ASSERT_EQ(buffer.Contents(), both);

    ASSERT_EQ(buffer.Save(Path("dump.syx")), 0);
    EXPECT_EQ(ReadFile(Path("dump.syx")), both);

    SendBack(Path("dump.syx"), first, second);
}

TEST_F(SysexLibrarian, ALoadedDumpIsSentBackMessageByMessage) {
    const Bytes first = Dump(1, 40);
    const Bytes second = Dump(9, 300);
    Bytes both = first;
    both.insert(both.end(), second.begin(), second.end());
    WriteFile(Path("dump.syx"), both);
    SendBack(Path("dump.syx"), first, second);
}

TEST_F(SysexLibrarian, ABufferWithoutF7IsSentInOnePiece) {
    buffer.Replace({0xF0, 0x01, 0x02});
    ASSERT_TRUE(librarian->StartSend());
    // Without an F7 the message's end is the end of the buffer, so all three bytes go in the first
    // round; the second lets the transfer finish.
    platform::DispatchPendingMessages();
    platform::DispatchPendingMessages();
    EXPECT_EQ(Sent(0), std::vector<Bytes>{(Bytes{0xF0, 0x01, 0x02})});
    EXPECT_EQ(librarian->Status(), "3 of 3 bytes sent");
    EXPECT_EQ(librarian->GetMode(), Librarian::Mode::Idle);
}

TEST_F(SysexLibrarian, StoppingASendingEarly) {
    buffer.Replace({0xF0, 0x01, 0xF7, 0xF0, 0x02, 0xF7, 0xF0, 0x03, 0xF7});
    ASSERT_TRUE(librarian->StartSend());
    platform::DispatchPendingMessages();
    EXPECT_EQ(Sent(0).size(), 1u);
    librarian->StopSend();
    // Far longer than a pause between messages could hold back the other two. The status keeps the
    // 3 bytes that did go out.
    Tick(1000);
    EXPECT_TRUE(Sent(0).empty());
    EXPECT_EQ(librarian->GetMode(), Librarian::Mode::Idle);
    EXPECT_EQ(librarian->Status(), "3 of 9 bytes sent");
}

TEST_F(SysexLibrarian, WhatArrivesDuringAReceptionIsKeptAsItCame) {
    ASSERT_TRUE(librarian->StartReceive({}));
    EXPECT_TRUE(Sent(0).empty()) << "no request chosen";
    loopback::Feed(0, {0x90, 60, 100, 0xC3, 5});
    Tick(500);
    EXPECT_EQ(librarian->Status(), "5 bytes in buffer");
    // No time passes between these four bytes and the stop, so StopReceive has to bring the count
    // from 5 to 9 itself, without the timer. Channel messages and FE are kept here; only Filter
    // would remove them.
    loopback::Feed(0, {0xFE, 0x80, 60, 0});
    librarian->StopReceive();
    EXPECT_EQ(librarian->Status(), "9 bytes in buffer");
    const Bytes wire = {0x90, 60, 100, 0xC3, 5, 0xFE, 0x80, 60, 0};
    EXPECT_EQ(buffer.Contents(), wire);
    ASSERT_EQ(buffer.Save(Path("wire.syx")), 0);
    EXPECT_EQ(ReadFile(Path("wire.syx")), wire);
    int before = changes;
    Tick(2000);
    EXPECT_EQ(changes, before) << "the progress timer is gone";
    EXPECT_TRUE(ui.messages.empty()) << ui.messages[0];
}

TEST_F(SysexLibrarian, ALibraryThatCannotBeTakenIsReported) {
    X34(); // the devices closed: the library cannot be taken
    EXPECT_FALSE(librarian->StartReceive(kRequest));
    EXPECT_FALSE(librarian->StartSend());
    // Each failed start reports once, and both leave the librarian idle, as if nothing had been
    // started.
    ASSERT_EQ(ui.messages.size(), 2u);
    EXPECT_FALSE(ui.messages[0].empty());
    EXPECT_EQ(librarian->GetMode(), Librarian::Mode::Idle);
    EXPECT_FALSE(librarian->TransferMode());
    int before = changes;
    Tick(2000);
    EXPECT_EQ(changes, before) << "no progress timer left running";
}

} // namespace
