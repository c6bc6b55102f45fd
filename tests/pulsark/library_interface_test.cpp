/*
 * Calls the library through its exported functions and checks return values, error codes, the info
 * record and the stored options. A failed call leaves a code behind, and X13 returns that code and
 * resets it to 0, so a test reads X13 straight after the call it is about. Ownership runs through
 * everything: X04 configures, X40 takes the library, X10 gives it up, and the options are accepted
 * only in between. Where a return value is not enough, the tests look into the process-wide
 * `pulsark::State()` or plant values there.
 */
#include "test_support.h"

#include "pulsark/library_state.h"

#include <cstring>
#include <ostream>

using namespace pulsark_test;

namespace {

// `size` is the room reported to X13, not the real size of the buffer, which stays 128. `text` is
// what must arrive after any cut.
struct ErrorTextCase {
    uint16_t code;
    uint16_t size;
    const char* text;
};
// CTest lists a case by this, not by its bytes.
void PrintTo(const ErrorTextCase& c, std::ostream* os) {
    *os << "error " << c.code << ", room " << c.size;
}

class PulsarkErrorText : public LibraryTest, public ::testing::WithParamInterface<ErrorTextCase> {};

TEST_P(PulsarkErrorText, CopiesTheTextWithinTheBuffer) {
    const ErrorTextCase& c = GetParam();
    pulsark::SetError(c.code);
    char buffer[128];
    // The fill makes a missing terminator visible: with room 1 the expected text is empty, so the
    // first 'x' must have been replaced by a zero.
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(X13(buffer, c.size), c.code);
    EXPECT_STREQ(buffer, c.text);
    EXPECT_EQ(X13(nullptr, 0), 0) << "X13 clears the code";
}

// Room includes the terminator: error 17 with room 9 keeps the eight characters of "Too much" and
// a zero, and error 2 with room 1 keeps the zero alone. Code 26 has an empty text, yet X13 must
// still return 26.
INSTANTIATE_TEST_SUITE_P(
    PulsarkTexts, PulsarkErrorText,
    ::testing::Values(ErrorTextCase{0, 128, "No Error"},
                      ErrorTextCase{3, 128, "Another program is using the MIDI devices"},
                      ErrorTextCase{13, 128, "Memory error occured"},
                      ErrorTextCase{21, 128,
                                    "The operation requires an input device.  Reconfigure."},
                      ErrorTextCase{25, 128, "Only some of the requested patches were loaded"},
                      ErrorTextCase{17, 9, "Too much"}, ErrorTextCase{2, 1, ""},
                      ErrorTextCase{26, 128, ""}),
    [](const ::testing::TestParamInfo<ErrorTextCase>& info) {
        // GoogleTest wants unique names made of letters, digits and underscores, so the texts with
        // their spaces cannot serve. Code and size together tell the rows apart.
        return "Code" + std::to_string(info.param.code) + "Size" + std::to_string(info.param.size);
    });

class PulsarkLibrary : public LibraryTest {};

// A null buffer with no room skips the text but not the reset: the first call gives 17, the second
// finds 0 and its text.
TEST_F(PulsarkLibrary, ReadErrorClearsTheCodeEvenWithoutABuffer) {
    pulsark::SetError(17);
    EXPECT_EQ(X13(nullptr, 0), 17);
    char text[64];
    EXPECT_EQ(X13(text, sizeof text), 0);
    EXPECT_STREQ(text, "No Error");
}

class PulsarkLibraryInfo : public LibraryTest {};

TEST_F(PulsarkLibraryInfo, RecordIsLaidOutByteForByte) {
    uint8_t info[PULSARK_INFO_SIZE];
    // Any byte the library leaves untouched stays 0xAA and fails one of the comparisons below,
    // which cover the record to its end.
    std::memset(info, 0xAA, sizeof info);
    ASSERT_EQ(MIDIVERSION(info, sizeof info), 0x0224);
    // Two-byte numbers lie low byte first: 172, 0 is the record's size and 0x24, 0x02 the version
    // 0x0224 that the call also returns.
    const uint8_t head[42] = {172, 0, 0x24, 0x02, 0x03, 0x1C, 0x30, 0x01, 'M', 'M', 'E',
                              0,   0, 0,    0,    0,    0,    0,    0,    0,   0,   0,
                              1,   0, 0x64, 0x04, 0x6E, 0x04, 40,   0,    0,   0,   1,
                              0,   1, 0,    1,    0,    1,    0,    0x0A, 0x02};
    EXPECT_EQ(0, std::memcmp(info, head, sizeof head));
    EXPECT_STREQ(reinterpret_cast<const char*>(info + 42), "D0,0");
    // "D0,0" and its terminator take offsets 42 to 46. The rest of the text field, up to 169, has
    // to be zeroed and must not carry leftovers.
    for (size_t i = 42 + 5; i < 170; ++i)
        ASSERT_EQ(info[i], 0) << "offset " << i;
    EXPECT_EQ(info[170], 0);
    EXPECT_EQ(info[171], 0);
}

// The copy is the smaller of the size asked for and 172. Size 0 writes nothing and 200 still stops
// at 172, while the returned version is the same for all sizes.
TEST_F(PulsarkLibraryInfo, CopiesOnlyTheBytesAskedFor) {
    for (uint16_t size : {0, 1, 100, 171, 172, 200}) {
        uint8_t buffer[256];
        std::memset(buffer, 0xAA, sizeof buffer);
        EXPECT_EQ(MIDIVERSION(buffer, size), 0x0224);
        size_t copied = size < 172 ? size : 172;
        for (size_t i = copied; i < sizeof buffer; ++i)
            ASSERT_EQ(buffer[i], 0xAA) << "size " << size << " wrote byte " << i;
        // With fewer than two bytes the size number at the front is incomplete, so it is checked
        // from two bytes up.
        if (size >= 2) {
            EXPECT_EQ(buffer[0], 172);
        }
    }
    // The version can be asked for without a buffer, even when the size claims a full record.
    EXPECT_EQ(MIDIVERSION(nullptr, 172), 0x0224);
}

TEST_F(PulsarkLibraryInfo, ThruSwitchShowsInTheRecord) {
    // The order matters: X40 fails with 2 while nothing is configured, and X22 fails with 4 while
    // nobody owns the library.
    ASSERT_TRUE(X04(LoopbackConfig({1}).c_str()));
    ASSERT_TRUE(X40(0));
    ASSERT_TRUE(X22(0, 0));
    uint8_t info[PULSARK_INFO_SIZE];
    MIDIVERSION(info, sizeof info);
    EXPECT_EQ(info[170], 1);
    EXPECT_EQ(info[20], 1) << "one port open";
    // The configuration string must come back out of the record exactly as X04 received it.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(info + 42)), LoopbackConfig({1}));
}

// Owner-only calls without an owner, in the order of their checks.
TEST_F(PulsarkLibrary, OwnerOnlyCallsWithoutOwnerFailWith4) {
    // Lambdas without captures convert to plain function pointers, so calls with different
    // parameters fit one table. `name` identifies the row when a check fails.
    struct Call {
        const char* name;
        int (*call)();
    };
    // A call here reports failure as 0. X30 reports it as 0xFFFF instead, so its lambda turns that
    // into 0 to fit the shared check.
    const Call calls[] = {
        {"X10", [] { return X10(); }},
        {"X16", [] { return X16(); }},
        {"X21", [] { return X21(96); }},
        {"X22", [] { return X22(0, 0); }},
        {"X23", [] { return X23(0, 0, 0, 0); }},
        {"X25", [] { return X25(); }},
        {"X27", [] { return X27(); }},
        {"X28", [] { return X28(0x90, 60, 100); }},
        {"X30", [] { return X30(0) == 0xFFFF ? 0 : 1; }},
        {"X33", [] { return X33(0, 9, 36, 64); }},
        {"X38", [] { return X38(37, 0, 1); }},
        {"X41", [] { return X41(1, 10, 0); }},
        {"X42", [] { return X42("\xF0\xF7", 2); }},
        {"X43", [] { return X43(500000); }},
        {"X44", [] { return X44(0); }},
        {"X45", [] { return X45(); }},
        {"X46", [] { return X46(0, 1, nullptr, 0); }},
    };
    for (const Call& c : calls) {
        // Drops whatever code was left before, so the 4 read below can only come from the call
        // under test.
        X13(nullptr, 0);
        EXPECT_EQ(c.call(), 0) << c.name;
        EXPECT_EQ(X13(nullptr, 0), 4) << c.name;
    }
}

// Each step removes one obstacle, so the next check in X40 becomes the one that answers: no
// configuration gives 2, a bad window 10, an existing owner 3.
TEST_F(PulsarkLibrary, TakingOwnershipChecksInOrder) {
    EXPECT_EQ(X40(0), 0);
    EXPECT_EQ(X13(nullptr, 0), 2) << "nothing configured";
    ASSERT_TRUE(X04(LoopbackConfig({1}).c_str()));
    EXPECT_EQ(X40(987654), 0);
    EXPECT_EQ(X13(nullptr, 0), 10) << "not a window";
    TestWindow window;
    ASSERT_EQ(X40(window.id()), 1);
    EXPECT_EQ(X40(window.id()), 0);
    EXPECT_EQ(X13(nullptr, 0), 3) << "the owner asking again";
    // X11 is refused with the same code as X40 while the library is owned, even though the owner
    // itself is calling.
    EXPECT_EQ(X11(), 0);
    EXPECT_EQ(X13(nullptr, 0), 3);
    EXPECT_EQ(X10(), 1);
    // Ownership is not counted: one X10 ends it, and a second one is told 4, that there is no
    // owner.
    EXPECT_EQ(X10(), 0);
    EXPECT_EQ(X13(nullptr, 0), 4);
    EXPECT_EQ(X15(), 1) << "X40 with no window";
}

// `result` is what X22 returns and `error` what X13 says afterwards. In the table a result of 1
// goes with error 0, and a result of 0 with error 10.
struct OptionCase {
    uint16_t code;
    uint16_t value;
    int result;
    uint16_t error;
};
// CTest lists a case by this, not by its bytes.
void PrintTo(const OptionCase& c, std::ostream* os) {
    *os << "option " << c.code << " = " << c.value;
}

// Starts its tests as the owner, without a window, of a configuration with two output ports and no
// input. Tests that need a window must first give up ownership and take it again.
class PulsarkOptions : public LibraryTest, public ::testing::WithParamInterface<OptionCase> {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        ASSERT_TRUE(X04(LoopbackConfig({1, 2}).c_str()));
        ASSERT_TRUE(X40(0)) << X13(nullptr, 0);
    }
};

