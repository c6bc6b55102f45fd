/*
 * Checks how the player's settings are read from and written to its ini files, how typed numbers
 * are judged, and how library information and MIDI options are handled. The file tests point
 * QUAVERBOX_WINDIR at a scratch folder, put an ini file there, call ReadSettings or SaveSettings,
 * and then look at the returned fields and at the raw text left on disk. The library tests need no
 * files: they use the fake library's log and its failing list.
 */
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "fake_library.h"
#include "player/settings.h"
#include "recording_prompts.h"
#include "temp_dir.h"

using namespace player;
using namespace player_test;

namespace {

// Gives a test its own settings folder through an environment variable. The variable belongs to
// the whole process, so TearDown removes it before the folder itself goes away.
class PlayerSettingsFile : public ::testing::Test {
protected:
    TempDir dir;
    void SetUp() override { ::setenv("QUAVERBOX_WINDIR", dir.Path().c_str(), 1); }
    void TearDown() override { ::unsetenv("QUAVERBOX_WINDIR"); }
    void Put(const std::string& name, const std::string& text) {
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // the settings are read.
        std::ofstream(dir / name) << text;
    }
    // Returns the raw text, which shows comments, order and leftover keys that the parsed settings
    // would hide. A file that does not exist gives an empty text.
    std::string Ini() {
        std::ifstream in(dir / "quavrbox.ini");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

TEST_F(PlayerSettingsFile, FirstRunTurnsLoopOffAndResetOn) {
    PlayerSettings s = ReadSettings();
    EXPECT_TRUE(s.firstRun);
    EXPECT_EQ(s.loop, 0);
    EXPECT_EQ(s.reset, 1);
    EXPECT_EQ(s.minimize, 1);
    EXPECT_EQ(s.timer, 5);
    EXPECT_EQ(s.path, ".");
    EXPECT_EQ(s.portConfig, "D0,65535"); // the Mapper: the built-in synthesiser
    EXPECT_EQ(WelcomeFor(s), Welcome::FirstRun);
}

TEST_F(PlayerSettingsFile, ReadsOlderFilesAndTidiesThem) {
    // Only the older file name exists here, yet the tidied text is looked for in quavrbox.ini, so
    // reading also writes. The old section name and IOBase must be gone there, while IRQ from the
    // same section stays.
    Put("notewerk.ini", "[Quaverbox]\nPath=/music\nLoop=1\nReset=0\nVersion=530\nDelay=7\n"
                        "[Editor]\nThruPort=3\n[Pulsark]\nIOBase=816\nIRQ=-1\nConfig=D1,2\n");
    PlayerSettings s = ReadSettings();
    EXPECT_FALSE(s.firstRun);
    EXPECT_EQ(s.loop, 1);
    EXPECT_EQ(s.reset, 0);
    EXPECT_EQ(s.delay, 7);
    EXPECT_EQ(s.thruPort, 3);
    EXPECT_EQ(s.path, "/music");
    EXPECT_EQ(s.portConfig, "D1,2");
    // Version=530 leads to this greeting; the next test has 548 and gets none.
    EXPECT_EQ(WelcomeFor(s), Welcome::NewVersion);
    std::string ini = Ini();
    EXPECT_EQ(ini.find("[Quaverbox]"), std::string::npos);
    EXPECT_EQ(ini.find("IOBase"), std::string::npos);
    EXPECT_NE(ini.find("IRQ=-1"), std::string::npos);
}

TEST_F(PlayerSettingsFile, SavesOnlyWhatChanged) {
    Put("quavrbox.ini", "[Player]\n; mine\nLoop=0\nReset=1\nIcon=1\nVersion=548\nDelay=0\n"
                        "Shuffle=0\nTimer=5\nPath=/home/me\n[Editor]\nThruPort=0\nRTPort=0\n"
                        "SendRT=1\nSendClk=1\nThru=1\n[Pulsark]\nConfig=D0,65535\n");
    // Compared byte for byte after a save without changes, so even a rewritten line or a lost
    // comment would fail.
    const std::string before = Ini();
    PlayerSettings s = ReadSettings();
    EXPECT_EQ(WelcomeFor(s), Welcome::None);
    LibraryInfo info;
    info.portConfig = "D0,65535";
    SaveSettings(s, info, "/home/me");
    EXPECT_EQ(Ini(), before);

    s.delay = 12;
    s.shuffle = 1;
    // The port configuration is saved from the library information: s.portConfig still holds the
    // old value, and D5 is what comes back.
    info.portConfig = "D5";
    SaveSettings(s, info, "/media/usb/songs"); // removable: the path is not stored
    PlayerSettings again = ReadSettings();
    EXPECT_EQ(again.delay, 12);
    EXPECT_EQ(again.shuffle, 1);
    EXPECT_EQ(again.portConfig, "D5");
    EXPECT_EQ(again.path, "/home/me");
    EXPECT_NE(Ini().find("; mine"), std::string::npos);
}

// GetRangedInt always yields a usable number and reports whether it had to change the input. Text
// that is not wholly a number becomes the lower bound, so "5x" gives 1 and not 5, while a leading
// blank is accepted.
TEST(PlayerSettingsFields, RangedIntegersAndTheDelay) {
    struct Case {
        const char* text;
        int value;
        bool clamped;
    };
    for (const Case& c : std::vector<Case>{{"3", 3, false},
                                           {" 10", 10, false},
                                           {"11", 10, true},
                                           {"0", 1, true},
                                           {"-4", 1, true},
                                           {"abc", 1, true},
                                           {"", 1, true},
                                           {"5x", 1, true}}) {
        RangedInt r = GetRangedInt(c.text, 1, 10);
        EXPECT_EQ(r.value, c.value) << c.text;
        EXPECT_EQ(r.clamped, c.clamped) << c.text;
    }
    EXPECT_EQ(RangeMessage(1, 10), "Value must be between 1 and 10");
    // The delay is refused instead of clamped: 0 and 300 are the accepted ends, and 301, -1 or a
    // letter give no value.
    EXPECT_EQ(ParseDelay("300"), 300);
    EXPECT_EQ(ParseDelay("0"), 0);
    EXPECT_EQ(ParseDelay("301"), std::nullopt);
    EXPECT_EQ(ParseDelay("-1"), std::nullopt);
    EXPECT_EQ(ParseDelay("x"), std::nullopt);
}

TEST(PlayerLibraryInfo, ChecksCompatibilityAndTellsItsState) {
    FakeLibrary library;
    LibraryInfo good = FetchLibraryInfo(library);
    EXPECT_TRUE(LibraryCompatible(good));
    EXPECT_EQ(LibraryVersionText(good), "PULSARK.DLL Version: 2.24");
    EXPECT_EQ(LibraryStateText(good), "MME, Configured");
    EXPECT_EQ(good.portConfig, "D0,65535");
    // Six copies of a compatible library, each spoilt in one field, so every condition has to
    // reject on its own. The numeric ones miss by a single step, such as 0x223 beside the 2.24
    // shown above.
    std::vector<LibraryInfo> bad(6, good);
    bad[0].version = 0x223;
    bad[1].oldestProgram = 0x225;
    bad[2].firstMessage = PKN_STOPPED + 1;
    bad[3].lastMessage = PKN_RELEASED - 1;
    bad[4].level = PULSARK_LEVEL - 1;
    bad[5].playback = false;
    for (const LibraryInfo& i : bad)
        EXPECT_FALSE(LibraryCompatible(i));
    good.portCount = 0;
    EXPECT_EQ(LibraryStateText(good), "MME, Unconfigured");
}

// The options are set between an opening X40 and a closing X10, and both ends can fail. An
// unconfigured or busy library is passed over in silence when opening; lack of memory is reported
// with the library's own text.
TEST(PlayerLibraryInfo, AppliesOptionsAndReportsOnlyRealFailures) {
    FakeLibrary library;
    RecordingPrompts prompts;
    PlayerSettings s;
    s.thru = 0;
    s.sendClk = 0;
    s.timer = 3;
    ApplyMidiOptions(library, 1, s, prompts);
    using L = FakeLibrary;
    EXPECT_EQ(library.Take(), (std::vector<std::string>{
                                  "X40", L::Option(PKO_THRU_OFF), L::Option(PKO_SEND_START_STOP),
                                  L::Option(PKO_NO_CLOCK), L::Option(PKO_MIN_PERIOD, 3), "X10"}));
    library.failing = {"X40"};
    for (uint16_t code : {PKE_NOT_CONFIGURED, PKE_IN_USE, PKE_MEMORY}) {
        library.errorCode = code;
        // The code is part of the text, so the one message left tells which of the three errors
        // was shown.
        library.errorText = "text " + std::to_string(code);
        ApplyMidiOptions(library, 1, s, prompts);
    }
    EXPECT_EQ(prompts.messages, std::vector<std::string>{"text " + std::to_string(PKE_MEMORY)});
    // Opening works again because the list is replaced, so the failure is met at the closing step.
    library.failing = {"X10"};
    prompts.messages.clear();
    ApplyMidiOptions(library, 1, s, prompts);
    EXPECT_EQ(prompts.messages, std::vector<std::string>{"Error closing MIDI routines"});
}

} // namespace
