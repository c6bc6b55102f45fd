// Sending through the loopback devices: the queue under a busy device, X28, notes-off, the
// System Exclusive buffers and X42, and the one-shot timers.
#include "test_support.h"

#include "platform/memory.h"
#include "platform/mmsystem.h"
#include "platform/mmtimer.h"
#include "pulsark/library_state.h"
#include "pulsark/output_sending.h"

#include <chrono>
#include <thread>

using namespace pulsark_test;
namespace loopback = platform::loopback;

namespace {

// WaitFor adds up the results of successive calls, so this relies on Take handing over each
// message once. Calling it and ignoring the result empties an output.
std::vector<std::vector<uint8_t>> Received(unsigned output) {
    std::vector<std::vector<uint8_t>> messages;
    for (auto& r : loopback::Take(output))
        messages.push_back(r.bytes);
    return messages;
}

// Waits (in real time) until output `index` has received `count` messages.
std::vector<std::vector<uint8_t>> WaitFor(unsigned output, size_t count) {
    // The wait is bounded: after 2000 polls about 1 ms apart it returns whatever has arrived, so a
    // lost message fails the caller's comparison instead of hanging. Batches are added whole, so
    // more than `count` messages can come back.
    std::vector<std::vector<uint8_t>> all;
    for (int i = 0; i < 2000 && all.size() < count; ++i) {
        for (auto& m : Received(output))
            all.push_back(m);
        if (all.size() < count)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return all;
}

class PulsarkSending : public LibraryTest {
protected:
    TestWindow window;
    void SetUp() override {
        LibraryTest::SetUp();
        // Loopback Out 1 and 2 become ports 0 and 1, which the tests read as outputs 0 and 1.
        ASSERT_TRUE(X04(LoopbackConfig({1, 2}).c_str()));
        ASSERT_TRUE(X40(window.id()));
        // Anything an earlier test left in the outputs would upset the exact comparisons.
        Received(0);
        Received(1);
    }
    void TearDown() override {
        // Refusals and the manual clock belong to the platform, so ResetLibrary does not undo
        // them. Tests here refuse sends on output 0 only.
        loopback::RefuseNextSends(0, 0);
        if (platform::ManualClockInUse())
            platform::UseManualClock(false);
        LibraryTest::TearDown();
    }
};

TEST_F(PulsarkSending, X28SoundsANoteOnTheChosenPort) {
    ASSERT_EQ(X28(0x90, 60, 100), 1);
    // The first message went to port 0 without any choice; the option affects the sends that
    // follow it.
    ASSERT_TRUE(X22(PKO_SEND_PORT, 1));
    ASSERT_EQ(X28(0x80, 60, 0), 1);
    EXPECT_EQ(WaitFor(0, 1), (std::vector<std::vector<uint8_t>>{{0x90, 60, 100}}));
    EXPECT_EQ(WaitFor(1, 1), (std::vector<std::vector<uint8_t>>{{0x80, 60, 0}}));
    // One bad value at a time: a status without its top bit, System Exclusive, and each data byte
    // just past 127. X13 clears the error it reports, so each round sees its own.
    for (auto [s, d1, d2] :
         {std::tuple{0x7F, 0, 0}, {0xF0, 0, 0}, {0x90, 128, 0}, {0x90, 0, 128}}) {
        EXPECT_EQ(X28(uint16_t(s), uint16_t(d1), uint16_t(d2)), 0);
        EXPECT_EQ(X13(nullptr, 0), PKE_INVALID);
    }
}

TEST_F(PulsarkSending, ABurstOf200WhileTheDeviceIsBusy) {
    // With the clock standing still the flush timer cannot retry while the queue is being filled.
    platform::UseManualClock(true);
    loopback::RefuseNextSends(0, 100000);
    pulsark::LibraryState& s = pulsark::State();
    int dropped = 0;
    for (uint32_t i = 0; i < 200; ++i) {
        bool lost = false;
        // Status in the low byte, then the two data bytes. The index is spread over both, so order
        // can be checked later: 130 gives data 2 and 1, packed as 0x0102B0.
        pulsark::QueueShortMessage(s.ports[0].device, 0xB0 | (i & 0x7F) << 8 | (i >> 7) << 16,
                                   &lost);
        dropped += lost;
    }
    // The queue holds 127 messages, and 200 - 127 = 73. The newest are dropped, not the oldest:
    // indexes 0 to 126 come out below.
    EXPECT_EQ(dropped, 73);
    EXPECT_EQ(X13(nullptr, 0), PKE_QUEUE_FULL);
    EXPECT_EQ(X28(0x90, 1, 1), 0) << "a message the full queue dropped is a failure";
    EXPECT_EQ(X13(nullptr, 0), PKE_QUEUE_FULL);
    EXPECT_TRUE(Received(0).empty());
    // Once the device accepts again, a single timer tick sends the whole backlog in order.
    loopback::RefuseNextSends(0, 0);
    platform::AdvanceManualClock(1); // the 1 ms flush timer
    auto got = WaitFor(0, 127);
    ASSERT_EQ(got.size(), 127u);
    for (uint32_t i = 0; i < 127; ++i)
        ASSERT_EQ(got[i], (std::vector<uint8_t>{0xB0, uint8_t(i & 0x7F), uint8_t(i >> 7)}));
    EXPECT_TRUE(s.queue.Empty());
}

TEST_F(PulsarkSending, X28ReportsWhatTheDriverLastSaid) {
    platform::UseManualClock(true);
    loopback::RefuseNextSends(0, 1);
    // A result of 0 does not mean the message is lost: it stays queued and goes out on the next
    // tick, so a caller that sent it again would sound it twice.
    EXPECT_EQ(X28(0x90, 60, 100), 0) << "queued, but the device was busy";
    EXPECT_EQ(X13(nullptr, 0), PKE_MME);
    EXPECT_FALSE(pulsark::State().queue.Empty());
    platform::AdvanceManualClock(1);
    EXPECT_EQ(WaitFor(0, 1).size(), 1u);
    EXPECT_EQ(X28(0x80, 60, 0), 1);
}

TEST_F(PulsarkSending, SendNotesOffEndsEveryHeldNote) {
    pulsark::HeldNotes held{};
    pulsark::UpdateHeldNotes(held, 0x90 | 60 << 8 | 100 << 16);
    pulsark::UpdateHeldNotes(held, 0x99 | 36 << 8 | 90 << 16);
    // Note 62 is released before the end, so it must leave no slot behind and cause no third
    // message.
    pulsark::UpdateHeldNotes(held, 0x90 | 62 << 8 | 80 << 16);
    pulsark::UpdateHeldNotes(held, 0x80 | 62 << 8);
    pulsark::SendNotesOff(pulsark::State().ports[0].device, held);
    // Notes are ended by a note-on with velocity 0, which keeps the 0x90 or 0x99 status of the
    // note's channel.
    EXPECT_EQ(WaitFor(0, 2), (std::vector<std::vector<uint8_t>>{{0x90, 60, 0}, {0x99, 36, 0}}));
    for (uint16_t slot : held)
        EXPECT_EQ(slot, 0);
}

TEST_F(PulsarkSending, TrackSystemExclusiveUsesThePortBuffers) {
    pulsark::LibraryState& s = pulsark::State();
    pulsark::AllocateSysExBuffers(0);
    ASSERT_EQ(pulsark::FreeSysExBuffers(0), 5u);
    const uint8_t body[] = {0x43, 0x10, 0x4C, 0xF7};
    pulsark::EngineState& e = s.engineState;
    // Fills in the event the way SendPendingSysEx expects to find it. Only a pointer to `body` is
    // stored, so the bytes must stay alive until the send.
    auto pend = [&](uint32_t length, uint8_t type) {
        e.pendingSysExLength = length;
        e.pendingSysExData = body;
        e.pendingSysExType = type;
        e.pendingSysExPort = 0;
    };
    pend(4, 0xF0);
    // False means the event is finished with, true that it must be tried again. The type byte goes
    // out ahead of the data, so 4 bytes of body arrive as 5.
    EXPECT_FALSE(pulsark::SendPendingSysEx(e));
    EXPECT_EQ(WaitFor(0, 1), (std::vector<std::vector<uint8_t>>{{0xF0, 0x43, 0x10, 0x4C, 0xF7}}));
    // The buffer comes back through the window and X31.
    for (int i = 0; i < 2000 && pulsark::FreeSysExBuffers(0) < 5; ++i) {
        // Runs the window procedure on this thread; without it the buffer would never reach X31.
        platform::DispatchPendingMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(pulsark::FreeSysExBuffers(0), 5u);
    ASSERT_FALSE(window.received.empty());
    EXPECT_EQ(window.received.back().message, uint32_t(PKN_BUFFERDONE));

    // A message longer than a buffer is dropped with 22.
    ASSERT_TRUE(X22(PKO_SYSEX_BUFFER_SIZE, 3));
    // The 4 bytes of body alone exceed the new size of 3. False here means dropped, not sent,
    // hence the checks on the cleared length and the error.
    pend(4, 0xF7);
    EXPECT_FALSE(pulsark::SendPendingSysEx(e));
    EXPECT_EQ(e.pendingSysExLength, 0u);
    EXPECT_EQ(X13(nullptr, 0), PKE_SYSEX_LONG);
}

TEST_F(PulsarkSending, AllBuffersBusyHoldsTheEventBack) {
    pulsark::LibraryState& s = pulsark::State();
    pulsark::AllocateSysExBuffers(0);
    window.passBufferDone = false; // the buffers stay busy
    const uint8_t body[] = {0x7E, 0xF7};
    pulsark::EngineState& e = s.engineState;
    // The device takes one long message at a time: a busy device also means "try again".
    auto sendSoon = [&e] {
        // Turns the result round: true once the event has gone, false if it is still pending after
        // 2000 tries.
        for (int i = 0; i < 2000; ++i) {
            if (!pulsark::SendPendingSysEx(e))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    };
    for (int i = 0; i < 5; ++i) {
        e.pendingSysExLength = 2;
        e.pendingSysExData = body;
        e.pendingSysExType = 0xF0;
        EXPECT_TRUE(sendSoon());
    }
    EXPECT_EQ(pulsark::FreeSysExBuffers(0), 0u);
    // A sixth event finds no buffer. It stays pending with its length untouched, so a later call
    // can send it without setting it up again.
    e.pendingSysExLength = 2;
    EXPECT_TRUE(pulsark::SendPendingSysEx(e)) << "waits for a free buffer";
    EXPECT_EQ(e.pendingSysExLength, 2u);
    // All five have arrived, yet their buffers are still taken: delivery alone does not free them.
    EXPECT_EQ(WaitFor(0, 5).size(), 5u);
    // Handing the returned buffers to X31 frees them; the event then goes out.
    platform::Message m;
    int returned = 0;
    for (int i = 0; i < 2000 && returned < 5; ++i) {
        // Takes the message off the queue before the window procedure sees it, so X31 is called
        // from here alone.
        if (platform::PeekMessage(&m, window.id(), PKN_BUFFERDONE, PKN_BUFFERDONE,
                                  platform::PM_REMOVE)) {
            X31(uint16_t(m.wParam), m.lParam);
            ++returned;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    EXPECT_EQ(returned, 5);
    EXPECT_TRUE(sendSoon());
    EXPECT_EQ(WaitFor(0, 1).size(), 1u);
}

TEST_F(PulsarkSending, ARefusedLongMessageFreesItsBuffer) {
    pulsark::LibraryState& s = pulsark::State();
    pulsark::AllocateSysExBuffers(0);
    loopback::RefuseNextSends(0, 1);
    const uint8_t body[] = {0x7E, 0xF7};
    pulsark::EngineState& e = s.engineState;
    e.pendingSysExLength = 2;
    e.pendingSysExData = body;
    e.pendingSysExType = 0xF0;
    EXPECT_TRUE(pulsark::SendPendingSysEx(e)) << "a busy device: try again next tick";
    // The refused send gives its buffer back, so retries against a busy device do not use up the
    // five. The event itself stays pending for the second call.
    EXPECT_EQ(pulsark::FreeSysExBuffers(0), 5u);
    EXPECT_FALSE(pulsark::SendPendingSysEx(e));
}

TEST_F(PulsarkSending, WithoutAWindowAReturnedBufferIsFreedAtOnce) {
    // Gives up the ownership from SetUp and takes it again without a window.
    ASSERT_TRUE(X10());
    ASSERT_TRUE(X40(0));
    pulsark::AllocateSysExBuffers(0);
    const uint8_t body[] = {0x7E, 0xF7};
    pulsark::EngineState& e = pulsark::State().engineState;
    e.pendingSysExLength = 2;
    e.pendingSysExData = body;
    e.pendingSysExType = 0xF0;
    EXPECT_FALSE(pulsark::SendPendingSysEx(e));
    // No messages are dispatched in this loop, since no window takes part in the return.
    for (int i = 0; i < 2000 && pulsark::FreeSysExBuffers(0) < 5; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(pulsark::FreeSysExBuffers(0), 5u) << "nobody would ever hand it back";
}

TEST_F(PulsarkSending, WaitingForTheQueueEndsWith20) {
    loopback::RefuseNextSends(0, 100000);
    pulsark::LibraryState& s = pulsark::State();
    // Note 60 (0x3C) at velocity 64 (0x40) on the first channel.
    pulsark::QueueShortMessage(s.ports[0].device, 0x403C90);
    // Giving up the wait leaves the message in the queue.
    EXPECT_FALSE(pulsark::DrainQueue(50));
    EXPECT_EQ(X13(nullptr, 0), PKE_MME);
    EXPECT_FALSE(s.queue.Empty());
    // Program exit does not hang on it either: the message is given up with the devices.
    X34();
    EXPECT_TRUE(s.queue.Empty());
    EXPECT_EQ(X40(0), 0);
    EXPECT_EQ(X13(nullptr, 0), PKE_NOT_CONFIGURED) << "X34 closed the devices";
}

TEST_F(PulsarkSending, X31TrustsOnlyWhatTheLibraryHandedOut) {
    EXPECT_EQ(X31(0, 12345), 0);
    EXPECT_EQ(X31(0, -1), 0);
    // A well-formed id is not enough; the buffer behind it must exist.
    EXPECT_EQ(X31(0, pulsark::SysExBufferId(15, 4)), 0) << "a buffer never allocated";
    EXPECT_EQ(X31(1, 0x10000), 0);
    EXPECT_EQ(X31(5, 0), 2);
}

TEST_F(PulsarkSending, X42SendsTheWholeBlockBeforeReturning) {
    std::vector<uint8_t> dump(10000, 0x11);
    dump.front() = 0xF0;
    dump.back() = 0xF7;
    // X42 takes the block with its 0xF0 included, unlike a pending event, whose type is kept
    // apart. The check below reads the output without waiting, so everything must have arrived by
    // the return, in however many pieces.
    ASSERT_EQ(X42(dump.data(), uint32_t(dump.size())), 1);
    std::vector<uint8_t> all;
    for (auto& m : Received(0))
        all.insert(all.end(), m.begin(), m.end());
    EXPECT_EQ(all, dump);
}

TEST_F(PulsarkSending, X42EndsWith20WhenTheWindowNeverHandsTheBufferBack) {
    // The window procedure is what returns the buffer, so X42 cannot see its send finish and has
    // to give up.
    window.passBufferDone = false;
    const uint8_t dump[] = {0xF0, 0x7E, 0xF7};
    EXPECT_EQ(X42(dump, sizeof dump), 0);
    EXPECT_EQ(X13(nullptr, 0), PKE_MME);
}

TEST_F(PulsarkSending, X42NeedsAWindow) {
    // Being the owner is not enough for X42: the buffer's return needs a window.
    ASSERT_TRUE(X10());
    ASSERT_TRUE(X40(0));
    const uint8_t dump[] = {0xF0, 0x7E, 0xF7};
    EXPECT_EQ(X42(dump, sizeof dump), 0);
    EXPECT_EQ(X13(nullptr, 0), PKE_NOT_RUNNING);
}

TEST_F(PulsarkSending, X35PostsATimerMessage) {
    platform::UseManualClock(true);
    EXPECT_EQ(X35(0, 5, 0), 0);
    EXPECT_EQ(X13(nullptr, 0), PKE_INVALID);
    ASSERT_EQ(X35(window.id(), 5, 0), 1);
    // One millisecond short of the 5 asked for, so dispatching must find nothing yet. The timer
    // posts its message, so it shows up only after a dispatch.
    platform::AdvanceManualClock(4);
    platform::DispatchPendingMessages();
    EXPECT_TRUE(window.received.empty());
    platform::AdvanceManualClock(1);
    platform::DispatchPendingMessages();
    ASSERT_EQ(window.received.size(), 1u);
    EXPECT_EQ(window.received[0].message, uint32_t(PKN_TIMER));
    EXPECT_EQ(window.received[0].lParam, 0);
}

} // namespace