TEST_P(PulsarkOptions, AcceptsOrRefuses) {
    const OptionCase& c = GetParam();
    // Clears what the setup may have left, since accepted options are expected to leave 0 behind.
    X13(nullptr, 0);
    EXPECT_EQ(X22(c.code, c.value), c.result) << "code " << c.code;
    EXPECT_EQ(X13(nullptr, 0), c.error) << "code " << c.code;
}

// Rows sit close to limits where there are some: 13 takes 127 but not 128, and 34 refuses 249 and
// 16001. Option 20 is a port index counted from 0, so 2 fails with two ports. Option 14 takes a
// track id, and no track is loaded here.
INSTANTIATE_TEST_SUITE_P(PulsarkCodes, PulsarkOptions,
                         ::testing::Values(OptionCase{4, 0, 0, 10}, OptionCase{36, 0, 0, 10},
                                           OptionCase{200, 0, 0, 10}, OptionCase{28, 9, 1, 0},
                                           OptionCase{30, 0, 1, 0}, OptionCase{13, 127, 1, 0},
                                           OptionCase{13, 128, 0, 10}, OptionCase{14, 3, 0, 10},
                                           OptionCase{19, 1, 1, 0}, OptionCase{20, 2, 0, 10},
                                           OptionCase{27, 0, 0, 10}, OptionCase{27, 0x8000, 0, 10},
                                           OptionCase{29, 0xFFFF, 0, 10}, OptionCase{29, 512, 1, 0},
                                           OptionCase{34, 249, 0, 10}, OptionCase{34, 16001, 0, 10},
                                           OptionCase{34, 2000, 1, 0}, OptionCase{26, 80, 1, 0}),
                         [](const ::testing::TestParamInfo<OptionCase>& info) {
                             return "Code" + std::to_string(info.param.code) + "Value" +
                                    std::to_string(info.param.value);
                         });

