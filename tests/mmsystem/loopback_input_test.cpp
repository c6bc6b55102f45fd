/*
 * Feeds raw MIDI bytes to loopback input 0 and checks what the open input hands its callback:
 * packed short messages, filled buffers and their times. The fixture opens the device with log_ as
 * callback target; the tests queue buffers where they need them, start the input, feed bytes and
 * read the log. A manual clock makes the expected times exact. A buffer is prepared, queued,
 * handed back by input, stop or reset, and only then unprepared.
 */
#include "platform/mmsystem.h"
#include "platform/mmtimer.h"

#include "callback_log.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <map>
#include <thread>

using namespace platform;

namespace {

using mmtest::Bytes;
using mmtest::SysEx;

class MmsystemLoopbackIn : public ::testing::Test {
protected:
    void SetUp() override {
        mmtest::UseLoopback();
        loopback::ResetAll();
        // Not 0, so that a time counted from anywhere but midiInStart stands out: in the first
        // test 7 ms after the start must read 7, not 5017.
        UseManualClock(true, 5000);
        ASSERT_EQ(
            midiInOpen(&in_, 0, mmtest::CallbackLog::Callback, log_.Instance(), CALLBACK_FUNCTION),
            MMSYSERR_NOERROR);
        for (auto& h : headers_) {
            h.data = new uint8_t[4096];
            h.bufferLength = 4096;
        }
    }
    // Reset has to come first, as close answers MIDIERR_STILLPLAYING while buffers are queued; the
    // memory goes only once the device is closed.
    void TearDown() override {
        midiInReset(in_);
        EXPECT_EQ(midiInClose(in_), MMSYSERR_NOERROR);
        for (auto& h : headers_)
            delete[] h.data;
        UseManualClock(false);
    }

    // Queues the first `count` headers in array order, the order in which they are filled; `count`
    // may be at most 3, the size of headers_.
    void AddBuffers(size_t count) {
        for (size_t i = 0; i < count; ++i) {
            ASSERT_EQ(midiInPrepareHeader(in_, &headers_[i], sizeof(MidiHeader)), MMSYSERR_NOERROR);
            ASSERT_EQ(midiInAddBuffer(in_, &headers_[i], sizeof(MidiHeader)), MMSYSERR_NOERROR);
        }
    }

