// Recording on the manual clock: MIDI fed into the loopback input comes back as exact track
// bytes; thru, external Start and clock, UART capture and System Exclusive transfer.
#include "test_support.h"

#include "platform/memory.h"
#include "platform/mmsystem.h"
#include "platform/mmtimer.h"
#include "pulsark/engine.h"
#include "pulsark/library_state.h"
#include "pulsark/playback.h"

#include <atomic>
#include <cstring>
#include <thread>
#include <ostream>

using namespace pulsark_test;
namespace loopback = platform::loopback;

namespace {

// The end-of-track event: a meta event of type 0x2F with length 0.
const Bytes kEnd = {0xFF, 0x2F, 0x00};
constexpr uint16_t kInputId = 0xFFFF; // id -1 as the notifications carry it
constexpr uint16_t kSentId = 0xFFFE;

// Builds a System Exclusive message of `size` bytes, which must be at least 2. The mask keeps the
// data below 0x80, since a higher byte would count as a status and cut the message short.
// Different seeds give different contents.
Bytes Dump(size_t size, uint8_t seed) {
    Bytes d(size);
    d.front() = 0xF0;
    for (size_t i = 1; i + 1 < size; ++i)
        d[i] = uint8_t((i * 7 + seed) & 0x7F);
    d.back() = 0xF7;
    return d;
}

// Owns the library with a window, two outputs and an input, on a clock that moves only when a test
// moves it. Times in the tests are milliseconds since `base`.
class PulsarkRecording : public LibraryTest {
protected:
    TestWindow window;
    std::vector<platform::MemHandle> blocks;
    uint32_t base = 0;

    void SetUp() override {
        LibraryTest::SetUp();
        ResetLoadSettings();
        // The switch has to come before `base` is read, or Now() would subtract a time of one
        // clock from a time of another.
        platform::UseManualClock(true, 1000);
        base = platform::timeGetTime();
        ASSERT_TRUE(X04(LoopbackConfig({1, 2}, 1).c_str()));
        loopback::ResetAll();
        // The window collects the notifications in `window.received`, which Stop and Received
        // search.
        ASSERT_TRUE(X40(window.id()));
        ASSERT_TRUE(X22(PKO_RUN_AT_ONCE, 0)); // no waiting for an external start
        // 480000 microseconds shared by 480 ticks is 1000 for each, so the deltas in the expected
        // bytes can be read as milliseconds.
        ASSERT_TRUE(X21(480));
        ASSERT_TRUE(X43(480000)); // one tick a millisecond
    }

    void TearDown() override {
        // The library is shut down before the blocks are freed, as it may still hold their handles
        // from X19, X36, X41 or X44.
        LibraryTest::TearDown();
        ResetLoadSettings();
        platform::UseManualClock(false);
        for (platform::MemHandle b : blocks)
            platform::GlobalFree(b);
        loopback::ResetAll();
    }

    // Allocates zeroed memory, so bytes the library did not write can be recognised, and remembers
    // the handle for TearDown. `bytes` must not be longer than `size`.
    platform::MemHandle Block(size_t size, const Bytes& bytes = {}) {
        platform::MemHandle h = platform::GlobalAlloc(
            platform::GMEM_MOVEABLE | platform::GMEM_SHARE | platform::GMEM_ZEROINIT, size);
        if (!bytes.empty()) {
            std::memcpy(platform::GlobalLock(h), bytes.data(), bytes.size());
            platform::GlobalUnlock(h);
        }
        blocks.push_back(h);
        return h;
    }

    Bytes Contents(platform::MemHandle h, size_t n) {
        auto* p = static_cast<const uint8_t*>(platform::GlobalLock(h));
        // The bytes are copied while the block is locked; a moveable block's pointer is not valid
        // after the unlock.
        Bytes out(p, p + n);
        platform::GlobalUnlock(h);
        return out;
    }

    uint32_t Now() const { return platform::timeGetTime() - base; }

    // Goes forward one millisecond at a time and dispatches after each, so the window answers a
    // notification in the millisecond it arises. A single jump would deliver them in a bunch. A
    // time already passed does nothing.
    void RunTo(uint32_t until) {
        while (Now() < until) {
            platform::AdvanceManualClock(1);
            platform::DispatchPendingMessages();
        }
    }

    // Feeds must come in rising order of time, since an earlier `ms` would simply be fed now.
    void FeedAt(uint32_t ms, const Bytes& bytes) {
        RunTo(ms);
        loopback::Feed(0, bytes);
        platform::DispatchPendingMessages();
    }