TEST_F(PulsarkOptions, StoreTheirValues) {
    pulsark::LibraryState& s = pulsark::State();
    // Accepted is not the same as stored unchanged: 9 buffers are asked for, and 5 are kept.
    ASSERT_TRUE(X22(28, 9));
    EXPECT_EQ(s.load.inputBufferCount, 5);
    ASSERT_TRUE(X22(29, 512));
    EXPECT_EQ(s.load.sysexBufferSize, 512);
    ASSERT_TRUE(X22(26, 80));
    EXPECT_EQ(s.load.minPeriod, 50) << "clamped to 50";
    // Zero is no period of its own but selects the system's minimum.
    ASSERT_TRUE(X22(26, 0));
    EXPECT_EQ(s.load.minPeriod, s.load.systemMinPeriod);
    // Option 6 clears the wait for a start and sets bits 10 to 12 of the mask; option 5 clears
    // those three bits again.
    ASSERT_TRUE(X22(6, 0));
    EXPECT_FALSE(s.load.waitStart);
    EXPECT_EQ(s.load.realtimeMask & 0x1C00, 0x1C00);
    ASSERT_TRUE(X22(5, 0));
    EXPECT_EQ(s.load.realtimeMask & 0x1C00, 0);
    // Option 13 holds a value for the options that follow. 24 and 25 ignore their own argument of
    // 0 and store the 111, so 13 has to come first.
    ASSERT_TRUE(X22(13, 111));
    ASSERT_TRUE(X22(24, 0));
    ASSERT_TRUE(X22(25, 0));
    EXPECT_EQ(s.engineState.playFilter, 111);
    EXPECT_EQ(s.engineState.recNotifyFilter, 111);
    // Port 1 is the second entry, as ports count from 0.
    ASSERT_TRUE(X22(20, 1));
    EXPECT_EQ(s.sendPort.load(), s.ports[1].device);
    ASSERT_TRUE(X43(500000));
    // The speed is in thousandths: 500000 microseconds times 1000 / 2000 gives 250000. The
    // displayed tempo stays at 60,000,000 / 500000 = 120.
    ASSERT_TRUE(X22(34, 2000));
    EXPECT_EQ(s.engineState.pendingUsPerQuarter, 250000u) << "twice as fast";
    EXPECT_EQ(s.engineState.pendingBpm, 120) << "the song's tempo is still shown";
    // Load settings outlive a change of owner; per-owner ones start afresh.
    ASSERT_TRUE(X10());
    // The configuration survives X10, so no new X04 is needed before taking the library again.
    ASSERT_TRUE(X40(0));
    EXPECT_EQ(s.load.sysexBufferSize, 512);
    EXPECT_EQ(s.engineState.speedScale, 1000u);
    EXPECT_EQ(s.engineState.playFilter, 0);
}

