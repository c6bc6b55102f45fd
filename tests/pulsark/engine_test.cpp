// The playback engine on the manual clock: small songs handed in as tracks, played into the
// loopback outputs, and the exact (millisecond, port, bytes) sequence and notifications compared.
#include "test_support.h"

#include "platform/memory.h"
#include "platform/mmsystem.h"
#include "platform/mmtimer.h"
#include "pulsark/library_state.h"
#include "pulsark/playback.h"

#include <cstdlib>
#include <cstring>
#include <ostream>

using namespace pulsark_test;
namespace loopback = platform::loopback;

namespace {

// The built-in synthesiser renders here instead of playing to a sound server.
const bool quietSynth = setenv("QVBX_SYNTH_AUDIO", "none", 1) == 0;

struct Sent {
    uint32_t ms;
    unsigned port;
    Bytes bytes;
    bool operator==(const Sent&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so a failed comparison shows port, time and
// hex bytes instead of raw memory. It has to stay in the same namespace as Sent.
void PrintTo(const Sent& s, std::ostream* os) {
    *os << "{" << s.ms << ", " << s.port << ",";
    for (uint8_t b : s.bytes) {
        // Four characters hold the space, two hex digits and the terminating zero.
        char hex[4];
        std::snprintf(hex, sizeof hex, " %02X", b);
        *os << hex;
    }
    *os << "}";
}

struct Note {
    uint32_t message;
    uintptr_t wParam;
    intptr_t lParam;
    bool operator==(const Note&) const = default;
};

void PrintTo(const Note& n, std::ostream* os) {
    *os << "{0x" << std::hex << n.message << ", " << std::dec << n.wParam << ", 0x" << std::hex
        << n.lParam << std::dec << "}";
}

// Holds the meta event without its delta time. Each use in a Track list supplies that separately,
// so {480, kEnd} also sets the length of a song whose last note ends earlier.
const Bytes kEnd = {0xFF, 0x2F, 0x00};

class PulsarkEngine : public LibraryTest {
protected:
    TestWindow window;
    // Owned by the fixture in the order Block() made them. blocks[0] is therefore the first track
    // handed in, which the streaming test relies on.
    std::vector<platform::MemHandle> blocks;
    uint32_t base = 0; // manual time at which the test started
    // When false, Output() drops every lone 0xF8, so expected lists need not name the 24 clocks of
    // each quarter note. Tests that count clocks set it before calling Output().
    bool keepClock = false;

    void SetUp() override { Begin(0); }

    // Starts on the manual clock at `engineTime` on the library's own clock.
    void Begin(uint32_t engineTime, const std::string& config = LoopbackConfig({1, 2})) {
        // The base SetUp runs here and not in the override, so a test that needs another start
        // time or configuration can go through the whole sequence by calling Begin itself.
        LibraryTest::SetUp();
        ResetLoadSettings();
        platform::UseManualClock(true, 0);
        // The library's clock differs from the platform's by an offset, measured here with the
        // manual clock at 0. Adding it to engineTime gives the platform time at which EngineNow()
        // reads engineTime. The unsigned arithmetic may wrap, and still gives the right base.
        uint32_t offset = platform::timeGetTime() - pulsark::EngineNow();
        base = engineTime + offset;
        platform::UseManualClock(true, base);
        ASSERT_TRUE(X04(config.c_str()));
        // Comes after X04, so nothing recorded while the ports were opened can turn up in a test's
        // expected output.
        loopback::ResetAll();
        ASSERT_TRUE(X40(window.id()));
        ASSERT_TRUE(X22(PKO_RUN_AT_ONCE, 0)); // no waiting for an external start
        // 480 ticks a quarter, with the 500000 microseconds a quarter set next, make 480 ticks
        // last 500 ms. The times expected in the songs follow from this, for example 240 ticks =
        // 250 ms.
        ASSERT_TRUE(X21(480));
        ASSERT_TRUE(X43(500000));
    }

    void TearDown() override {
        LibraryTest::TearDown();
        ResetLoadSettings();
        platform::UseManualClock(false);
        // Freed after the base TearDown, because X41 and X36 are given the handles themselves and
        // a song may still be playing from them when a test ends early.
        for (platform::MemHandle b : blocks)
            platform::GlobalFree(b);
        loopback::ResetAll();
    }

    // Copies the bytes into a movable block, which must be locked to get an address and unlocked
    // again before the handle is passed on. The handle is recorded for TearDown, so callers must
    // not free it.
    platform::MemHandle Block(const Bytes& bytes) {
        platform::MemHandle h =
            platform::GlobalAlloc(platform::GMEM_MOVEABLE | platform::GMEM_SHARE, bytes.size());
        void* p = platform::GlobalLock(h);
        std::memcpy(p, bytes.data(), bytes.size());
        platform::GlobalUnlock(h);
        blocks.push_back(h);
        return h;
    }

    // Returns X41's result, nonzero when the track was accepted. Each call makes a new block, even
    // for equal bytes, and `id` is the number by which X30, X36 and X38 address the track later.
    int HandIn(const Bytes& bytes, uint16_t id) {
        return X41(Block(bytes), uint32_t(bytes.size()), id);
    }

    // Unsigned subtraction keeps this right when the platform clock wraps during a test: a base of
    // 0xFFFFFF00 and a clock of 0x10 give 0x110, or 272 ms.
    uint32_t Now() const { return platform::timeGetTime() - base; }

    // Advances the clock to `until` (ms after the start of the test), 1 ms at a time.
    void RunTo(uint32_t until, bool dispatch = true) {
        // Single steps let each wake-up happen at its own millisecond, which the exact times in
        // the expected lists need. With `dispatch` false the posted messages stay queued, as for a
        // program that is busy. A time already reached does nothing.
        while (Now() < until) {
            platform::AdvanceManualClock(1);
            if (dispatch)
                platform::DispatchPendingMessages();
        }
    }

    // What the outputs received, without Timing Clock unless kept.
    std::vector<Sent> Output() {
        std::vector<Sent> all;
        for (unsigned port = 0; port < 2; ++port)
            for (auto& r : loopback::Take(port))
                if (keepClock || r.bytes != Bytes{0xF8})
                    all.push_back({r.timeMs - base, port, r.bytes});
        // Port 0 is collected first and the sort is stable. Within one millisecond, port 0
        // therefore comes before port 1 and each port keeps its sending order, so expected lists
        // must be written that way.
        std::stable_sort(all.begin(), all.end(),
                         [](const Sent& a, const Sent& b) { return a.ms < b.ms; });
        return all;
    }

    // Picks the wanted messages in order of arrival and leaves window.received untouched, so a
    // loop can poll it repeatedly. Messages that were posted but not yet dispatched do not appear.
    std::vector<Note> Notes(std::initializer_list<uint32_t> wanted) {
        std::vector<Note> out;
        for (const Posted& p : window.received)
            for (uint32_t w : wanted)
                if (p.message == w)
                    out.push_back({p.message, p.wParam, p.lParam});
        return out;
    }
};

// --- Songs and their exact output -------------------------------------------------------------

struct SongCase {
    const char* label;
    // The position in this list is also the track id passed to X41.
    std::vector<Bytes> tracks;
    // Applied after Begin, so they can override what it set. PKO_START_POSITION counts quarters: 2
    // means tick 960. PKO_SPEED is in thousandths: 2000 brings a note-off at tick 480 forward from
    // 500 ms to 250 ms.
    std::vector<std::pair<uint16_t, uint16_t>> options; // X22 before the tracks
    // In ticks. 1920 ticks are four quarters, so the song itself, with its 0xFA, begins at 2000 ms
    // and the expected times of its notes move by that much.
    uint32_t countIn = 0;
    // Zero gives no clicks. With 2, the first beat of a bar sounds key 36 and the others key 56.
    // In six eight a beat is 240 ticks, so clicks come every 250 ms and key 36 returns at 1500 ms.
    uint16_t metronome = 0;
    // Measured from X45 and including any count-in. It has to lie beyond the last expected event,
    // otherwise late output would go unnoticed.
    uint32_t runMs;
    std::vector<Sent> expected;
    int error = -1; // the code X13 reads after the run, -1 = not looked at
};
// CTest lists a case by this, not by its bytes.
void PrintTo(const SongCase& c, std::ostream* os) {
    *os << c.label;
}

class PulsarkEngineSongs : public PulsarkEngine, public ::testing::WithParamInterface<SongCase> {
    // Left empty because the test body calls Begin itself. Otherwise the library would be set up
    // twice for each case.
    void SetUp() override {}
};

TEST_P(PulsarkEngineSongs, PlaysExactly) {
    const SongCase& c = GetParam();
    Begin(0);
    for (auto [code, value] : c.options)
        ASSERT_TRUE(X22(code, value)) << code;
    ASSERT_TRUE(X23(c.countIn, c.metronome, 0, 0));
    // Tracks go in after the options, because events at or before the start position are chased
    // during hand-in and the start position must be known by then.
    for (size_t i = 0; i < c.tracks.size(); ++i)
        ASSERT_TRUE(HandIn(c.tracks[i], uint16_t(i)));
    ASSERT_TRUE(X45());
    RunTo(c.runMs);
    EXPECT_EQ(Output(), c.expected);
    // X13 is read after the run, so it shows an error raised during hand-in or playing that did
    // not stop the other tracks.
    if (c.error >= 0) {
        EXPECT_EQ(X13(nullptr, 0), c.error);
    }
}

// The note-off is a note-on with velocity 0. It shares the status byte 0x90, which lets the
// running status case send just {0x3C, 0x00} and still expect kNoteOff.
const Bytes kNoteOn = {0x90, 0x3C, 0x64}, kNoteOff = {0x90, 0x3C, 0x00};

// In the first song the tempo 0x03D090 is 250000 microseconds, so the last 480 ticks take 250 ms
// and end at 1250. In the chase song controller 7 was set to 100 and then 90 before tick 960: just
// the 90 is sent, the earlier note is left out, and 0xFB takes the place of 0xFA. The note at tick
// 960 itself plays normally.
INSTANTIATE_TEST_SUITE_P(
    Songs, PulsarkEngineSongs,
    ::testing::Values(
        SongCase{"tempo doubles mid song",
                 {Track({{0, {0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}},
                         {0, kNoteOn},
                         {480, kNoteOff},
                         {480, {0xFF, 0x51, 0x03, 0x03, 0xD0, 0x90}},
                         {0, {0x90, 0x3E, 0x64}},
                         {480, {0x90, 0x3E, 0x00}},
                         {0, kEnd}})},
                 {},
                 0,
                 0,
                 1300,
                 {{0, 0, {0xFA}},
                  {0, 0, kNoteOn},
                  {500, 0, kNoteOff},
                  {1000, 0, {0x90, 0x3E, 0x64}},
                  {1250, 0, {0x90, 0x3E, 0x00}},
                  {1250, 0, {0xFC}}}},
        SongCase{"six eight bar with accents",
                 {Track({{0, {0xFF, 0x58, 0x04, 0x06, 0x03, 0x18, 0x08}}, {1440, kEnd}})},
                 {},
                 0,
                 2,
                 1600,
                 {{0, 0, {0xFA}},
                  {0, 0, {0x99, 36, 64}},
                  {41, 0, {0x99, 36, 0}},
                  {250, 0, {0x99, 56, 64}},
                  {291, 0, {0x99, 56, 0}},
                  {500, 0, {0x99, 56, 64}},
                  {541, 0, {0x99, 56, 0}},
                  {750, 0, {0x99, 56, 64}},
                  {791, 0, {0x99, 56, 0}},
                  {1000, 0, {0x99, 56, 64}},
                  {1041, 0, {0x99, 56, 0}},
                  {1250, 0, {0x99, 56, 64}},
                  {1291, 0, {0x99, 56, 0}},
                  {1500, 0, {0x99, 36, 64}},
                  {1500, 0, {0xFC}}}},
        SongCase{"count in of one bar",
                 {Track({{0, kNoteOn}, {480, kNoteOff}, {480, kEnd}})},
                 {},
                 1920,
                 2,
                 3100,
                 {{0, 0, {0x99, 36, 64}},
                  {41, 0, {0x99, 36, 0}},
                  {500, 0, {0x99, 56, 64}},
                  {541, 0, {0x99, 56, 0}},
                  {1000, 0, {0x99, 56, 64}},
                  {1041, 0, {0x99, 56, 0}},
                  {1500, 0, {0x99, 56, 64}},
                  {1541, 0, {0x99, 56, 0}},
                  {2000, 0, {0xFA}},
                  {2000, 0, {0x99, 36, 64}},
                  {2000, 0, kNoteOn},
                  {2041, 0, {0x99, 36, 0}},
                  {2500, 0, {0x99, 56, 64}},
                  {2500, 0, kNoteOff},
                  {2541, 0, {0x99, 56, 0}},
                  {3000, 0, {0x99, 56, 64}},
                  {3000, 0, {0xFC}}}},
        SongCase{"chase to quarter two",
                 {Track({{0, {0xB0, 7, 100}},
                         {0, kNoteOn},
                         {240, {0xC0, 5}},
                         {240, {0xB0, 7, 90}},
                         {0, kNoteOff},
                         {120, {0xE0, 0, 0x40}},
                         {360, {0xB0, 10, 32}},
                         {0, {0x90, 0x40, 0x64}},
                         {480, {0x90, 0x40, 0x00}},
                         {0, kEnd}})},
                 {{PKO_START_POSITION, 2}},
                 0,
                 0,
                 600,
                 {{0, 0, {0xB0, 7, 90}},
                  {0, 0, {0xC0, 5}},
                  {0, 0, {0xE0, 0, 0x40}},
                  {0, 0, {0xB0, 10, 32}},
                  {0, 0, {0xFB}},
                  {0, 0, {0x90, 0x40, 0x64}},
                  {500, 0, {0x90, 0x40, 0x00}},
                  {500, 0, {0xFC}}}},
        SongCase{"two tracks two ports with running status and a port event",
                 {Track({{0, kNoteOn}, {480, {0x3C, 0x00}}, {0, kEnd}}),
                  Track({{0, {0xFF, 0x21, 0x01, 0x01}},
                         {240, {0x91, 0x40, 0x50}},
                         {240, {0x81, 0x40, 0x00}},
                         {0, kEnd}})},
                 {{PKO_NO_START_STOP, 0}},
                 0,
                 0,
                 600,
                 {{0, 0, kNoteOn},
                  {250, 1, {0x91, 0x40, 0x50}},
                  {500, 0, kNoteOff},
                  {500, 1, {0x81, 0x40, 0x00}}}},
        SongCase{"speed 2000",
                 {Track({{0, kNoteOn}, {480, kNoteOff}, {0, kEnd}})},
                 {{PKO_SPEED, 2000}},
                 0,
                 0,
                 400,
                 {{0, 0, {0xFA}}, {0, 0, kNoteOn}, {250, 0, kNoteOff}, {250, 0, {0xFC}}}},
        SongCase{"a track that starts with a data byte is ended, the others play",
                 {Track({{0, {0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}}, {480, kEnd}}),
                  Track({{0, {0x3C, 0x64}}, {0, kNoteOn}, {0, kEnd}}),
                  Track({{0, kNoteOn}, {240, kNoteOff}, {0, kEnd}})},
                 {{PKO_NO_START_STOP, 0}},
                 0,
                 0,
                 600,
                 {{0, 0, kNoteOn}, {250, 0, kNoteOff}},
                 18},
        SongCase{"lengths past the end of the track stop it there",
                 {Track({{0, kNoteOn}, {0, {0xFF, 0x01, 0x7F, 0x41}}}),
                  Track({{0, {0x91, 0x3C, 0x64}}, {0, {0xF0, 0x7F, 0x01, 0x02}}}),
                  Track({{0, {0x92, 0x3C, 0x64}}, {10, {0x3E}}}),
                  Track({{0, {0x93, 0x3C, 0x64}}, {0, {0xFF, 0x51, 0x83}}})},
                 {{PKO_NO_START_STOP, 0}},
                 0,
                 0,
                 100,
                 {{0, 0, kNoteOn},
                  {0, 0, {0x91, 0x3C, 0x64}},
                  {0, 0, {0x92, 0x3C, 0x64}},
                  {0, 0, {0x93, 0x3C, 0x64}}}},
        SongCase{"a tempo of zero is ignored",
                 {Track({{0, {0xFF, 0x51, 0x03, 0x00, 0x00, 0x00}},
                         {480, kNoteOn},
                         {0, {0xFF, 0x51, 0x03, 0x00, 0x00, 0x00}},
                         {480, kNoteOff},
                         {0, kEnd}})},
                 {{PKO_NO_START_STOP, 0}},
                 0,
                 0,
                 1100,
                 {{500, 0, kNoteOn}, {1000, 0, kNoteOff}}}),
    LabelName<SongCase>);

// The tempo-change song starting just before the library's clock wraps at 2^31 and 2^32 ms.
class PulsarkEngineLongUptime : public PulsarkEngine,
                                public ::testing::WithParamInterface<uint32_t> {
    // Left empty so that the test can call Begin with its parameter as the start time.
    void SetUp() override {}
};

TEST_P(PulsarkEngineLongUptime, ScheduleSurvivesTheClockWrapping) {
    Begin(GetParam());
    ASSERT_TRUE(X22(PKO_NO_START_STOP, 0));
    ASSERT_TRUE(HandIn(Track({{0, kNoteOn},
                              {480, kNoteOff},
                              {480, {0xFF, 0x51, 0x03, 0x03, 0xD0, 0x90}},
                              {0, {0x90, 0x3E, 0x64}},
                              {480, {0x90, 0x3E, 0x00}},
                              {0, kEnd}}),
                       0));
    ASSERT_TRUE(X45());
    RunTo(1300);
    EXPECT_EQ(Output(), (std::vector<Sent>{{0, 0, kNoteOn},
                                           {500, 0, kNoteOff},
                                           {1000, 0, {0x90, 0x3E, 0x64}},
                                           {1250, 0, {0x90, 0x3E, 0x00}}}));
    // A single stop notification shows that the song also reached its end after the wrap, and did
    // not merely send the right notes.
    EXPECT_EQ(Notes({PKN_STOPPED}).size(), 1u);
}

// Starting 700 ms before the limit puts the wrap between the note-off at 500 ms and the tempo
// change at 1000 ms, so events are due on both sides of it.
INSTANTIATE_TEST_SUITE_P(Wraps, PulsarkEngineLongUptime,
                         ::testing::Values(0x7FFFFFFFu - 700, 0xFFFFFFFFu - 700));

// --- Notifications, mute, stop and release ----------------------------------------------------

TEST_F(PulsarkEngine, NotificationsInOrder) {
    ASSERT_TRUE(HandIn(Track({{0, {0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}},
                              {0, kNoteOn},
                              {480, kNoteOff},
                              {480, {0xFF, 0x51, 0x03, 0x03, 0xD0, 0x90}},
                              {0, {0x90, 0x3E, 0x64}},
                              {480, {0x90, 0x3E, 0x00}},
                              {0, kEnd}}),
                       0));
    ASSERT_TRUE(X45());
    RunTo(1300);
    // PKN_PLAYED packs the message into lParam with the status byte highest: 90 3C 64 becomes
    // 0x903C64. A tempo is 0x51 followed by beats a minute in 16 bits, so 120 gives 0x510078 and
    // 240 gives 0x5100F0. PKN_BEAT carries the position in ticks, 480 apart.
    EXPECT_EQ(Notes({PKN_STOPPED, PKN_BEAT, PKN_TEMPO, PKN_PLAYED}),
              (std::vector<Note>{{PKN_PLAYED, 0, 0x510078}, // chased at hand-in
                                 {PKN_TEMPO, 0, 120},
                                 {PKN_BEAT, 0, 0},
                                 {PKN_PLAYED, 1, 0x903C64},
                                 {PKN_BEAT, 0, 480},
                                 {PKN_PLAYED, 1, 0x903C00},
                                 {PKN_BEAT, 0, 960},
                                 {PKN_PLAYED, 2, 0x5100F0},
                                 {PKN_TEMPO, 0, 240},
                                 {PKN_PLAYED, 3, 0x903E64},
                                 {PKN_BEAT, 0, 1440},
                                 {PKN_PLAYED, 3, 0x903E00},
                                 {PKN_STOPPED, 1, 1440}}));
    EXPECT_FALSE(pulsark::Running());
}

TEST_F(PulsarkEngine, UnplayableTempoMapEventsChangeNothing) {
    // The second signature byte is a power of two, so 7 means 128ths. One microsecond a quarter
    // would be 60000000 beats a minute, far beyond 16 bits. Cut to 16 bits it would read 0x8700,
    // where 0xFFFF is expected.
    ASSERT_TRUE(HandIn(Track({{0, {0xFF, 0x58, 0x04, 0x00, 0x02, 0x18, 0x08}}, // no beats
                              {0, {0xFF, 0x58, 0x04, 0x03, 0x07, 0x18, 0x08}}, // 128ths
                              {0, {0xFF, 0x51, 0x03, 0x00, 0x00, 0x01}},       // 1 us a quarter
                              {0, kEnd}}),
                       0));
    ASSERT_TRUE(X45());
    RunTo(10);
    // Neither signature is reported; the tempo saturates instead of wrapping.
    EXPECT_EQ(Notes({PKN_PLAYED, PKN_TEMPO}),
              (std::vector<Note>{{PKN_PLAYED, 2, 0x51FFFF}, {PKN_TEMPO, 0, 0xFFFF}}));
    // The engine's state is shared with its timer, so it is read under its lock. The checks in
    // between use EXPECT, because a failing ASSERT would return from the test with the lock still
    // held.
    pulsark::State().engine.lock();
    EXPECT_EQ(pulsark::State().engineState.beatsPerBar, 4);
    EXPECT_EQ(pulsark::State().engineState.clocksPerBeat, 24);
    pulsark::State().engine.unlock();
}

TEST_F(PulsarkEngine, ShortestQuarterNoteBoundsTimingClock) {
    keepClock = true;
    // 1 us a quarter, and a song that goes on long after.
    ASSERT_TRUE(HandIn(
        Track({{0, {0xFF, 0x51, 0x03, 0x00, 0x00, 0x01}}, {0x0FFFFFFF, kNoteOn}, {0, kEnd}}), 0));
    ASSERT_TRUE(X45());
    RunTo(10);
    // The quarter note is never shorter than 916 us: 24 clocks each, not 24 a microsecond.
    size_t clocks = 0;
    for (const Sent& s : Output())
        clocks += s.bytes == Bytes{0xF8} ? 1 : 0;
    // In whole numbers the bounds are 235 and 286 clocks. The lower one allows for the last
    // millisecond not being served yet, the upper one for one extra quarter of 24 clocks.
    EXPECT_GE(clocks, 24u * 9000 / 916);
    EXPECT_LE(clocks, 24u * 10000 / 916 + 24);
}

TEST_F(PulsarkEngine, MuteWhileANoteSoundsEndsItAndSilencesTheRest) {
    ASSERT_TRUE(X22(PKO_NO_START_STOP, 0));
    ASSERT_TRUE(HandIn(Track({{0, kNoteOn},
                              {480, {0x90, 0x3E, 0x64}},
                              {480, kNoteOff},
                              {0, {0x90, 0x3E, 0x00}},
                              {0, kEnd}}),
                       7));
    ASSERT_TRUE(X45());
    RunTo(250);
    // At 250 ms the first note is half way through. Muting must send its note-off at once, as the
    // one in the track at tick 960 will be silenced along with the second note.
    ASSERT_TRUE(X38(PKT_MASK, 7, PKM_CHANNEL));
    RunTo(1100);
    EXPECT_EQ(Output(), (std::vector<Sent>{{0, 0, kNoteOn}, {250, 0, kNoteOff}}));
}

TEST_F(PulsarkEngine, StopThenReleaseEndsHeldNotes) {
    ASSERT_TRUE(HandIn(Track({{0, kNoteOn}, {4000, kEnd}}), 2));
    ASSERT_TRUE(X45());
    RunTo(100);
    EXPECT_EQ(X30(2), 0);
    // Stopping sends 0xFC at 100 ms but leaves the held note sounding. Its note-off appears at 300
    // ms, when X16 releases the tracks.
    ASSERT_TRUE(X27());
    RunTo(300);
    EXPECT_FALSE(pulsark::Running());
    EXPECT_EQ(X30(2), 0xFFFF);
    EXPECT_EQ(X13(nullptr, 0), PKE_NOT_RUNNING);
    ASSERT_TRUE(X27()); // idle with tracks: answered at once
    ASSERT_TRUE(X16());
    EXPECT_EQ(
        Output(),
        (std::vector<Sent>{{0, 0, {0xFA}}, {0, 0, kNoteOn}, {100, 0, {0xFC}}, {300, 0, kNoteOff}}));
    // X27 and X16 were called after RunTo last dispatched, so what they posted must be delivered
    // before Notes() can see it.
    platform::DispatchPendingMessages();
    EXPECT_EQ(Notes({PKN_STOPPED}),
              (std::vector<Note>{{PKN_STOPPED, 1, 80}, {PKN_STOPPED, 5, 80}}));
    // After X16 there are no tracks left, so X27 is refused here, although it was accepted while
    // idle with a track loaded.
    EXPECT_EQ(X27(), 0);
    EXPECT_EQ(X13(nullptr, 0), PKE_NOT_RUNNING);
}

TEST_F(PulsarkEngine, PlayCountLoopsTheTrack) {
    ASSERT_TRUE(X22(PKO_NO_START_STOP, 0));
    ASSERT_TRUE(HandIn(Track({{0, kNoteOn}, {240, kNoteOff}, {240, kEnd}}), 3));
    // A play count of 0 is refused with PKE_INVALID and does not mean endless. The accepted count
    // of 3 repeats the 480-tick track every 500 ms, and one stop notification covers all three
    // passes.
    EXPECT_EQ(X38(PKT_PLAY_COUNT, 3, 0), 0);
    EXPECT_EQ(X13(nullptr, 0), PKE_INVALID);
    ASSERT_TRUE(X38(PKT_PLAY_COUNT, 3, 3));
    ASSERT_TRUE(X45());
    RunTo(1600);
    EXPECT_EQ(Output(), (std::vector<Sent>{{0, 0, kNoteOn},
                                           {250, 0, kNoteOff},
                                           {500, 0, kNoteOn},
                                           {750, 0, kNoteOff},
                                           {1000, 0, kNoteOn},
                                           {1250, 0, kNoteOff}}));
    EXPECT_EQ(Notes({PKN_STOPPED}).size(), 1u);
}

TEST_F(PulsarkEngine, StreamingContinuesInTheQueuedBlock) {
    ASSERT_TRUE(X22(PKO_NO_START_STOP, 0));
    ASSERT_TRUE(HandIn(Track({{0, kNoteOn}, {480, kNoteOff}, {0, kEnd}}), 4));
    ASSERT_TRUE(X38(PKT_PLAY_COUNT, 4, 2));
    ASSERT_TRUE(X45());
    platform::MemHandle next =
        Block(Track({{0, {0x90, 0x3E, 0x64}}, {480, {0x90, 0x3E, 0x00}}, {0, kEnd}}));
    platform::MemHandle first = blocks[0];
    RunTo(100);
    // Queues a block that never plays: the next call puts another in its place before the track
    // reaches its end. Both calls must succeed while the first block is still playing.
    EXPECT_EQ(X36(Block(Track({{0, kNoteOn}})), -3, 4), 1);
    ASSERT_TRUE(X36(next, -3, 4)); // replaces the one queued before
    EXPECT_EQ(X36(next, -3, 99), 0);
    EXPECT_EQ(X13(nullptr, 0), PKE_INVALID);
    // Messages are held back here, so the switch at 500 ms has happened but the program has not
    // yet handled PKN_RELEASED. Until it does, queueing another block fails with PKE_RECORD_SET.
    RunTo(500, false);
    // Switched, but the program has not handed the block back yet.
    EXPECT_EQ(X36(Block(Track({{0, kNoteOn}})), -3, 4), 0);
    EXPECT_EQ(X13(nullptr, 0), PKE_RECORD_SET);
    RunTo(1100);
    EXPECT_EQ(Output(), (std::vector<Sent>{{0, 0, kNoteOn},
                                           {500, 0, kNoteOff},
                                           {500, 0, {0x90, 0x3E, 0x64}},
                                           {1000, 0, {0x90, 0x3E, 0x00}}}));
    auto released = Notes({PKN_RELEASED});
    // One release is expected, for the block that was handed in first. Its handle comes in wParam,
    // which tells the program which block it has back.
    ASSERT_EQ(released.size(), 1u);
    EXPECT_EQ(released[0].wParam, uintptr_t(first));
    EXPECT_EQ(released[0].lParam, -1);
}

TEST_F(PulsarkEngine, SystemExclusiveInTracks) {
    ASSERT_TRUE(X22(PKO_NO_START_STOP, 0));
    ASSERT_TRUE(X22(PKO_SYSEX_BUFFER_SIZE, 16));
    // The length byte says 20, so 22 bytes in all are stored: 0xF0, the length and 20 data bytes.
    // Sent without the length byte it would be 21 bytes, more than the 16 allowed, so it is left
    // out and reported as PKE_SYSEX_LONG while the notes still play.
    Bytes longOne = {0xF0, 20};
    longOne.resize(22, 0x11);
    ASSERT_TRUE(HandIn(Track({{0, {0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7}},
                              {0, longOne},
                              {0, kNoteOn},
                              {480, kNoteOff},
                              {0, kEnd}}),
                       0));
    ASSERT_TRUE(X45());
    RunTo(600);
    // At the start position it is chased: sent when the track is handed in.
    EXPECT_EQ(Output(), (std::vector<Sent>{{0, 0, {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}},
                                           {0, 0, kNoteOn},
                                           {500, 0, kNoteOff}}));
    EXPECT_EQ(X13(nullptr, 0), PKE_SYSEX_LONG);
}

TEST_F(PulsarkEngine, NoTempoSetPlaysAtOneTwentyInsteadOfAllAtOnce) {
    // X10 discards the tempo set in Begin, so the window, options and timebase have to be given
    // again. Leaving out X43 makes the engine fall back on 120, where 480 ticks take 500 ms.
    ASSERT_TRUE(X10());
    ASSERT_TRUE(X40(window.id())); // no X43 after this
    ASSERT_TRUE(X22(PKO_NO_START_STOP, 0));
    ASSERT_TRUE(X21(480));
    ASSERT_TRUE(HandIn(Track({{480, kNoteOn}, {480, kNoteOff}, {0, kEnd}}), 0));
    ASSERT_TRUE(X45());
    RunTo(1100);
    EXPECT_EQ(Output(), (std::vector<Sent>{{500, 0, kNoteOn}, {1000, 0, kNoteOff}}));
}

TEST_F(PulsarkEngine, TrackChecks) {
    Bytes song = Track({{0, kNoteOn}, {0, kEnd}});
    platform::MemHandle block = Block(song);
    EXPECT_EQ(X41(block, uint32_t(song.size()) + 1, 0), 0); // past its block
    EXPECT_EQ(X13(nullptr, 0), PKE_INVALID);
    // One block serves all the tracks under ids 0 to 63, so the limit is on tracks and not on
    // blocks. Id 0 is still free, as the refused call above took no place.
    for (int i = 0; i < 64; ++i)
        ASSERT_TRUE(X41(block, uint32_t(song.size()), uint16_t(i)));
    EXPECT_EQ(X41(block, uint32_t(song.size()), 64), 0);
    EXPECT_EQ(X13(nullptr, 0), PKE_TRACKS);
    EXPECT_EQ(pulsark::MulDiv32(5, 6, 0), 0xFFFFFFFFu);
    // The product does not fit 32 bits although the quotient does, so it cannot be worked out in
    // uint32_t alone.
    EXPECT_EQ(pulsark::MulDiv32(0xFFFFFFFFu, 1000, 1000), 0xFFFFFFFFu);
}

TEST_F(PulsarkEngine, WaitsForAnExternalStartWithItsTempoLoaded) {
    // SetUp has already begun with outputs alone. The library is shut down again before Begin
    // opens it with an input, through which the start message arrives.
    X10();
    X34();
    Begin(0, LoopbackConfig({1, 2}, 1));
    ASSERT_TRUE(X22(PKO_WAIT_START, 0));
    ASSERT_TRUE(HandIn(Track({{0, kNoteOn}, {480, kNoteOff}, {0, kEnd}}), 0));
    ASSERT_TRUE(X45());
    RunTo(100);
    EXPECT_TRUE(Output().empty());
    loopback::Feed(0, {0xFA});
    RunTo(700);
    EXPECT_EQ(Output(),
              (std::vector<Sent>{
                  {100, 0, {0xFA}}, {100, 0, kNoteOn}, {600, 0, kNoteOff}, {600, 0, {0xFC}}}));
    // PKN_TEMPO is asked for as well, so the check on the first entry also proves that no tempo
    // was reported before the waiting beat.
    auto beats = Notes({PKN_BEAT, PKN_TEMPO});
    ASSERT_FALSE(beats.empty());
    EXPECT_EQ(beats[0], (Note{PKN_BEAT, 0, 0})); // "Waiting..."
}

// On the real timer, with the program changing tempo, speed and transpose while it plays: every
// note still arrives and the run ends by itself (ThreadSanitizer watches the sharing).
TEST_F(PulsarkEngine, RealTimerWithProgramCallsWhileRunning) {
    platform::UseManualClock(false);
    Bytes song;
    // Each part holds one note of 24 ticks, with 24 ticks of rest before every note but the first.
    // The whole song is 456 ticks, about 475 ms at 120 beats a minute and normal speed.
    for (int i = 0; i < 10; ++i) {
        Bytes part = Track(
            {{i == 0 ? 0u : 24u, {0x90, uint8_t(60 + i), 100}}, {24, {0x90, uint8_t(60 + i), 0}}});
        song.insert(song.end(), part.begin(), part.end());
    }
    song.insert(song.end(), {0, 0xFF, 0x2F, 0});
    ASSERT_TRUE(HandIn(song, 5));
    ASSERT_TRUE(X45());
    // The count limits the wait, so a run that never ends fails the check below instead of
    // hanging.
    for (int i = 0; i < 5000 && Notes({PKN_STOPPED}).empty(); ++i) {
        X30(5);
        X43(i % 2 ? 400000 : 500000);
        X22(PKO_SPEED, i % 3 ? 1000 : 1500);
        X38(PKT_TRANSPOSE, 5, uint32_t(i % 3));
        platform::WaitForMessage(1);
        platform::DispatchPendingMessages();
    }
    ASSERT_EQ(Notes({PKN_STOPPED}).size(), 1u);
    int ons = 0;
    // Keys are not compared, because the transpose calls shift them by 0 to 2 while the song
    // plays. Times are not compared either, as the real timer and the tempo changes make them
    // vary.
    for (const Sent& sent : Output())
        ons += sent.bytes.size() == 3 && sent.bytes[0] == 0x90 && sent.bytes[2] != 0;
    EXPECT_EQ(ons, 10);
    EXPECT_TRUE(X16());
}

// Tempo changes falling anywhere between two wake-ups of the engine, with notes on other tracks
// one tick after each change and MIDI clock going out: every message of the song arrives, each
// note-on before its note-off.
struct TempoSweepCase {
    uint16_t timebase;
    uint16_t minPeriod;
};
// CTest lists a case by this, not by its bytes.
void PrintTo(const TempoSweepCase& c, std::ostream* os) {
    *os << "timebase " << c.timebase << ", period " << c.minPeriod << " ms";
}

class PulsarkEngineTempoSweep : public PulsarkEngine,
                                public ::testing::WithParamInterface<TempoSweepCase> {};

TEST_P(PulsarkEngineTempoSweep, NoMessageIsLostAtATempoChange) {
    const auto [timebase, minPeriod] = GetParam();
    keepClock = true;
    ASSERT_TRUE(X22(PKO_MIN_PERIOD, minPeriod));
    ASSERT_TRUE(X21(timebase));
    // Tempos that put the change at ever different fractions of a millisecond.
    Bytes conductor;
    Bytes notes;
    uint32_t onCount = 0;
    uint32_t lastConductor = 0, lastNote = 0;
    for (uint32_t i = 0; i < 120; ++i) {
        // The i % 7 shifts the change off the grid by 0 to 6 ticks. Positions still increase,
        // since timebase / 4 is at least 24 here. If they did not, the unsigned deltas below would
        // wrap into huge ones.
        uint32_t at = i * (timebase / 4) + i % 7;
        // Gives 300000 to 699999 microseconds a quarter. For i = 1 it is 307919, stored as the
        // bytes 04 B2 CF.
        uint32_t us = 300000 + i * 7919 % 400000;
        Bytes tempo =
            Track({{at - lastConductor,
                    {0xFF, 0x51, 0x03, uint8_t(us >> 16), uint8_t(us >> 8), uint8_t(us)}}});
        conductor.insert(conductor.end(), tempo.begin(), tempo.end());
        lastConductor = at;
        uint8_t key = uint8_t(40 + i % 40);
        // The note starts one tick after the change and lasts one tick, so lastNote ends up at +
        // 2. It is on another track, so its time depends on a tempo read from the conductor track.
        Bytes note = Track({{at + 1 - lastNote, {0x91, key, 100}}, {1, {0x91, key, 0}}});
        notes.insert(notes.end(), note.begin(), note.end());
        lastNote = at + 2;
        ++onCount;
    }
    conductor.insert(conductor.end(), {0, 0xFF, 0x2F, 0});
    notes.insert(notes.end(), {0, 0xFF, 0x2F, 0});
    ASSERT_TRUE(HandIn(conductor, 0));
    ASSERT_TRUE(HandIn(notes, 1));
    ASSERT_TRUE(X45());
    for (int guard = 0; guard < 100000 && Notes({PKN_STOPPED}).empty(); ++guard)
        RunTo(Now() + 1);
    ASSERT_EQ(Notes({PKN_STOPPED}).size(), 1u);
    uint32_t ons = 0, offs = 0, clocks = 0;
    for (const Sent& sent : Output()) {
        if (sent.bytes == Bytes{0xF8})
            ++clocks;
        else if (sent.bytes.size() == 3 && sent.bytes[0] == 0x91)
            (sent.bytes[2] != 0 ? ons : offs) += 1;
        // Checked after each message, not just at the end, so a note-off that overtakes its
        // note-on is caught even if the totals agree later.
        EXPECT_GE(ons, offs) << "a note-off before its note-on at " << sent.ms;
    }
    EXPECT_EQ(ons, onCount);
    EXPECT_EQ(offs, onCount);
    EXPECT_EQ(X13(nullptr, 0), PKE_NONE);
    // One clock per 24th of a quarter up to the end of the song, the first at the start.
    EXPECT_EQ(clocks, lastNote / (timebase / 24u) + 1);
}

INSTANTIATE_TEST_SUITE_P(Timebases, PulsarkEngineTempoSweep,
                         ::testing::Values(TempoSweepCase{96, 1}, TempoSweepCase{96, 6},
                                           TempoSweepCase{120, 5}, TempoSweepCase{192, 3},
                                           TempoSweepCase{480, 1}, TempoSweepCase{768, 1}),
                         [](const auto& info) {
                             // GoogleTest accepts just letters, digits and underscores in these
                             // names, and they must be unique. Timebase 96 occurs twice, so the
                             // period has to be part of the name.
                             return "Timebase" + std::to_string(info.param.timebase) + "Period" +
                                    std::to_string(info.param.minPeriod);
                         });

// --- Patch caching ----------------------------------------------------------------------------

TEST_F(PulsarkEngine, PatchCachingAtStart) {
    ASSERT_TRUE(X22(PKO_NO_START_STOP, 0));
    loopback::SetCacheable(0, true, 38, false);
    pulsark::State().ports[1].caching = 0; // as a device that does not cache
    // Programs 1 and 5 are on channel 0 and keys 36 and 38 on the drum channel, 9. Key 38 has
    // velocity 0 and is still expected among the drums the song asks for.
    ASSERT_TRUE(HandIn(Track({{0, {0xC0, 1}},
                              {0, {0xC0, 5}},
                              {0, {0x99, 36, 100}},
                              {0, {0x99, 38, 0}},
                              {480, {0x99, 36, 0}},
                              {0, kEnd}}),
                       0));
    // Four tables of 128 words: patches asked for, patches cached, drum keys asked for and drum
    // keys cached. Each word has one bit for each channel, so channel 0 is 0x0001 and channel 9 is
    // 0x0200.
    uint16_t map[512];
    EXPECT_EQ(X46(0, 1, map, sizeof map), 0); // only while running
    EXPECT_EQ(X13(nullptr, 0), PKE_NOT_RUNNING);
    ASSERT_TRUE(X45());
    EXPECT_EQ(X13(nullptr, 0), PKE_PATCHES); // drum key 38 could not be loaded
    auto calls = loopback::TakeCacheCalls(0);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_FALSE(calls[0].drums);
    EXPECT_EQ(calls[0].flags, unsigned(platform::MIDI_CACHE_BESTFIT));
    EXPECT_TRUE(calls[1].drums);
    EXPECT_TRUE(loopback::TakeCacheCalls(1).empty());

    // Filled with a pattern first, so the zeros expected below must have been written by X46.
    std::memset(map, 0xAA, sizeof map);
    ASSERT_TRUE(X46(0, 1, map, sizeof map));
    EXPECT_EQ(map[1], 0x0001);
    EXPECT_EQ(map[5], 0x0001);
    EXPECT_EQ(map[0], 0);
    EXPECT_EQ(map[256 + 36], 0x0200);
    EXPECT_EQ(map[256 + 38], 0x0200);
    EXPECT_EQ(map[128 + 5], 0x0001);
    EXPECT_EQ(map[384 + 36], 0x0200);
    EXPECT_EQ(map[384 + 38], 0);

    EXPECT_EQ(X46(1, 1, map, sizeof map), 0);
    EXPECT_EQ(X13(nullptr, 0), PKE_SERVICE);
    EXPECT_EQ(X46(0, 0, map, sizeof map), 0);
    EXPECT_EQ(X13(nullptr, 0), PKE_INVALID);
    EXPECT_EQ(X46(2, 1, map, sizeof map), 0);
    EXPECT_EQ(X13(nullptr, 0), PKE_INVALID);
    RunTo(600);
    ASSERT_TRUE(X16()); // clears the map, keeps its block
    pulsark::State().ports[1].caching = 1;
    ASSERT_TRUE(HandIn(Track({{0, kEnd}}), 0));
    ASSERT_TRUE(X45());
    ASSERT_TRUE(X46(1, 1, map, 8)); // a caching port with no map yet: zeros
    EXPECT_EQ(map[0], 0);
    // Entries 1 and 256 + 36 had bits set by the first song. Reading zeros now shows that X16
    // cleared them and that the new, empty song added none.
    ASSERT_TRUE(X46(0, 1, map, sizeof map));
    EXPECT_EQ(map[1], 0);
    EXPECT_EQ(map[256 + 36], 0);
}

// --- Through the built-in synthesiser ---------------------------------------------------------

TEST_F(PulsarkEngine, SongSoundsThroughTheSynthesiserFromItsFirstNote) {
#ifdef __SANITIZE_THREAD__
    GTEST_SKIP() << "the synthesiser's own worker threads are not instrumented";
#endif
    ASSERT_TRUE(quietSynth);
    X10();
    X34();
    Begin(0, "D0,65535");
    ASSERT_TRUE(HandIn(
        Track({{0, {0xC0, 0}}, {480, {0x90, 60, 100}}, {480, {0x90, 60, 0}}, {0, kEnd}}), 0));
    std::vector<float> chunk, all;
    if (!platform::synth::RenderOffline(1, &chunk))
        GTEST_SKIP() << "the built-in synthesiser has no sound font here";
    // The synthesiser is shared by the whole process: let what earlier tests played die away.
    for (int i = 0; i < 20; ++i) {
        // Renders one second at a time, for at most 20 seconds, until the peak is below the
        // threshold that also decides where the note begins. Left-over sound would otherwise be
        // taken for the start of the note.
        ASSERT_TRUE(platform::synth::RenderOffline(44100, &chunk));
        float peak = 0;
        for (float f : chunk)
            peak = std::max(peak, std::abs(f));
        if (peak < 1e-4f)
            break;
    }
    ASSERT_TRUE(X45());
    const double rate = 44100.0;
    for (uint32_t ms = 1; ms <= 800; ++ms) {
        RunTo(ms);
        // Both ends are worked out from ms each time, so rounding does not add up: 1 ms ends at
        // frame 44, 2 ms at 88 and 10 ms at 441. Clock and audio thus stay in step.
        size_t from = size_t((ms - 1) * rate / 1000), to = size_t(ms * rate / 1000);
        ASSERT_TRUE(platform::synth::RenderOffline(unsigned(to - from), &chunk));
        all.insert(all.end(), chunk.begin(), chunk.end());
    }
    size_t first = 0;
    while (first < all.size() && std::abs(all[first]) < 1e-4f)
        ++first;
    ASSERT_LT(first, all.size()) << "no sound";
    // Samples are interleaved in stereo, so half the index is the frame. The note is due at tick
    // 480, or 500 ms, and its sound can begin in the slice that starts near 499 ms. The upper
    // bound leaves room for a soft attack.
    double startMs = double(first / 2) * 1000.0 / rate;
    EXPECT_GE(startMs, 499.0);
    EXPECT_LT(startMs, 530.0);
}

} // namespace