    // Stops, lets the stop complete and returns the byte count PKN_RECDONE reported for `id`.
    long Stop(uint16_t id = kInputId) {
        EXPECT_TRUE(X27());
        // The stop is completed by the running clock, so a few more milliseconds must pass before
        // the notification can be found.
        RunTo(Now() + 5);
        for (const Posted& p : window.received)
            if (p.message == PKN_RECDONE && p.wParam == id)
                return long(p.lParam);
        // -1 means no notification came, which differs from 0, a recording without bytes.
        return -1;
    }

    std::vector<Posted> Received(uint32_t message) const {
        std::vector<Posted> out;
        for (const Posted& p : window.received)
            if (p.message == message)
                out.push_back(p);
        return out;
    }

    // Taking the output also removes it, so a second call shows what was sent since the first.
    // Timing clocks are left out, because the engine's own would bury the messages a test looks
    // for.
    std::vector<std::pair<uint32_t, Bytes>> Output(unsigned port) {
        std::vector<std::pair<uint32_t, Bytes>> out;
        for (auto& r : loopback::Take(port))
            if (r.bytes != Bytes{0xF8})
                out.push_back({r.timeMs - base, r.bytes});
        return out;
    }
};

// --- What is recorded, byte for byte ---------------------------------------------------------

struct RecordCase {
    const char* label;
    std::vector<std::pair<uint16_t, uint16_t>> options; // X22 before the run
    Bytes conductor;                                    // track 0, none when empty
    std::vector<std::pair<uint32_t, Bytes>> feeds;      // (ms, bytes on the wire)
    Bytes expected;
};
// CTest lists a case by this, not by its bytes.
void PrintTo(const RecordCase& c, std::ostream* os) {
    *os << c.label;
}

class PulsarkRecordingCases : public PulsarkRecording,
                              public ::testing::WithParamInterface<RecordCase> {};

// Options, song and record buffer are in place before X45 starts the run. The buffer given with id
// -1 receives the input.
TEST_P(PulsarkRecordingCases, RecordsExactly) {
    const RecordCase& c = GetParam();
    for (auto [code, value] : c.options)
        ASSERT_TRUE(X22(code, value)) << code;
    if (!c.conductor.empty()) {
        platform::MemHandle song = Block(c.conductor.size(), c.conductor);
        ASSERT_TRUE(X41(song, uint32_t(c.conductor.size()), 0));
    }
    platform::MemHandle record = Block(1024);
    ASSERT_TRUE(X19(record, -1));
    ASSERT_TRUE(X45());
    for (const auto& [ms, bytes] : c.feeds)
        FeedAt(ms, bytes);
    long count = Stop();
    // The count must be right before the contents are compared, as the comparison reads exactly
    // that many bytes.
    ASSERT_EQ(count, long(c.expected.size()));
    EXPECT_EQ(Contents(record, c.expected.size()), c.expected);
    EXPECT_TRUE(X16());
}

const Bytes kOn = {0x90, 0x3C, 0x64};

// A byte count after 0xF0 covers the data and the 0xF7: three for 7E 01 F7. A recorded System
// Exclusive ends running status, so the next note repeats its 0x90; one that is left out does not.
// Filter bits count from status 0x8n: 0x18 has bits 3 and 4, which are 0xBn and 0xCn. Dropped
// events add their time to the next delta, as with the controller at 30: the note at 40 gets 20
// after the one at 20.
INSTANTIATE_TEST_SUITE_P(
    Input, PulsarkRecordingCases,
    ::testing::Values(
        RecordCase{"deltas follow a tempo change of the song",
                   {},
                   Track({{0, {0xFF, 0x51, 0x03, 0x07, 0x53, 0x00}},
                          {480, {0xFF, 0x51, 0x03, 0x03, 0xA9, 0x80}},
                          {2000, kEnd}}),
                   {{100, kOn}, {300, {0x90, 0x3C, 0x00}}, {600, {0x80, 0x3E, 0x40}}},
                   // 600 ms: 480 ticks to the change, then two ticks a millisecond.
                   Track({{100, kOn}, {200, {0x3C, 0x00}}, {420, {0x80, 0x3E, 0x40}}, {0, kEnd}})},
        RecordCase{"running status only while the status stays",
                   {},
                   {},
                   {{10, kOn}, {20, {0x90, 0x3E, 0x64}}, {30, {0xB0, 7, 100}}, {40, {0x90, 60, 0}}},
                   Track({{10, kOn},
                          {10, {0x3E, 0x64}},
                          {10, {0xB0, 7, 100}},
                          {10, {0x90, 60, 0}},
                          {0, kEnd}})},
        RecordCase{
            "program change and channel pressure keep one data byte",
            {},
            {},
            {{10, {0xC0, 5}}, {20, {0xD0, 0x40}}, {30, {0xE0, 0x00, 0x40}}},
            Track({{10, {0xC0, 5}}, {10, {0xD0, 0x40}}, {10, {0xE0, 0x00, 0x40}}, {0, kEnd}})},
        RecordCase{"the record filter drops program and control changes",
                   {{PKO_PARAMETER, 0x18}, {PKO_RECORD_FILTER, 0}},
                   {},
                   {{10, {0xC0, 5}}, {20, kOn}, {30, {0xB0, 7, 100}}, {40, {0x90, 60, 0}}},
                   Track({{20, kOn}, {20, {0x3C, 0x00}}, {0, kEnd}})},
        RecordCase{
            "System Exclusive kept when asked, the next event with its status",
            {{PKO_RECORD_SYSEX_ON, 0}},
            {},
            {{10, kOn}, {50, {0xF0, 0x7E, 0x01, 0xF7}}, {60, {0x90, 60, 0}}},
            Track({{10, kOn}, {40, {0xF0, 3, 0x7E, 0x01, 0xF7}}, {10, {0x90, 60, 0}}, {0, kEnd}})},
        RecordCase{"System Exclusive left out unless asked",
                   {},
                   {},
                   {{10, kOn}, {50, {0xF0, 0x7E, 0x01, 0xF7}}, {60, {0x90, 60, 0}}},
                   Track({{10, kOn}, {50, {0x3C, 0x00}}, {0, kEnd}})},
        RecordCase{"stray data bytes are no events",
                   {},
                   {},
                   {{10, {0x3C}}, {20, {0x40, 0x22}}, {30, kOn}, {40, {0xF6, 0x12}}},
                   Track({{30, kOn}, {0, kEnd}})},
        RecordCase{"System Exclusive cut short by a status is not recorded",
                   {{PKO_RECORD_SYSEX_ON, 0}},
                   {},
                   {{10, {0xF0, 0x01, 0x02, 0x03}}, {20, kOn}, {30, {0xF0, 0x05, 0xF7}}},
                   Track({{20, kOn}, {10, {0xF0, 2, 0x05, 0xF7}}, {0, kEnd}})},
        RecordCase{"active sensing flood, also inside a message",
                   {},
                   {},
                   {{10, Bytes(500, 0xFE)},
                    {20, kOn},
                    {30, {0x90, 0xFE, 0x3E, 0xFE, 0x64, 0xFE}},
                    {40, Bytes(500, 0xFE)}},
                   Track({{20, kOn}, {10, {0x3E, 0x64}}, {0, kEnd}})}),
    LabelName<RecordCase>);

// --- Counting, notifying and full buffers ----------------------------------------------------

TEST_F(PulsarkRecording, EventCountAndNotificationFilter) {
    // The option for the mask takes its value from PKO_PARAMETER, so this call has to come first.
    // Bit 1 stands for status 0x9n.
    ASSERT_TRUE(X22(PKO_PARAMETER, 0x02)); // note-ons
    ASSERT_TRUE(
        X22(PKO_RECORD_NOTIFY_MASK, 0)); // are not reported; velocity 0 counts as a note-off
    platform::MemHandle record = Block(256);
    ASSERT_TRUE(X19(record, -1));
    ASSERT_TRUE(X45());
    FeedAt(10, kOn);
    FeedAt(20, {0x90, 0x3C, 0x00});
    FeedAt(30, {0xC0, 5});
    Stop();
    std::vector<std::pair<uintptr_t, intptr_t>> got;
    for (const Posted& p : Received(PKN_RECORDED))
        got.push_back({p.wParam, p.lParam});
    // The first number counts recorded events from 0. The unreported note-on was number 0, so the
    // reports begin with 1. The second holds status and data bytes from high to low, with 0 for
    // the data byte a program change lacks.
    EXPECT_EQ(got, (std::vector<std::pair<uintptr_t, intptr_t>>{{1, 0x903C00}, {2, 0xC00500}}));
}

TEST_F(PulsarkRecording, NothingRecordedWritesNoEndOfTrack) {
    platform::MemHandle record = Block(64);
    ASSERT_TRUE(X19(record, -1));
    ASSERT_TRUE(X45());
    RunTo(50);
    EXPECT_EQ(Stop(), 0);
    // No lone end-of-track either: the block is still as zeroed as it was allocated.
    EXPECT_EQ(Contents(record, 4), (Bytes{0, 0, 0, 0}));
}

TEST_F(PulsarkRecording, AFullBufferWithNothingQueuedDropsTheRest) {
    // Exactly two events fit, each with one delta byte and three message bytes. The third event
    // and the end of the track find no room.
    platform::MemHandle record = Block(8);
    ASSERT_TRUE(X19(record, -1));
    ASSERT_TRUE(X45());
    FeedAt(10, kOn);
    FeedAt(20, {0xB0, 7, 100});
    FeedAt(30, {0x90, 60, 0});
    // The notification comes once, however many events are dropped afterwards.
    ASSERT_EQ(Received(PKN_RECFULL).size(), 1u);
    EXPECT_EQ(Received(PKN_RECFULL)[0].wParam, kInputId);
    EXPECT_EQ(X37(-1), 8u);
    EXPECT_EQ(Stop(), 8);
    EXPECT_EQ(Contents(record, 8), (Bytes{10, 0x90, 0x3C, 0x64, 10, 0xB0, 7, 100}));
}

TEST_F(PulsarkRecording, AFullBufferGoesOnInTheQueuedBlock) {
    platform::MemHandle first = Block(8), second = Block(64), third = Block(64);
    ASSERT_TRUE(X19(first, -1));
    EXPECT_FALSE(X36(second, -1, 0)) << "only while running";
    ASSERT_TRUE(X45());
    ASSERT_TRUE(X36(second, -1, 0));
    // One block can wait at a time; a second is refused until the first is in use and the filled
    // one has been returned.
    EXPECT_FALSE(X36(third, -1, 0));
    EXPECT_EQ(X13(nullptr, 0), PKE_RECORD_SET);
    FeedAt(10, kOn);
    // Keeps the window from answering the notification by itself, so the state between filling a
    // block and handing it back can be looked at.
    window.passBufferDone = false;
    // This event fills the eighth byte. The change of blocks happens right then and does not wait
    // for an event that fails to fit.
    FeedAt(20, {0xB0, 7, 100});
    EXPECT_FALSE(X36(third, -1, 0)) << "the filled block is not handed back yet";
    ASSERT_EQ(Received(PKN_BUFFERDONE).size(), 1u);
    const Posted done = Received(PKN_BUFFERDONE)[0];
    EXPECT_EQ(done.wParam, 2u);
    // Hands the filled block back with the values the notification carried. That sets off
    // PKN_RELEASED, which reports the handle and the 8 bytes used.
    X31(2, done.lParam);
    platform::DispatchPendingMessages();
    window.passBufferDone = true;
    ASSERT_EQ(Received(PKN_RELEASED).size(), 1u);
    EXPECT_EQ(Received(PKN_RELEASED)[0].wParam, first);
    EXPECT_EQ(Received(PKN_RELEASED)[0].lParam, 8);
    EXPECT_TRUE(Received(PKN_RECFULL).empty());
    FeedAt(30, {0x90, 60, 0});
    // The count is for the block now being filled, not for the whole recording.
    EXPECT_EQ(X37(-1), 4u);
    EXPECT_TRUE(X36(third, -1, 0));
    EXPECT_EQ(Stop(), 8);
    EXPECT_EQ(Contents(first, 8), (Bytes{10, 0x90, 0x3C, 0x64, 10, 0xB0, 7, 100}));
    // The delta runs on across the change of blocks: 30 - 20 = 10. With the four bytes of the
    // end-of-track this block holds the 8 that Stop returned.
    EXPECT_EQ(Contents(second, 8), (Bytes{10, 0x90, 60, 0, 0, 0xFF, 0x2F, 0}));
    EXPECT_TRUE(X16());
}

TEST_F(PulsarkRecording, AnEndOfTrackThatDoesNotFitIsLeftOut) {
    // The note takes four bytes and leaves two, while the end-of-track needs four with its delta.
    // Half of it must not be written.
    platform::MemHandle record = Block(6);
    ASSERT_TRUE(X19(record, -1));
    ASSERT_TRUE(X45());
    FeedAt(10, kOn);
    EXPECT_EQ(Stop(), 4);
    EXPECT_EQ(Contents(record, 6), (Bytes{10, 0x90, 0x3C, 0x64, 0, 0}));
}

TEST_F(PulsarkRecording, ALongSystemExclusiveIsWrittenInInputBufferPieces) {
    ASSERT_TRUE(X22(PKO_RECORD_SYSEX_ON, 0));
    platform::MemHandle record = Block(8000);
    ASSERT_TRUE(X19(record, -1));
    ASSERT_TRUE(X45());
    const Bytes dump = Dump(6000, 3);
    FeedAt(10, dump);
    // Lengths are written seven bits a byte, high part first, with 0x80 on all but the last: 4095
    // is 31 * 128 + 127, hence 0x9F 0x7F. The remaining 1904 is 14 * 128 + 112, hence 0x8E 0x70.
    // The second piece starts with 0xF7 and a delta of 0 to mark it as a continuation.
    Bytes expected = {10, 0xF0, 0x9F, 0x7F}; // 4095 bytes follow the F0
    expected.insert(expected.end(), dump.begin() + 1, dump.begin() + 4096);
    expected.insert(expected.end(), {0, 0xF7, 0x8E, 0x70}); // the other 1904, with their F7
    expected.insert(expected.end(), dump.begin() + 4096, dump.end());
    expected.insert(expected.end(), {0, 0xFF, 0x2F, 0});
    ASSERT_EQ(Stop(), long(expected.size()));
    EXPECT_EQ(Contents(record, expected.size()), expected);
    EXPECT_TRUE(X16());
    EXPECT_TRUE(X10());
    // Input buffers are counted after ownership has ended, when none may be left with the driver.
    EXPECT_EQ(pulsark::InputBuffersWithDriver(), 0u) << "every input buffer freed";
}

TEST_F(PulsarkRecording, WithoutAWindowTheLibraryRecyclesAndFreesInputBuffersItself) {
    ASSERT_TRUE(X10());
    ASSERT_TRUE(X40(0));
    ASSERT_TRUE(X22(PKO_RUN_AT_ONCE, 0));
    ASSERT_TRUE(X22(PKO_RECORD_SYSEX_ON, 0));
    // Five buffers of 64 hold 320 bytes, so the dump of 600 gets through only if filled buffers
    // are returned to the driver during the run.
    ASSERT_TRUE(X22(PKO_INPUT_BUFFER_SIZE, 64));
    platform::MemHandle record = Block(1024);
    ASSERT_TRUE(X19(record, -1));
    ASSERT_TRUE(X45());
    const Bytes dump = Dump(600, 9); // ten buffers' worth through five buffers
    FeedAt(10, dump);
    // Stop() cannot be used here, because it looks for a notification and there is no window to
    // receive one.
    ASSERT_TRUE(X27());
    RunTo(20);
    EXPECT_EQ(pulsark::InputBuffersWithDriver(), 0u);
    // F0 and 63 bytes, eight F7 pieces of 64, one of 24, each with delta and length; the end.
    EXPECT_EQ(X37(-1), 66u + 8u * 67u + 27u + 4u);
    EXPECT_TRUE(X10()) << "without a window the run ends when ownership does";
}

TEST_F(PulsarkRecording, MessagesSentWithX28GoToTheirOwnBuffer) {
    platform::MemHandle sent = Block(64);
    // Id -2 selects the buffer for messages the program sends itself. Its completion is reported
    // under 0xFFFE, which is why Stop gets kSentId below.
    ASSERT_TRUE(X19(sent, -2));
    ASSERT_TRUE(X45());
    RunTo(100);
    ASSERT_TRUE(X28(0x90, 60, 100));
    RunTo(250);
    ASSERT_TRUE(X28(0x80, 60, 0));
    const Bytes expected = Track({{100, kOn}, {150, {0x80, 60, 0}}, {0, kEnd}});
    ASSERT_EQ(Stop(kSentId), long(expected.size()));
    EXPECT_EQ(Contents(sent, expected.size()), expected);
    // The program's own messages are recorded without being reported as input.
    EXPECT_TRUE(Received(PKN_RECORDED).empty());
}

TEST_F(PulsarkRecording, SetUpChecks) {
    platform::MemHandle a = Block(16), b = Block(16);
    EXPECT_FALSE(X19(a, 3));
    EXPECT_EQ(X13(nullptr, 0), PKE_INVALID);
    ASSERT_TRUE(X19(a, -1));
    EXPECT_FALSE(X19(b, -1));
    EXPECT_EQ(X13(nullptr, 0), PKE_RECORD_SET);
    EXPECT_EQ(X37(-1), 0u);
    // X37 returns 0 both for an empty buffer and for a wrong id; the error code tells them apart.
    EXPECT_EQ(X37(5), 0u);
    EXPECT_EQ(X13(nullptr, 0), PKE_INVALID);
    ASSERT_TRUE(X16());
    ASSERT_TRUE(X10());
    X34();
    // This configuration has no input, so -1 is refused. Buffer -2 takes what the program sends
    // and works without one.
    ASSERT_TRUE(X04(LoopbackConfig({1}).c_str()));
    ASSERT_TRUE(X40(window.id()));
    EXPECT_FALSE(X19(a, -1)) << "no input device";
    EXPECT_EQ(X13(nullptr, 0), PKE_NOT_CONFIGURED);
    EXPECT_TRUE(X19(a, -2));
}

// --- Thru, system messages, external Start and clock -----------------------------------------

TEST_F(PulsarkRecording, ThruEchoesUnchangedWhileATrackPlaysWithAChannelOverride) {
    ASSERT_TRUE(X22(PKO_THRU_ON, 0));
    ASSERT_TRUE(X22(PKO_THRU_PORT, 1));
    const Bytes song = Track({{0, kOn}, {960, {0x90, 0x3C, 0}}, {0, kEnd}});
    ASSERT_TRUE(X41(Block(song.size(), song), uint32_t(song.size()), 0));
    // The override turns the song's 0x90 into 0x95 on port 0. The note coming through thru must
    // keep its 0x91, although the same engine sends both.
    ASSERT_TRUE(X38(PKT_CHANNEL, 0, 5));
    platform::MemHandle record = Block(64);
    ASSERT_TRUE(X19(record, -1));
    ASSERT_TRUE(X45());
    FeedAt(100, {0x91, 0x40, 0x64, 0xFE});
    RunTo(200);
    EXPECT_EQ(Output(0),
              (std::vector<std::pair<uint32_t, Bytes>>{{0, {0xFA}}, {0, {0x95, 60, 100}}}));
    EXPECT_EQ(Output(1),
              (std::vector<std::pair<uint32_t, Bytes>>{{100, {0x91, 0x40, 0x64}}, {100, {0xFE}}}))
        << "sent at once: the running engine is woken for it";
    Stop();
    ASSERT_TRUE(X16());
    // The echoed note-on was not followed by a note-off, so X16 has to send one, as velocity 0 on
    // the same channel and port. Without it the note would go on sounding.
    EXPECT_EQ(Output(1), (std::vector<std::pair<uint32_t, Bytes>>{{Now(), {0x91, 0x40, 0}}}))
        << "the note still sounding through thru is ended at release";
    ASSERT_TRUE(X22(PKO_THRU_OFF, 0));
    loopback::Feed(0, kOn);
    EXPECT_TRUE(Output(1).empty());
}

TEST_F(PulsarkRecording, SystemMessagesReportedUnderTheRealTimeMask) {
    // A set bit suppresses a message. 0xFEFF leaves bit 8 clear, which belongs to 0xF8, so one of
    // the three messages fed is reported. No run is needed for this.
    ASSERT_TRUE(X22(PKO_REALTIME_MASK, 0xFEFF)); // Timing Clock only
    loopback::Feed(0, {0xF8, 0xFE, 0xFA});
    platform::DispatchPendingMessages();
    auto system = Received(PKN_SYSTEM);
    ASSERT_EQ(system.size(), 1u);
    EXPECT_EQ(system[0].lParam, 0xF8);
}

class PulsarkExternalClock : public PulsarkRecording {
protected:
    void SetUp() override {
        // The base setup chooses to run without waiting, so the options for an external start must
        // be set after it.
        PulsarkRecording::SetUp();
        ASSERT_TRUE(X22(PKO_WAIT_START, 0));       // wait for Start
        ASSERT_TRUE(X22(PKO_TEMPO_MIDI_CLOCK, 0)); // follow the clock
        // A 6/8 bar: eighth-note beats, yet still 24 clocks to the quarter.
        song = Track({{0, {0xFF, 0x58, 0x04, 0x06, 0x03, 0x18, 0x08}},
                      {0, kOn},
                      {480, {0x90, 0x3C, 0}},
                      {480, {0x90, 0x3E, 0x64}},
                      {480, {0x90, 0x3E, 0}},
                      {0, kEnd}});
        ASSERT_TRUE(X41(Block(song.size(), song), uint32_t(song.size()), 0));
    }
    // Start at 100 ms, then a clock every 20 ms (125 beats a minute) up to `until`.
    void Clocks(uint32_t from, uint32_t until) {
        // `until` is included. 24 clocks of 20 ms are 480 ms for 480 ticks, so one clock moves the
        // song by 20 ticks.
        for (uint32_t t = from; t <= until; t += 20)
            FeedAt(t, {0xF8});
    }
    Bytes song;
};

TEST_F(PulsarkExternalClock, StartThenClocksDriveTheSongAndTheRecording) {
    platform::MemHandle record = Block(64);
    ASSERT_TRUE(X19(record, -1));
    ASSERT_TRUE(X45());
    FeedAt(50, {0x90, 0x40, 0x64}); // before the Start: at the start position
    FeedAt(100, {0xFA});
    // The first clock after the Start marks tick 0 and does not advance the song. The twelfth, at
    // 340, is therefore tick 220, and the note fed at 350 lands on 230. The 25th, at 600, is tick
    // 480, where the song's first note ends.
    Clocks(120, 340);
    FeedAt(350, {0x90, 0x40, 0}); // half a clock after the twelfth
    Clocks(360, 1200);
    std::vector<std::pair<uint32_t, Bytes>> notes;
    // Keeps note messages on any channel, with velocity 0 as well, and drops the Start that was
    // sent along.
    for (auto& [ms, bytes] : Output(0))
        if ((bytes[0] & 0xF0) == 0x90)
            notes.push_back({ms, bytes});
    EXPECT_EQ(notes, (std::vector<std::pair<uint32_t, Bytes>>{
                         {100, kOn}, {600, {0x90, 0x3C, 0}}, {1080, {0x90, 0x3E, 0x64}}}))
        << "a quarter is 24 clocks, also in 6/8";
    std::vector<intptr_t> beats;
    for (const Posted& p : Received(PKN_BEAT))
        beats.push_back(p.lParam);
    ASSERT_GE(beats.size(), 3u);
    EXPECT_EQ(std::vector<intptr_t>(beats.begin(), beats.begin() + 3),
              (std::vector<intptr_t>{0, 0, 480}))
        << "Waiting..., then a beat every 24 clocks";
    Stop();
    // The note fed at 50 came before the Start and gets delta 0. The second one relies on running
    // status.
    const Bytes expected = Track({{0, {0x90, 0x40, 0x64}}, {230, {0x40, 0}}, {0, kEnd}});
    EXPECT_EQ(Contents(record, expected.size()), expected);
}

TEST_F(PulsarkExternalClock, AClockThatComesLateNeverMovesTheRecordingBack) {
    platform::MemHandle record = Block(64);
    ASSERT_TRUE(X19(record, -1));
    ASSERT_TRUE(X45());
    FeedAt(100, {0xFA});
    Clocks(120, 200);                // position 80 at 200 ms
    FeedAt(250, {0x90, 0x40, 0x64}); // 50 ms on at the clocks' tempo: tick 130
    FeedAt(260, {0xF8});             // late: the position is only 100, and the tempo slower
    // The last 20 ticks took 60 ms, so 5 ms more are worth 1.67 ticks, cut to 1. At 290, 30 ms are
    // worth 10. After the next clock, 40 ms later, the position is 120, and 10 ms add 5.
    FeedAt(265, {0x90, 0x41, 0x64}); // 101
    FeedAt(290, {0x90, 0x42, 0x64}); // 110
    FeedAt(300, {0xF8});
    FeedAt(310, {0x90, 0x43, 0x64}); // 125: each stays at 130, none later than the clocks say
    Stop();
    // A delta cannot be negative, so notes that compute to a tick before 130 are written with
    // delta 0. The order of arrival is kept.
    const Bytes expected = Track({{130, {0x90, 0x40, 0x64}},
                                  {0, {0x41, 0x64}},
                                  {0, {0x42, 0x64}},
                                  {0, {0x43, 0x64}},
                                  {0, kEnd}});
    EXPECT_EQ(Contents(record, expected.size()), expected);
}

TEST_F(PulsarkExternalClock, TwoClocksInOneMillisecondKeepTheTempo) {
    ASSERT_TRUE(X45());
    FeedAt(100, {0xFA});
    Clocks(120, 200);
    // The two clocks are 0 ms apart, and a tempo taken from that gap alone would be 0. The tempo
    // must stay at 24 * 20000 = 480000 microseconds.
    FeedAt(220, {0xF8, 0xF8});
    EXPECT_EQ(pulsark::State().engineState.usPerQuarter, 480000u);
    Clocks(240, 300);
    EXPECT_EQ(pulsark::State().engineState.usPerQuarter, 480000u);
}

TEST_F(PulsarkRecording, AfterAnExternalStartOnTheInternalClockTheSongStartsAtTheStart) {
    // PKO_TEMPO_MIDI_CLOCK is not set, so the Start opens the run and the internal clock drives it
    // from there. The note at 300 lies 200 ticks after the Start at 100.
    ASSERT_TRUE(X22(PKO_WAIT_START, 0));
    platform::MemHandle record = Block(64);
    ASSERT_TRUE(X19(record, -1));
    ASSERT_TRUE(X45());
    FeedAt(100, {0xFA});
    FeedAt(300, kOn);
    Stop();
    const Bytes expected = Track({{200, kOn}, {0, kEnd}});
    EXPECT_EQ(Contents(record, expected.size()), expected);
}

// --- UART capture and System Exclusive transfer ----------------------------------------------

TEST_F(PulsarkRecording, UartCapturesADumpLongerThanOneBufferWithSensingAround) {
    // At 256 bytes a buffer the dump needs four of them, so the pieces have to be joined without a
    // gap or a repeat.
    ASSERT_TRUE(X22(PKO_INPUT_BUFFER_SIZE, 256));
    platform::MemHandle capture = Block(2000);
    ASSERT_TRUE(X44(capture));
    const Bytes dump = Dump(1000, 1);
    Bytes wire = {0xFE};
    wire.insert(wire.end(), dump.begin(), dump.end());
    wire.insert(wire.end(), {0xFE, 0xC3, 5});
    loopback::Feed(0, wire);
    // UART capture counts under id 0. It stores the bytes as they came, without deltas or lengths,
    // so sensing and the program change are part of the 1004.
    EXPECT_EQ(X37(0), wire.size());
    EXPECT_EQ(Contents(capture, wire.size()), wire);
    EXPECT_TRUE(X25());
    platform::DispatchPendingMessages(); // the buffers come back to be freed
    EXPECT_EQ(pulsark::InputBuffersWithDriver(), 0u);
}

TEST_F(PulsarkRecording, UartDumpLargerThanAllBuffersArrivesWhileTheProgramHandsThemBack) {
    ASSERT_TRUE(X22(PKO_INPUT_BUFFER_SIZE, 256));
    platform::MemHandle capture = Block(8000);
    ASSERT_TRUE(X44(capture));
    const Bytes dump = Dump(6000, 2); // 24 buffers' worth
    std::atomic<bool> fed{false};
    // The feed runs on a thread of its own because buffers come back while this thread dispatches.
    // Fed from here, nothing would return them in the meantime, and five buffers hold just 1280 of
    // the 6000 bytes.
    std::thread wire([&] {
        loopback::Feed(0, dump);
        fed = true;
    });
    while (!fed)
        platform::DispatchPendingMessages();
    wire.join();
    // The last buffers may have been filled after the loop's final round, so their notifications
    // are handled before the result is read.
    platform::DispatchPendingMessages();
    EXPECT_EQ(X37(0), dump.size());
    EXPECT_EQ(Contents(capture, dump.size()), dump);
    EXPECT_EQ(X13(nullptr, 0), PKE_NONE);
    EXPECT_TRUE(X25());
}

TEST_F(PulsarkRecording, BytesLostForWantOfBuffersAreReported) {
    ASSERT_TRUE(X22(PKO_INPUT_BUFFER_SIZE, 256));
    platform::MemHandle capture = Block(8000);
    window.passBufferDone = false; // a program that never hands buffers back
    ASSERT_TRUE(X44(capture));
    loopback::Feed(0, Dump(2000, 4));
    // Five buffers take 1280 of the 2000 bytes. The other 720 have nowhere to go, and the capture
    // keeps what came before them.
    EXPECT_EQ(X37(0), 5u * 256u);
    EXPECT_EQ(X13(nullptr, 0), PKE_SYSEX_LONG);
    // Set back before X25, so the window hands over the buffers that the end of the capture
    // returns.
    window.passBufferDone = true;
    EXPECT_TRUE(X25());
}

TEST_F(PulsarkRecording, UartCaptureStopsAtTheEndOfTheBlock) {
    platform::MemHandle capture = Block(64);
    ASSERT_TRUE(X44(capture));
    const Bytes dump = Dump(100, 5);
    loopback::Feed(0, dump);
    // 36 bytes of the dump are left out, and the count stops at the size of the block, not at the
    // number of bytes received.
    EXPECT_EQ(X37(0), 64u);
    EXPECT_EQ(Contents(capture, 64), Bytes(dump.begin(), dump.begin() + 64));
    EXPECT_TRUE(X25());
}

TEST_F(PulsarkRecording, ADumpSentWithX42ArrivesWholeOnTheOtherSide) {
    // Connects output 0 to input 0, so what X42 sends comes back as input and both directions are
    // tested in one run.
    loopback::Wire(0, 0, true);
    // Larger than the dump, so bytes added or repeated on the way would show in the count.
    platform::MemHandle capture = Block(12000);
    ASSERT_TRUE(X44(capture));
    const Bytes dump = Dump(10000, 6);
    ASSERT_EQ(X42(dump.data(), uint32_t(dump.size())), 1) << X13(nullptr, 0);
    loopback::Feed(0, {}); // what the wire carried has arrived
    platform::DispatchPendingMessages();
    EXPECT_EQ(X37(0), dump.size());
    EXPECT_EQ(Contents(capture, dump.size()), dump);
    EXPECT_TRUE(X25());
}

} // namespace