TEST_F(PulsarkOptions, PerTrackOptionsNeedTheTrack) {
    EXPECT_EQ(X38(37, 7, 2), 0);
    EXPECT_EQ(X13(nullptr, 0), 10);
    pulsark::LibraryState& s = pulsark::State();
    // Plants a track straight in the engine's state, so the lookup by id can be tested without
    // loading a song.
    s.engineState.tracks[0].trackId = 7;
    s.engineState.trackCount = 1;
    // The value is read as a signed byte, so 0xFE means two semitones down.
    EXPECT_EQ(X38(37, 7, 0xFE), 1);
    EXPECT_EQ(s.engineState.tracks[0].transpose, -2);
    EXPECT_EQ(X38(38, 7, 16), 0);
    EXPECT_EQ(X13(nullptr, 0), 10);
    // 255 is accepted although 16 is not, so the limit on this option is not a plain upper bound.
    EXPECT_EQ(X38(38, 7, 255), 1);
    EXPECT_EQ(X38(40, 7, 3), 1);
    EXPECT_EQ(s.engineState.tracks[0].playCount, 3);
    EXPECT_EQ(X38(41, 7, 0), 0);
    // As with the other filters, the value comes from option 13; the argument of option 14 is the
    // track id.
    ASSERT_TRUE(X22(13, 127));
    EXPECT_EQ(X22(14, 7), 1);
    EXPECT_EQ(s.engineState.tracks[0].filter, 127);
    ASSERT_TRUE(X16());
    EXPECT_EQ(s.engineState.trackCount, 0);
}