    HMIDIIN in_ = nullptr;
    mmtest::CallbackLog log_;
    std::array<MidiHeader, 3> headers_{};
};

TEST_F(MmsystemLoopbackIn, ShortMessagesCarryTimeSinceStart) {
    loopback::Feed(0, {0x90, 0x3C, 0x64}); // not started: lost
    AdvanceManualClock(10);
    ASSERT_EQ(midiInStart(in_), MMSYSERR_NOERROR);
    AdvanceManualClock(7);
    // A stray data byte, running status, a clock byte between data bytes, a program change.
    loopback::Feed(0, {0x22, 0x90, 0x3C, 0x64, 0x3E, 0xF8, 0x00, 0xC2, 0x07});
    AdvanceManualClock(3);
    loopback::Feed(0, {0xB0, 0x07, 0x70});

    auto data = log_.Of(MIM_DATA); // Feed returns once the callbacks have run
    ASSERT_EQ(data.size(), 5u);
    // The status is the low byte: 0x90 0x3C 0x64 becomes 0x643C90. The stray 0x22 has no status to
    // belong to and is dropped. 0xF8 comes between 0x3E and 0x00, so it is reported before the
    // note it interrupts, which takes its 0x90 from running status. The last message is fed 7 + 3
    // = 10 ms after the start.
    const std::pair<uintptr_t, uintptr_t> expected[] = {
        {0x643C90, 7}, {0xF8, 7}, {0x003E90, 7}, {0x07C2, 7}, {0x7007B0, 10}};
    for (size_t i = 0; i < data.size(); ++i) {
        EXPECT_EQ(data[i].p1, expected[i].first) << i;
        EXPECT_EQ(data[i].p2, expected[i].second) << i;
        EXPECT_NE(data[i].thread, std::this_thread::get_id()); // the input's own thread
    }

    ASSERT_EQ(midiInStop(in_), MMSYSERR_NOERROR);
    loopback::Feed(0, {0x80, 0x3C, 0x00});
    EXPECT_EQ(log_.Of(MIM_DATA).size(), 5u);
}

TEST_F(MmsystemLoopbackIn, SystemExclusiveFillsBuffersInTurn) {
    AddBuffers(3);
    ASSERT_EQ(midiInStart(in_), MMSYSERR_NOERROR);
    AdvanceManualClock(4);
    // Too long for one buffer: it fills headers_[0] and ends in headers_[1]. The next message
    // starts in headers_[2], not in the room left over.
    Bytes big = SysEx(6000, 0x21);
    loopback::Feed(0, big);
    AdvanceManualClock(2);
    Bytes small = SysEx(10, 0x33);
    loopback::Feed(0, small);

    auto longs = log_.Of(MIM_LONGDATA);
    ASSERT_EQ(longs.size(), 3u);
    EXPECT_EQ(longs[0].p1, reinterpret_cast<uintptr_t>(&headers_[0]));
    EXPECT_EQ(longs[0].bytes, Bytes(big.begin(), big.begin() + 4096));
    EXPECT_EQ(longs[1].bytes, Bytes(big.begin() + 4096, big.end()));
    EXPECT_EQ(longs[2].bytes, small);
    EXPECT_EQ(longs[0].p2, 4u);
    EXPECT_EQ(longs[2].p2, 6u);
    EXPECT_TRUE(headers_[0].flags & MHDR_DONE);
    EXPECT_FALSE(headers_[0].flags & MHDR_INQUEUE);

    // With no buffer left the bytes are lost, and nothing breaks.
    loopback::Feed(0, SysEx(100, 0x44));
    loopback::Feed(0, {0x90, 0x40, 0x40});
    EXPECT_EQ(log_.Of(MIM_LONGDATA).size(), 3u);
    EXPECT_EQ(log_.Of(MIM_DATA).size(), 1u);
}

TEST_F(MmsystemLoopbackIn, CutOffSystemExclusiveComesBackAsAnError) {
    AddBuffers(2);
    ASSERT_EQ(midiInStart(in_), MMSYSERR_NOERROR);
    // Real time inside System Exclusive is passed on at once; a note cuts the message short.
    loopback::Feed(0, {0xF0, 0x43, 0x10, 0xFE, 0x4C, 0x90, 0x3C, 0x40});
    auto errors = log_.Of(MIM_LONGERROR);
    ASSERT_EQ(errors.size(), 1u);
    // Neither the 0xFE, reported on its own, nor the 0x90 that broke the message off is in the
    // buffer; that 0x90 starts the note 0x403C90.
    EXPECT_EQ(errors[0].bytes, (Bytes{0xF0, 0x43, 0x10, 0x4C}));
    auto data = log_.Of(MIM_DATA);
    ASSERT_EQ(data.size(), 2u);
    EXPECT_EQ(data[0].p1, 0xFEu);
    EXPECT_EQ(data[1].p1, 0x403C90u);
}

TEST_F(MmsystemLoopbackIn, StopAndResetHandBuffersBack) {
    AddBuffers(3);
    // Queued buffers are the device's: adding one again, unpreparing it and closing the input are
    // refused, and the queue stays as it was for the steps below.
    EXPECT_EQ(midiInAddBuffer(in_, &headers_[0], sizeof(MidiHeader)), MIDIERR_STILLPLAYING);
    EXPECT_EQ(midiInUnprepareHeader(in_, &headers_[0], sizeof(MidiHeader)), MIDIERR_STILLPLAYING);
    EXPECT_EQ(midiInClose(in_), MIDIERR_STILLPLAYING);
    ASSERT_EQ(midiInStart(in_), MMSYSERR_NOERROR);
    loopback::Feed(0, {0xF0, 0x01, 0x02}); // unfinished when the input stops
    ASSERT_EQ(midiInStop(in_), MMSYSERR_NOERROR);
    // Stop returns the partly filled buffer as MIM_LONGDATA with its 3 bytes, not as
    // MIM_LONGERROR, and leaves the two empty ones queued.
    auto longs = log_.Of(MIM_LONGDATA);
    ASSERT_EQ(longs.size(), 1u);
    EXPECT_EQ(longs[0].bytes, (Bytes{0xF0, 0x01, 0x02}));

    ASSERT_EQ(midiInReset(in_), MMSYSERR_NOERROR);
    longs = log_.Of(MIM_LONGDATA);
    ASSERT_EQ(longs.size(), 3u); // the two empty ones, in queue order
    EXPECT_EQ(longs[1].p1, reinterpret_cast<uintptr_t>(&headers_[1]));
    EXPECT_EQ(longs[2].p1, reinterpret_cast<uintptr_t>(&headers_[2]));
    EXPECT_TRUE(longs[2].bytes.empty());
    for (auto& h : headers_)
        EXPECT_EQ(midiInUnprepareHeader(in_, &h, sizeof(MidiHeader)), MMSYSERR_NOERROR);

    MidiHeader unprepared;
    uint8_t byte = 0;
    // Real memory and a length above 0, so that the missing preparation is what gets the header
    // refused.
    unprepared.data = &byte;
    unprepared.bufferLength = 1;
    EXPECT_EQ(midiInAddBuffer(in_, &unprepared, sizeof unprepared), MIDIERR_UNPREPARED);
}

TEST_F(MmsystemLoopbackIn, WiredOutputReachesTheInput) {
    AddBuffers(1);
    ASSERT_EQ(midiInStart(in_), MMSYSERR_NOERROR);
    loopback::Wire(0, 0, true);
    HMIDIOUT out = nullptr;
    // Device 1 here is what the loopback functions call output 0.
    ASSERT_EQ(midiOutOpen(&out, 1, nullptr, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    AdvanceManualClock(12);
    ASSERT_EQ(midiOutShortMsg(out, 0x7F4091), MMSYSERR_NOERROR);
    Bytes sysex = SysEx(300, 0x12);
    MidiHeader header = mmtest::HeaderFor(sysex);
    ASSERT_EQ(midiOutPrepareHeader(out, &header, sizeof header), MMSYSERR_NOERROR);
    ASSERT_EQ(midiOutLongMsg(out, &header, sizeof header), MMSYSERR_NOERROR);

    loopback::Feed(0, {}); // waits for what the output sent
    auto data = log_.Of(MIM_DATA);
    ASSERT_EQ(data.size(), 1u);
    EXPECT_EQ(data[0].p1, 0x7F4091u);
    EXPECT_EQ(data[0].p2, 12u);
    auto longs = log_.Of(MIM_LONGDATA);
    ASSERT_EQ(longs.size(), 1u);
    EXPECT_EQ(longs[0].bytes, sysex);

    loopback::Wire(0, 0, false);
    // No longer wired, so this note must not arrive: the count goes from 1 to 2 through the 0xFE
    // alone.
    midiOutShortMsg(out, 0x7F4191);
    loopback::Feed(0, {0xFE}); // delivered after anything the output sent before
    EXPECT_EQ(log_.Of(MIM_DATA).size(), 2u);
    midiOutReset(out);
    EXPECT_EQ(midiOutClose(out), MMSYSERR_NOERROR);
}

} // namespace

namespace {

// Input arriving while the program starts, stops and resets the device: no callback after stop
// returns, no buffer handed back twice.
TEST_F(MmsystemLoopbackIn, StartStopAndResetWhileInputArrives) {
    std::atomic<bool> running{true};
    std::thread wire([&] {
        // Holds a System Exclusive message between two short ones, so a stop can fall while a
        // buffer is being filled.
        Bytes burst = {0x90, 0x3C, 0x40, 0xF0, 0x01, 0x02, 0x03, 0xF7, 0x80, 0x3C, 0x00};
        while (running)
            loopback::Feed(0, burst);
    });
    for (int round = 0; round < 50; ++round) {
        AddBuffers(3);
        ASSERT_EQ(midiInStart(in_), MMSYSERR_NOERROR);
        std::this_thread::yield();
        ASSERT_EQ(midiInStop(in_), MMSYSERR_NOERROR);
        // The feeding thread is still running, so a log that grows from here on means a callback
        // after the stop. Of(0) is not limited to one message kind.
        size_t after = log_.Of(0).size();
        std::this_thread::yield();
        EXPECT_EQ(log_.Of(0).size(), after) << "a callback after stop";
        ASSERT_EQ(midiInReset(in_), MMSYSERR_NOERROR);
        for (auto& h : headers_)
            ASSERT_EQ(midiInUnprepareHeader(in_, &h, sizeof(MidiHeader)), MMSYSERR_NOERROR);
    }
    running = false;
    wire.join();
    // Every buffer came back exactly once per round.
    std::map<uintptr_t, int> returned;
    // A buffer may come back under either message, so both count, by header address. Each header
    // is queued once in each of 50 rounds: 49 would mean one was lost, 51 that one came back
    // twice.
    for (const auto& e : log_.Of(0))
        if (e.message == MIM_LONGDATA || e.message == MIM_LONGERROR)
            ++returned[e.p1];
    for (auto& h : headers_)
        EXPECT_EQ(returned[reinterpret_cast<uintptr_t>(&h)], 50);
}

} // namespace
