/*
 * Sends through an open output device to the loopback and checks the bytes, order and times that
 * arrive, and how the device answers while it is busy. Messages go in through midiOutShortMsg or
 * midiOutLongMsg and are read back with loopback::Take, which also empties the record; completions
 * of long messages reach log_ from another thread. A header is the device's from midiOutLongMsg
 * until it is done, so the tests wait for MOM_DONE, retry or reset before using it again.
 */
#include "platform/mmsystem.h"
#include "platform/mmtimer.h"

#include "callback_log.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

using namespace platform;

namespace {

using mmtest::Bytes;

class MmsystemLoopbackOut : public ::testing::Test {
protected:
    void SetUp() override {
        mmtest::UseLoopback();
        loopback::ResetAll();
        UseManualClock(true, 1000);
        ASSERT_EQ(midiOutOpen(&out_, 1, mmtest::CallbackLog::Callback, log_.Instance(),
                              CALLBACK_FUNCTION),
                  MMSYSERR_NOERROR);
        // Drops whatever the open itself logged, so the tests see only their own events.
        log_.Clear();
    }
    void TearDown() override {
        midiOutReset(out_); // lets a long message finish first
        EXPECT_EQ(midiOutClose(out_), MMSYSERR_NOERROR);
        UseManualClock(false);
    }

    HMIDIOUT out_ = nullptr;
    mmtest::CallbackLog log_;
};

TEST_F(MmsystemLoopbackOut, ShortMessagesArriveWithTheirLengthsAndTimes) {
    struct Case {
        uint32_t message;
        uint32_t advanceMs;
        Bytes sent;
    } cases[] = {
        {0x643C90, 0, {0x90, 0x3C, 0x64}},
        {0x00403E, 5, {0x90, 0x3E, 0x40}}, // running status: the last status sent
        {0x0005C1, 1, {0xC1, 0x05}},       // program change: one data byte
        {0x7F7F7FF8, 0, {0xF8}},           // clock: status alone
        {0x4000E0, 2, {0xE0, 0x00, 0x40}}, // pitch bend centre: low 7 bits first
        {0x0003F3, 0, {0xF3, 0x03}},
    };
    // Follows the manual clock, which SetUp puts at 1000: the second case is sent at 1005 ms and
    // must read 1005000 microseconds.
    uint32_t now = 1000;
    for (const auto& c : cases) {
        AdvanceManualClock(c.advanceMs);
        now += c.advanceMs;
        ASSERT_EQ(midiOutShortMsg(out_, c.message), MMSYSERR_NOERROR);
        auto got = loopback::Take(0);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].bytes, c.sent) << std::hex << c.message;
        EXPECT_EQ(got[0].timeMs, now);
        EXPECT_EQ(got[0].timeMicros, uint64_t(now) * 1000);
    }
    // System common ends running status; System Exclusive is no short message.
    EXPECT_EQ(midiOutShortMsg(out_, 0x00403E), MMSYSERR_INVALPARAM);
    EXPECT_EQ(midiOutShortMsg(out_, 0xF0), MMSYSERR_INVALPARAM);
    EXPECT_TRUE(loopback::Take(0).empty());
    EXPECT_TRUE(loopback::Take(1).empty()); // the other output heard nothing
}

TEST_F(MmsystemLoopbackOut, RefusedSendsAnswerNotReadyThenGoThrough) {
    loopback::RefuseNextSends(0, 2);
    EXPECT_EQ(midiOutShortMsg(out_, 0x403C90), MIDIERR_NOTREADY);
    EXPECT_EQ(midiOutShortMsg(out_, 0x403C90), MIDIERR_NOTREADY);
    // The two refusals are used up, so only this third try reaches the output.
    EXPECT_EQ(midiOutShortMsg(out_, 0x403C90), MMSYSERR_NOERROR);
    EXPECT_EQ(loopback::Take(0).size(), 1u);
}

