// The settings file: defaults on a first run, writing only when something changed, the move
// from the earlier product's file, and the Preferences dialog.
#include "editor_fixture.h"

#include "pulsark/pulsark.h"

#include "editor/base/library_session.h"
#include "editor/base/settings.h"
#include "editor/resources/commands.h"
#include "editor/resources/dlg.h"
#include "platform/profile.h"

#include <QComboBox>
#include <QRadioButton>

#include <filesystem>
#include <fstream>
#include <functional>

namespace editor::test {
namespace {

namespace fs = std::filesystem;

using EditorSettingsFile = EditorTest;

// Opens the file afresh on each call, so it sees what is on disk and not what the editor holds in
// memory. A missing key gives -99999, which lets a test tell "not written" from a stored 0.
int Stored(const std::string& path, const char* section, const char* key) {
    return platform::Profile(path).GetInt(section, key, -99999);
}

TEST_F(EditorSettingsFile, FirstRunUsesDefaultsAndWritesEveryKey) {
    ASSERT_EQ(Start(), 0);
    const EditorSettings& s = Settings();
    EXPECT_TRUE(s.firstRun);
    EXPECT_EQ(s.thru, 1);
    EXPECT_EQ(s.clef, 3); // alto clef off on a first run
    EXPECT_EQ(s.noteX, 16);
    EXPECT_EQ(s.sxExt, "SYX");
    // The argument is not where the file goes: it is stored as the "Path" value, as the second
    // save below shows.
    SaveSettings(dir);
    const std::string path = SettingsPath();
    EXPECT_EQ(Stored(path, "Editor", "Version"), 548);
    EXPECT_EQ(Stored(path, "Editor", "Clef"), 3);
    EXPECT_EQ(Stored(path, "Editor", "MetNt2"), 56);
    EXPECT_EQ(Stored(path, "Editor", "SXDelay"), 100);
    EXPECT_EQ(Stored(path, "Editor", "Wheel"), -99999); // read only, never written
    EXPECT_EQ(platform::Profile(path).GetString("Pulsark", "Config", ""), "D0,65535");

    // The next start is no first run, and without changes only "Path" is written.
    Settings() = EditorSettings{};
    // A second Start within one test follows a reset of the settings and this call, so that
    // nothing from the first start carries over into what is checked.
    X34();
    ASSERT_EQ(Start(), 0);
    EXPECT_FALSE(Settings().firstRun);
    log.clear();
    // Memory holds Thru 1 while the file now says 7. A save that rewrote all keys would bring back
    // the 1, so a surviving 7 proves that the unchanged settings were left alone.
    platform::WritePrivateProfileString("Editor", "Thru", "7", path.c_str()); // a marker
    SaveSettings(dir + "/elsewhere");
    EXPECT_EQ(Stored(path, "Editor", "Thru"), 7);
    EXPECT_EQ(platform::Profile(path).GetString("Editor", "Path", ""), dir + "/elsewhere");

    // With the flag set the same call writes the whole section, and the marker gives way to the 1
    // from memory.
    Settings().settingsChanged = true;
    SaveSettings(dir);
    EXPECT_EQ(Stored(path, "Editor", "Thru"), 1);
}

// Start alone does the move: the old file is gone and its values are in memory before anything is
// saved. MiddleC is stored as an unsigned 16-bit number, so 65534 is read as 65534 - 65536 = -2
// and written back as 65534.
TEST_F(EditorSettingsFile, EarlierProductsFileIsMovedAndItsSectionReplaced) {
    std::ofstream(dir + "/notewerk.ini")
        << "[Notewerk]\nRelStart=1\nThru=0\nMiddleC=65534\nClef=3\nVersion=530\nWheel=0\n"
           "[Pulsark]\nIOBase=816\nIRQ=7\nConfig=D0,0\n";
    ASSERT_EQ(Start(), 0);
    const std::string path = SettingsPath();
    EXPECT_FALSE(fs::exists(dir + "/notewerk.ini"));
    ASSERT_TRUE(fs::exists(path));
    const EditorSettings& s = Settings();
    EXPECT_EQ(s.relStart, 1);
    EXPECT_EQ(s.thru, 0);
    EXPECT_EQ(s.middleC, -2);
    EXPECT_EQ(s.recFltr, 100); // no "RecFltr", and "Wheel" 0
    // The move leaves the settings marked as changed; without that, the SaveSettings below would
    // write only "Path" and the new section would lack the values taken over.
    EXPECT_TRUE(s.settingsChanged);
    platform::Profile file(path);
    EXPECT_FALSE(file.HasKey("Notewerk", "RelStart"));
    EXPECT_FALSE(file.HasKey("Pulsark", "IOBase"));
    EXPECT_FALSE(file.HasKey("Pulsark", "IRQ"));

    SaveSettings(dir);
    EXPECT_EQ(Stored(path, "Editor", "RelStart"), 1);
    EXPECT_EQ(Stored(path, "Editor", "MiddleC"), 65534);
    EXPECT_EQ(Stored(path, "Editor", "RecFltr"), 100);
    EXPECT_EQ(Stored(path, "Editor", "Version"), 548);
}

// A hand-edited file gets no further than the dialogs would let the user go.
TEST_F(EditorSettingsFile, ValuesOutsideTheirDialogsRangesAreLimited) {
    // Each row gives one key a raw text and names the value Start must leave in memory. Out of
    // range means the nearest limit, not the default: NoteY 8 becomes 9 and 40 becomes 11. MiddleC
    // is limited after its sign is worked out: 65000 is -536 and ends at -2, while 7 ends at 1.
    const struct {
        const char* key;
        const char* text;
        std::function<int(const EditorSettings&)> read;
        int want;
    } cases[] = {
        {"CountIn", "65535", [](auto& s) { return s.countIn; }, 16},
        {"Metro", "3", [](auto& s) { return s.metro; }, 2},
        {"Timer", "0", [](auto& s) { return s.timer; }, 1},
        {"Timer", "50", [](auto& s) { return s.timer; }, 10},
        {"SXDelay", "60000", [](auto& s) { return s.sxDelay; }, 1000},
        {"NoteX", "2", [](auto& s) { return s.noteX; }, 8},
        {"NoteY", "8", [](auto& s) { return s.noteY; }, 9},
        {"NoteY", "40", [](auto& s) { return s.noteY; }, 11},
        {"Veloc", "0", [](auto& s) { return s.veloc; }, 1},
        {"PatchBse", "5", [](auto& s) { return s.patchBse; }, 1},
        {"MiddleC", "7", [](auto& s) { return s.middleC; }, 1},
        {"MiddleC", "65000", [](auto& s) { return s.middleC; }, -2},
        {"MetCh1", "200", [](auto& s) { return s.metCh1; }, 15},
        {"MetNt2", "255", [](auto& s) { return s.metNt2; }, 127},
        {"MetVc1", "0", [](auto& s) { return s.metVc1; }, 1},
        {"MetPort", "1", [](auto& s) { return s.metPort; }, 1},
        {"MetPort", "40", [](auto& s) { return s.metPort; }, 1}, // two ports open
        {"ThruPort", "65535", [](auto& s) { return s.thruPort; }, 1},
        {"SysXPort", "2", [](auto& s) { return s.sysXPort; }, 1},
        {"Thru", "9", [](auto& s) { return s.thru; }, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.text);
        // Settings() is one object shared by all rows, so a value left from the row before could
        // hide a key that was not read.
        Settings() = EditorSettings{};
        X34();
        WriteSettings("[Editor]\nClef=3\nVersion=548\n" + std::string(c.key) + "=" + c.text +
                      "\n[Pulsark]\nConfig=" + LoopbackConfig(2, false) + "\n");
        ASSERT_EQ(Start(), 0);
        // The port rows depend on this count. With two ports the valid numbers are 0 and 1, so 40
        // and 65535 both end at 1; another count would make their expected values wrong.
        ASSERT_EQ(CurrentLibraryInfo().portCount, 2);
        EXPECT_EQ(c.read(Settings()), c.want);
    }
    // The extension is read as its first three characters, which must make a file name's
    // extension; anything else is the default.
    const struct {
        const char* text;
        const char* want;
    } extensions[] = {{"*/)", "SYX"}, {"", "SYX"}, {"a.b", "SYX"}, {"mid", "mid"}, {"ABCD", "ABC"}};
    // "ABCD" is cut to "ABC" and "mid" keeps its small letters, while a text with a dot or a
    // slash, or an empty one, falls back to "SYX" as a whole and is not repaired.
    for (const auto& e : extensions) {
        SCOPED_TRACE(e.text);
        Settings() = EditorSettings{};
        X34();
        WriteSettings(std::string("[Editor]\nClef=3\nSXExt=") + e.text + "\n");
        ASSERT_EQ(Start(), 0);
        EXPECT_EQ(Settings().sxExt, e.want);
    }
}

// The two files disagree on RelStart, 0 in the new and 1 in the old, so the value read shows which
// one was used. The old file must also stay where it is, since the move happens only when there is
// no new file.
TEST_F(EditorSettingsFile, ANewerFileIsNotOverwrittenByTheOldOne) {
    WriteSettings("[Editor]\nRelStart=0\nClef=3\nVersion=548\n");
    std::ofstream(dir + "/notewerk.ini") << "[Notewerk]\nRelStart=1\n";
    ASSERT_EQ(Start(), 0);
    EXPECT_EQ(Settings().relStart, 0);
    EXPECT_TRUE(fs::exists(dir + "/notewerk.ini"));
}

TEST_F(EditorSettingsFile, PathIsNotTakenFromARemovableDrive) {
    // The test does not create these two paths, so the answer has to come from the path itself.
    EXPECT_TRUE(IsRemovablePath("/media/usb/songs"));
    EXPECT_TRUE(IsRemovablePath("/run/media/me/stick"));
    EXPECT_FALSE(IsRemovablePath(dir));
}

TEST_F(EditorSettingsFile, PreferencesTakesTheDialogsValues) {
    // Runs in place of the user when the dialog comes up; the number it returns is the dialog's
    // result, so Accepted acts as OK.
    onDialog = [](QDialog& d) {
        qobject_cast<QRadioButton*>(Control(&d, dlg::kPatchBase0))->setChecked(true);
        qobject_cast<QComboBox*>(Control(&d, dlg::kMiddleC))->setCurrentIndex(0); // "3"
        qobject_cast<QComboBox*>(Control(&d, dlg::kNoteWidth))->setCurrentText("20");
        qobject_cast<QComboBox*>(Control(&d, dlg::kNoteHeight))->setCurrentText("9");
        qobject_cast<QComboBox*>(Control(&d, dlg::kVelocityScale))->setCurrentText("8");
        return int(QDialog::Accepted);
    };
    window->Command(cmd::Preferences);
    // A reference to the live settings, so the checks after the second dialog see any change that
    // one makes.
    const EditorSettings& s = Settings();
    EXPECT_EQ(s.patchBse, 0);
    EXPECT_EQ(s.middleC, -2);
    EXPECT_EQ(s.noteX, 20);
    EXPECT_EQ(s.noteY, 9);
    EXPECT_EQ(s.veloc, 8);
    EXPECT_TRUE(s.settingsChanged);

    // Cancel changes nothing.
    Settings().settingsChanged = false;
    // The dialog does hold the 8 when it is rejected, so a noteX still at 20 shows that values are
    // taken over only on OK. The flag was cleared first because the accepted dialog had set it.
    onDialog = [](QDialog& d) {
        qobject_cast<QComboBox*>(Control(&d, dlg::kNoteWidth))->setCurrentText("8");
        return int(QDialog::Rejected);
    };
    window->Command(cmd::Preferences);
    EXPECT_EQ(s.noteX, 20);
    EXPECT_FALSE(s.settingsChanged);
}

} // namespace
} // namespace editor::test