TEST_F(PulsarkOptions, TimebaseTempoAndClicks) {
    for (uint16_t timebase : {96, 480, 768})
        EXPECT_EQ(X21(timebase), 1) << timebase;
    // 100 and 200 lie between accepted timebases and still fail, so being in range is not enough.
    for (uint16_t timebase : {100, 200, 960, 24}) {
        EXPECT_EQ(X21(timebase), 0) << timebase;
        EXPECT_EQ(X13(nullptr, 0), 10);
    }
    // 7500000 microseconds a quarter is 8 beats a minute. One more is refused here, just as X20
    // refuses 7 beats below.
    EXPECT_EQ(X43(171248), 0);
    EXPECT_EQ(X43(7500001), 0);
    EXPECT_EQ(X20(7, 0), 0);
    EXPECT_EQ(X20(120, 0), 1);
    EXPECT_EQ(pulsark::State().engineState.pendingBpm, 120);
    EXPECT_EQ(X33(2, 9, 36, 64), 0);
    EXPECT_EQ(X33(0, 16, 36, 64), 0);
    EXPECT_EQ(X33(0, 9, 36, 0), 0);
    EXPECT_EQ(X33(1, 9, 37, 100), 1);
    // The click is packed like a short MIDI message: status 0x90 with channel 9 in the low byte,
    // then key 37 and velocity 100, which makes 0x642599.
    EXPECT_EQ(pulsark::State().engineState.clickNormal, 0x99u | 37u << 8 | 100u << 16);
    EXPECT_EQ(X23(0, 3, 0, 0), 0);
    EXPECT_EQ(X23(480, 2, 24, 3), 1);
}

TEST_F(PulsarkOptions, UartModeRefusesTheRest) {
    TestWindow window;
    // The fixture owns the library without a window, so ownership is given up and taken again with
    // one before X44.
    ASSERT_TRUE(X10());
    ASSERT_TRUE(X40(window.id()));
    ASSERT_TRUE(X44(0));
    EXPECT_EQ(X22(0, 0), 0);
    EXPECT_EQ(X13(nullptr, 0), 6);
    EXPECT_EQ(X28(0x90, 60, 1), 0);
    EXPECT_EQ(X13(nullptr, 0), 6);
    EXPECT_EQ(X25(), 1);
    // X25 ends the mode once; the second call finds nothing to end and says 8.
    EXPECT_EQ(X25(), 0);
    EXPECT_EQ(X13(nullptr, 0), 8);
}

// The caller is the owner here, so the ownership check passes and the missing run is what gets
// reported. X30 again signals failure with 0xFFFF, not 0.
TEST_F(PulsarkOptions, EngineCallsThatNeedARunSay8) {
    EXPECT_EQ(X27(), 0);
    EXPECT_EQ(X13(nullptr, 0), 8);
    EXPECT_EQ(X30(0), 0xFFFF);
    EXPECT_EQ(X13(nullptr, 0), 8);
    EXPECT_EQ(X46(0, 1, nullptr, 0), 0);
    EXPECT_EQ(X13(nullptr, 0), 8);
    EXPECT_EQ(X45(), 0);
    EXPECT_EQ(X13(nullptr, 0), 21) << "waiting for an external start needs an input";
}

} // namespace