TEST_F(MmsystemLoopbackOut, LongMessageIsDoneLaterOnAnotherThread) {
    Bytes sysex = mmtest::SysEx(4096, 0x55);
    MidiHeader header = mmtest::HeaderFor(sysex);
    EXPECT_EQ(midiOutLongMsg(out_, &header, sizeof header), MIDIERR_UNPREPARED);
    ASSERT_EQ(midiOutPrepareHeader(out_, &header, sizeof header), MMSYSERR_NOERROR);

    // Hold the completion inside its callback to look at the device meanwhile.
    std::promise<void> release;
    // Shared so that the hook can hold a copy; once released, a wait returns at once, so the same
    // hook does not hold up the second message.
    auto released = release.get_future().share();
    log_.hook = [released](const mmtest::Event& e) {
        if (e.message == MOM_DONE)
            released.wait();
    };
    ASSERT_EQ(midiOutLongMsg(out_, &header, sizeof header), MMSYSERR_NOERROR);
    EXPECT_TRUE(log_.Of(MOM_DONE).empty()); // never inside the call
    auto got = loopback::Take(0);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].bytes, sysex);

    MidiHeader second = mmtest::HeaderFor(sysex); // `header` is the device's until it is done
    // Set by hand, so that the refusal below comes from the busy device and not from a missing
    // preparation.
    second.flags = MHDR_PREPARED;
    EXPECT_EQ(midiOutLongMsg(out_, &second, sizeof second), MIDIERR_NOTREADY);
    EXPECT_EQ(midiOutClose(out_), MIDIERR_STILLPLAYING);
    release.set_value();

    auto done = log_.Wait(MOM_DONE, 1);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].p1, reinterpret_cast<uintptr_t>(&header));
    EXPECT_NE(done[0].thread, std::this_thread::get_id());
    midiOutReset(out_); // waits for the device to be idle again
    EXPECT_TRUE(header.flags & MHDR_DONE);
    EXPECT_FALSE(header.flags & MHDR_INQUEUE);
    ASSERT_EQ(midiOutUnprepareHeader(out_, &header, sizeof header), MMSYSERR_NOERROR);
    EXPECT_FALSE(header.flags & MHDR_PREPARED);
    EXPECT_EQ(midiOutLongMsg(out_, &second, sizeof second), MMSYSERR_NOERROR);
    // `second` is a local and the device's until it is done, so the test must not end before this
    // completion.
    log_.Wait(MOM_DONE, 2);
}

TEST_F(MmsystemLoopbackOut, ResetEndsNotesOnEveryChannel) {
    loopback::Take(0);
    ASSERT_EQ(midiOutReset(out_), MMSYSERR_NOERROR);
    auto got = loopback::Take(0);
    // Two messages for each of 16 channels, controller 64 (sustain) off and then 123 (all notes
    // off): channel index 3 has got[6] and got[7].
    ASSERT_EQ(got.size(), 32u);
    for (uint8_t ch = 0; ch < 16; ++ch) {
        EXPECT_EQ(got[2 * ch].bytes, (Bytes{uint8_t(0xB0 | ch), 64, 0}));
        EXPECT_EQ(got[2 * ch + 1].bytes, (Bytes{uint8_t(0xB0 | ch), 123, 0}));
    }
}

TEST_F(MmsystemLoopbackOut, PatchCachingAnswersAsTheDeviceCan) {
    // The index is the program or drum key, each bit a channel: 0x0003 asks for channels 1 and 2,
    // 0x0200 for channel 10.
    std::vector<uint16_t> programs(128, 0), drums(128, 0);
    programs[1] = 0x0001;
    programs[5] = 0x0003;
    drums[36] = 0x0200;
    drums[38] = 0x0200;
    // Program 5 is the one that cannot be loaded, so best fit clears its word alone, while
    // MIDI_CACHE_ALL fails and clears every word.
    loopback::SetCacheable(0, false, 5, false);

    // The answer is written over the array passed in, so the request is kept for the later run and
    // for comparison.
    auto asked = programs;
    ASSERT_EQ(midiOutCachePatches(out_, 0, programs.data(), MIDI_CACHE_BESTFIT), MMSYSERR_NOERROR);
    EXPECT_EQ(programs[1], 0x0001);
    EXPECT_EQ(programs[5], 0); // best fit: what could not be loaded is cleared
    ASSERT_EQ(midiOutCacheDrumPatches(out_, 0, drums.data(), MIDI_CACHE_BESTFIT), MMSYSERR_NOERROR);
    EXPECT_EQ(drums[36], 0x0200);

    auto all = asked;
    EXPECT_EQ(midiOutCachePatches(out_, 0, all.data(), MIDI_CACHE_ALL), MMSYSERR_NOMEM);
    EXPECT_EQ(all, std::vector<uint16_t>(128, 0));

    std::vector<uint16_t> query(128, 0);
    ASSERT_EQ(midiOutCachePatches(out_, 0, query.data(), MIDI_CACHE_QUERY), MMSYSERR_NOERROR);
    EXPECT_EQ(query[1], 0x0001);
    EXPECT_EQ(query[5], 0);

    auto calls = loopback::TakeCacheCalls(0);
    // Best fit, drums, all and query, in the order called; the refused MIDI_CACHE_ALL run is
    // recorded too.
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_FALSE(calls[0].drums);
    EXPECT_EQ(calls[0].flags, unsigned(MIDI_CACHE_BESTFIT));
    EXPECT_EQ(calls[0].words, asked); // as asked, before the answer
    EXPECT_TRUE(calls[1].drums);
    EXPECT_EQ(calls[1].words[38], 0x0200);

    EXPECT_EQ(midiOutCachePatches(out_, 0, nullptr, MIDI_CACHE_BESTFIT), MMSYSERR_INVALPARAM);
    EXPECT_EQ(midiOutCachePatches(out_, 0, query.data(), 9), MMSYSERR_INVALFLAG);
}

} // namespace

namespace {

// The library sends from its timer thread while the program sends System Exclusive: nothing may
// be lost or torn (ThreadSanitizer watches this one too).
TEST_F(MmsystemLoopbackOut, SendsFromSeveralThreadsAllArriveWhole) {
    constexpr int kShort = 500;
    std::vector<std::thread> senders;
    for (uint8_t channel = 0; channel < 2; ++channel)
        senders.emplace_back([this, channel] {
            // The key wraps at 128 to stay a 7-bit data byte: i = 130 on channel 0 sends 0x400290.
            for (int i = 0; i < kShort; ++i)
                ASSERT_EQ(midiOutShortMsg(out_, (0x90u | channel) | (i % 128) << 8 | 0x40 << 16),
                          MMSYSERR_NOERROR);
        });
    Bytes sysex = mmtest::SysEx(1000, 0x22);
    MidiHeader header = mmtest::HeaderFor(sysex);
    ASSERT_EQ(midiOutPrepareHeader(out_, &header, sizeof header), MMSYSERR_NOERROR);
    int longSent = 0;
    for (int i = 0; i < 20; ++i) {
        MMRESULT r;
        // One header serves all 20 sends, so each must wait until the device has let go of it;
        // both busy answers are retried, any other failure ends the test.
        while ((r = midiOutLongMsg(out_, &header, sizeof header)) == MIDIERR_NOTREADY ||
               r == MIDIERR_STILLPLAYING)
            std::this_thread::yield();
        ASSERT_EQ(r, MMSYSERR_NOERROR);
        ++longSent;
    }
    // The senders must finish before the reset, or its 32 messages would not be the last of the
    // 500 + 500 + 20 + 32.
    for (auto& t : senders)
        t.join();
    midiOutReset(out_);
    auto got = loopback::Take(0);
    ASSERT_EQ(got.size(), size_t(2 * kShort + longSent + 32)); // the reset's 32 last
    int perChannel[2] = {0, 0};
    for (const auto& r : got) {
        // The reset's messages have 3 bytes too, but status 0xB0 to 0xBF, so they pass uncounted.
        // Any other length has to be the whole System Exclusive message, which shows up a torn or
        // mixed send.
        if (r.bytes.size() == 3 && (r.bytes[0] & 0xF0) == 0x90) {
            ++perChannel[r.bytes[0] & 1];
        } else if (r.bytes.size() != 3) {
            EXPECT_EQ(r.bytes, sysex);
        }
    }
    EXPECT_EQ(perChannel[0], kShort);
    EXPECT_EQ(perChannel[1], kShort);
    EXPECT_EQ(log_.Wait(MOM_DONE, longSent).size(), size_t(longSent));
}

} // namespace
