// Start-up with a song name, the command table, menu enabling, the save-changes guard, key
// routing, the message helpers and the About and Welcome boxes.
#include "editor_fixture.h"

#include "pulsark/pulsark.h"

#include "editor/base/settings.h"
#include "editor/base/transport_state.h"
#include "editor/resources/commands.h"
#include "editor/resources/dlg.h"
#include "editor/shell/about_box.h"
#include "editor/shell/track_list.h"
#include "song/smf_reader.h"
#include "song/track_table.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <filesystem>
#include <set>
#include <ostream>

namespace editor::test {
namespace {

namespace fs = std::filesystem;

using EditorStartup = EditorTest;

// The window is used without Start, so opening a song must not need a configured library. The list
// still has one row: it shows an empty row after the last track, so 0 tracks give 1 row and 3
// tracks give 4.
TEST_F(EditorStartup, MissingFileLeavesAnUntitledEmptySong) {
    const std::string name = dir + "/NOSUCH";
    window->OpenFromCommandLine(name);
    EXPECT_TRUE(Logged("box:Cannot find file " + name));
    EXPECT_TRUE(song::Song().songFileName.empty());
    EXPECT_EQ(song::Song().usedTracks, 0);
    EXPECT_EQ(window->List()->RowCount(), 1);
    EXPECT_EQ(window->windowTitle(), "Quaverbox - Untitled");
}

TEST_F(EditorStartup, NameWithoutExtensionOpensTheMidFile) {
    // The copy has its extension in capitals, so on a case-sensitive file system the search for a
    // missing extension has to try ".MID" as well. Song name and title then carry the name found
    // on disk, not the one typed.
    fs::copy_file(Fixture("format1_three_tracks.mid"), dir + "/SONG.MID");
    window->OpenFromCommandLine(dir + "/SONG");
    EXPECT_TRUE(log.empty()) << log.front();
    EXPECT_EQ(song::Song().songFileName, dir + "/SONG.MID");
    EXPECT_EQ(song::Song().usedTracks, 3);
    EXPECT_EQ(window->List()->RowCount(), 4);
    EXPECT_EQ(window->windowTitle(), "Quaverbox - SONG.MID");
}

TEST_F(EditorStartup, LongPathsAreKeptWhole) {
    // Paths longer than the old 120-byte buffers still open.
    std::string deep = dir;
    // Each round adds 26 bytes, so a 40-byte folder reaches 300 after ten rounds. The length comes
    // from many short names because file systems also limit a single name, commonly to 255 bytes.
    while (deep.size() < 300)
        deep += "/a-rather-long-folder-name";
    fs::create_directories(deep);
    fs::copy_file(Fixture("format0_basic.mid"), deep + "/song.mid");
    window->OpenFromCommandLine(deep + "/song.mid");
    EXPECT_EQ(song::Song().songFileName, deep + "/song.mid");
    EXPECT_GT(song::Song().usedTracks, 0);
}

// Each command of the menu bar and what the user sees when it runs on an empty song.
struct CommandCase {
    // The command number, used to find the menu action and to match the row with the menu.
    int id;
    const char* seen; // the log entry it leaves
};

// What the user sees for a command number that the window does not handle.
constexpr const char* kLater = "box:Command not supported yet...";

// The rows run in this order on one window, so what a command changes stays in force for the rows
// after it, and the window object has to remain usable after Exit. A nullptr row means that no
// box, dialog or help page may appear. Save stands with "Save As" because an untitled song has no
// name to save under. No replies are queued, so the boxes and dialogs get the fixture's default
// answers.
const CommandCase kCommandCases[] = {
    {cmd::New, nullptr},
    {cmd::Open, "file:Open"},
    {cmd::Save, "file:Save As"},
    {cmd::SaveAs, "file:Save As"},
    {cmd::ExportAudio, "file:Export Audio"},
    {cmd::MergeSong, "file:Merge"},
    {cmd::ImportRol, "file:File Import"},
    {cmd::ImportSysEx, "file:Import System Exclusive"},
    {cmd::Exit, nullptr},
    {cmd::Undo, nullptr},
    {cmd::Cut, nullptr},
    {cmd::Copy, nullptr},
    {cmd::Paste, "box:Cannot get clipboard data"}, // greyed in the menu; Ctrl+V still asks
    {cmd::Clear, nullptr},
    {cmd::Delete, nullptr},
    {cmd::ChangeChannel, "dialog:ChangeChannel"},
    {cmd::ClearSection, "dialog:DeleteSection"},
    {cmd::FilterEvents, "dialog:FilterEvents"},
    {cmd::FilterChannel, "dialog:FilterChannel"},
    {cmd::Information, "dialog:TrackInfo"},
    {cmd::MergeTracks, "dialog:MergeTrack"},
    {cmd::Quantize, "dialog:Quantise"},
    {cmd::Replicate, "dialog:Replicate"},
    {cmd::Split, "dialog:SplitTrack"},
    {cmd::Transpose, "dialog:Transpose"},
    {cmd::Transform, "dialog:Transform"},
    {cmd::Thru, nullptr},
    {cmd::RecordFilter, "dialog:RecordFilter"},
    {cmd::Metronome, "dialog:Metronome"},
    {cmd::Reset, nullptr},
    {cmd::AutoReset, nullptr},
    {cmd::SysExLibrarian, "dialog:System Exclusive"},
    {cmd::SysExCustomize, "dialog:System Exclusive Customize"},
    {cmd::Advanced, "dialog:Advanced"},
    {cmd::Configure, nullptr},
    {cmd::Timebase, "dialog:TimeBase"},
    {cmd::SongKey, "dialog:SongKey"},
    {cmd::GeneralMidi, nullptr},
    {cmd::EventList, nullptr},
    {cmd::PianoRoll, nullptr},
    {cmd::AuditionPatches, nullptr},
    {cmd::NextWindow, nullptr},
    {cmd::PreviousWindow, nullptr},
    {cmd::RolPitchWheel, nullptr},
    {cmd::RolSavePatches, nullptr},
    {cmd::Preferences, "dialog:Preferences"},
    {cmd::Synthesiser, "dialog:SynthOptions"},
    {cmd::QuickStart, "help:quickstart.html"},
    {cmd::HelpIndex, "help:index.html"},
    {cmd::HelpKeyboard, "help:keyboard.html"},
    {cmd::HelpCommands, "help:commands.html"},
    {cmd::HelpProcedures, "help:procedures.html"},
    {cmd::HelpOnHelp, "help:index.html#using-help"},
    {cmd::About, "dialog:AboutBox"},
};

using EditorCommands = EditorTest;

TEST_F(EditorCommands, EveryMenuItemReachesItsHandler) {
    ASSERT_EQ(Start(), 0);
    std::set<int> menuIds;
    // Collected from the menu table itself, so the comparison at the end is with what the user is
    // really offered. A command that is in two menus counts once.
    for (const MenuPopup& popup : MainMenu())
        for (const MenuItem& item : popup.items)
            menuIds.insert(item.id);
    std::set<int> tested;
    for (const CommandCase& c : kCommandCases) {
        SCOPED_TRACE(c.id);
        tested.insert(c.id);
        QAction* action = window->Action(c.id);
        ASSERT_NE(action, nullptr);
        log.clear();
        // trigger() does nothing on a disabled action. Without this line a greyed command would
        // log nothing, and a nullptr row would pass without its handler ever running.
        action->setEnabled(true);
        action->trigger();
        if (c.seen) {
            // Compares the whole log, so a second box after the expected one fails as well.
            EXPECT_EQ(log, std::vector<std::string>{c.seen});
        } else {
            EXPECT_TRUE(log.empty()) << log.front();
        }
    }
    // Works in both directions: a menu item without a row fails, and so does a row whose command
    // is in no menu. A new menu command therefore needs a row in the table.
    EXPECT_EQ(tested, menuIds);
}

TEST_F(EditorCommands, TogglesFlipTheirSettingAndMarkTheSettingsChanged) {
    ASSERT_EQ(Start(), 0);
    struct Toggle {
        int id;
        // A pointer to member, so that one loop can read a different setting of the shared object
        // for each command.
        uint16_t EditorSettings::*value;
    };
    for (const Toggle& t :
         {Toggle{cmd::Thru, &EditorSettings::thru}, Toggle{cmd::AutoReset, &EditorSettings::aReset},
          Toggle{cmd::RolPitchWheel, &EditorSettings::rolPWhl},
          Toggle{cmd::RolSavePatches, &EditorSettings::rolSvPat}}) {
        SCOPED_TRACE(t.id);
        // Cleared for each command; otherwise the first toggle would set the flag for all those
        // after it.
        Settings().settingsChanged = false;
        const uint16_t before = Settings().*t.value;
        window->Command(t.id);
        // Only the change is checked, so the test does not depend on the default of any of these
        // settings.
        EXPECT_NE(Settings().*t.value, before);
        EXPECT_TRUE(Settings().settingsChanged);
        // The check marks are read after a refresh, which brings the actions in line with the
        // settings.
        window->UpdateMenus();
        EXPECT_EQ(window->Action(t.id)->isChecked(), Settings().*t.value != 0);
    }
    window->Command(cmd::GeneralMidi);
    window->UpdateMenus();
    EXPECT_TRUE(window->Action(cmd::GeneralMidi)->isChecked());
}

TEST_F(EditorCommands, CommandsWithoutMenuItems) {
    // Passed straight to the window, since there is no menu action to trigger. An unknown number
    // must end in the "not supported" box and not be dropped in silence.
    window->Command(1207);
    EXPECT_EQ(log, std::vector<std::string>{kLater});
    log.clear();
    window->Command(cmd::InlineEdit);
    EXPECT_TRUE(log.empty());
}

TEST_F(EditorCommands, EditMenuWorksOnTheTrackList) {
    ASSERT_EQ(song::OpenSong(Fixture("format1_three_tracks.mid")), 0);
    window->Command(cmd::SongLoaded);
    // Tracks count from 0, so this is the second one, named "Piano". Copy, Delete and Paste all
    // work on the current track.
    song::Song().currentTrack = 1;
    window->Command(cmd::Copy);
    window->UpdateMenus();
    EXPECT_TRUE(window->Action(cmd::Paste)->isEnabled());
    window->Command(cmd::Delete);
    EXPECT_EQ(song::Song().usedTracks, 2);
    // Two tracks and the empty row after them.
    EXPECT_EQ(window->List()->RowCount(), 3);
    window->Command(cmd::Paste);
    EXPECT_EQ(song::Song().usedTracks, 3);
    // Joining the names of rows 1 and 2 checks the order too: the pasted track must be back in
    // front of "Drums", not at the end of the list.
    EXPECT_EQ(window->List()->CellText(1, 1) + window->List()->CellText(2, 1), "PianoDrums");
    EXPECT_TRUE(log.empty()) << log.front();
}

TEST_F(EditorCommands, WhilePlayingTheSongAndDeviceCommandsAreGreyedAndIgnored) {
    ASSERT_EQ(song::OpenSong(Fixture("format1_three_tracks.mid")), 0);
    window->Command(cmd::SongLoaded);
    // Only the flag is set and nothing is really played: the menus and the command handler go by
    // this state alone.
    Transport().playing = true;
    window->UpdateMenus();
    for (int id : {cmd::New,       cmd::Open,          cmd::Save,           cmd::SaveAs,
                   cmd::MergeSong, cmd::ImportRol,     cmd::ImportSysEx,    cmd::Undo,
                   cmd::Cut,       cmd::Copy,          cmd::Paste,          cmd::Clear,
                   cmd::Delete,    cmd::ChangeChannel, cmd::Information,    cmd::Transform,
                   cmd::Thru,      cmd::RecordFilter,  cmd::SysExLibrarian, cmd::SysExCustomize,
                   cmd::Reset,     cmd::Advanced,      cmd::Configure,      cmd::Timebase,
                   cmd::SongKey,   cmd::GeneralMidi,   cmd::ExportAudio})
        EXPECT_FALSE(window->Action(id)->isEnabled()) << id;
    // The other half of the rule: these stay usable during play, so greying the whole menu would
    // fail here.
    for (int id :
         {cmd::Exit, cmd::Metronome, cmd::AutoReset, cmd::EventList, cmd::About, cmd::Preferences})
        EXPECT_TRUE(window->Action(id)->isEnabled()) << id;
    // Keys reach the handler even when the menu is greyed: it ignores them.
    window->Command(cmd::New);
    // The track count shows that the song was left alone, and the empty log that the user was not
    // asked anything either.
    window->Command(cmd::Delete);
    EXPECT_EQ(song::Song().usedTracks, 3);
    EXPECT_TRUE(log.empty());
    // Set by hand above, so it is put back by hand before the fixture takes the window down.
    Transport().playing = false;
}

TEST_F(EditorCommands, MergeAndPasteAreGreyedWithAFullSong) {
    ASSERT_EQ(song::OpenSong(Fixture("format1_three_tracks.mid")), 0);
    // Paste needs something on the clipboard, or it would be greyed for that reason and the track
    // limit would not be tested.
    window->Command(cmd::Copy); // a song image on the clipboard
    song::NewSong();
    window->UpdateMenus();
    // With no tracks there is nothing to merge into, so Merge is greyed at both ends of the range,
    // while Paste may fill an empty song.
    EXPECT_FALSE(window->Action(cmd::MergeSong)->isEnabled());
    EXPECT_TRUE(window->Action(cmd::Paste)->isEnabled());
    // Only the counter is changed, with no tracks behind it, because the menus look at the number
    // alone. At 64 both commands are off and at 63 both are on, so 64 is the limit.
    song::Song().usedTracks = 64;
    window->UpdateMenus();
    EXPECT_FALSE(window->Action(cmd::MergeSong)->isEnabled());
    EXPECT_FALSE(window->Action(cmd::Paste)->isEnabled());
    song::Song().usedTracks = 63;
    window->UpdateMenus();
    EXPECT_TRUE(window->Action(cmd::MergeSong)->isEnabled());
    EXPECT_TRUE(window->Action(cmd::Paste)->isEnabled());
    // Takes back the invented count, since no tracks with data stand behind it.
    song::Song().usedTracks = 0;
}

// The save-changes guard before New, answered each way.
struct GuardCase {
    // Also becomes part of the test's name, where GoogleTest allows only letters, digits and
    // underscores and wants each name once.
    const char* name;
    // Given out in order, one for each box or file dialog. The path counts only for a file dialog;
    // "OUT" is replaced in the test.
    std::vector<BoxReply> answers;
    bool emptied;
    bool saved;
    // The full log in order, so an extra question fails the case as well as a missing one.
    std::vector<std::string> seen;
};
// CTest lists a case by this, not by its bytes.
void PrintTo(const GuardCase& c, std::ostream* os) {
    *os << c.name;
}

// Adds the parameter to the existing fixture. TestWithParam would not do, because it brings its
// own Test base besides the one in EditorTest.
class EditorGuard : public EditorTest, public ::testing::WithParamInterface<GuardCase> {};

TEST_P(EditorGuard, NewAfterChanges) {
    const GuardCase& c = GetParam();
    fs::copy_file(Fixture("format1_three_tracks.mid"), dir + "/in.mid");
    ASSERT_EQ(song::OpenSong(dir + "/in.mid"), 0);
    window->Command(cmd::SongLoaded);
    // Set after SongLoaded, so that the song counts as changed at the moment New is chosen.
    song::Song().songModified = true;
    song::Song().songFileName.clear(); // untitled: Yes asks for a name
    for (BoxReply r : c.answers) {
        // The cases are built before any SetUp has run, when the test's folder is not known yet,
        // so they carry a mark that is turned into a real path here. The loop copies each reply
        // because the parameter is const.
        if (r.path == "OUT")
            r.path = dir + "/out.mid";
        replies.push_back(r);
    }
    window->Command(cmd::New);
    EXPECT_EQ(log, c.seen);
    // Compares two truth values, so a song that was emptied when it should have stayed fails just
    // like the reverse.
    EXPECT_EQ(song::Song().usedTracks == 0, c.emptied);
    EXPECT_EQ(fs::exists(dir + "/out.mid"), c.saved);
    // A song that was kept must still count as changed, or the next New or Exit would drop it
    // without asking.
    if (!c.emptied) {
        EXPECT_TRUE(song::Song().songModified);
    }
}

// Cancelling the file dialog after Yes has to stop New as a whole: the song was not saved, so it
// may not be emptied. Only No and a completed save lead to an empty song, and only the save leaves
// a file.
INSTANTIATE_TEST_SUITE_P(
    Answers, EditorGuard,
    ::testing::Values(
        GuardCase{"Cancel", {{kBoxCancel, ""}}, false, false, {"box:Save Changes to Song?"}},
        GuardCase{"No", {{kBoxNo, ""}}, true, false, {"box:Save Changes to Song?"}},
        GuardCase{"YesThenName",
                  {{kBoxYes, ""}, {kBoxOk, "OUT"}},
                  true,
                  true,
                  {"box:Save Changes to Song?", "file:Save As"}},
        GuardCase{"YesThenCancelTheDialog",
                  {{kBoxYes, ""}, {kBoxCancel, ""}},
                  false,
                  false,
                  {"box:Save Changes to Song?", "file:Save As"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EditorCommands, SaveWritesTheFileAndSetsTheTitle) {
    ASSERT_EQ(song::OpenSong(Fixture("format1_three_tracks.mid")), 0);
    window->Command(cmd::SongLoaded);
    // The name has no extension; the save adds ".mid", and the title shows the name as completed.
    replies.push_back({kBoxOk, dir + "/saved"});
    window->Command(cmd::SaveAs);
    EXPECT_TRUE(fs::exists(dir + "/saved.mid"));
    EXPECT_EQ(window->windowTitle(), "Quaverbox - saved.mid");
    // It matters for the next step too: with the flag still set, New would bring up the
    // save-changes box.
    EXPECT_FALSE(song::Song().songModified);
    // Reopened, it holds the same tracks.
    window->Command(cmd::New);
    // Queued only after New, so that this answer goes to the Open dialog and to nothing before it.
    replies.push_back({kBoxOk, dir + "/saved.mid"});
    window->Command(cmd::Open);
    EXPECT_EQ(song::Song().usedTracks, 3);
    EXPECT_EQ(window->List()->CellText(1, 1), "Piano");
}

TEST_F(EditorCommands, CloseRunsTheGuard) {
    // Shown first, so that isVisible() below can tell a window that was kept from one that was
    // closed.
    window->show();
    song::Song().songModified = true;
    replies.push_back({kBoxCancel, ""});
    // close() returns false when the window refuses the close event, which is how Cancel in the
    // guard reaches the caller.
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(window->isVisible());
    replies.push_back({kBoxNo, ""});
    EXPECT_TRUE(window->close());
}

using EditorKeys = EditorTest;

TEST_F(EditorKeys, SingleLettersDoNotFireWhileTheEditBoxHasTheFocus) {
    window->show();
    // Only the active window can have the keyboard focus, so without this setFocus would not make
    // the edit box the focus widget.
    QApplication::setActiveWindow(window.get());
    QLineEdit* edit = window->List()->EditBox();
    edit->show();
    edit->setFocus();
    Pump();
    // Stops here if the focus did not arrive, as the key checks below would then say nothing about
    // the edit box.
    ASSERT_EQ(QApplication::focusWidget(), edit);
    // P and M are commands when the list has the focus, as the tests here show. All the letters
    // must arrive as text: one taken as a shortcut would be missing from the box.
    QTest::keyClicks(edit, "pmrs");
    EXPECT_EQ(edit->text(), "pmrs");
    EXPECT_TRUE(log.empty()) << log.front();
    // The window-wide keys still work there.
    QTest::keyClick(edit, Qt::Key_F2);
    EXPECT_TRUE(log.empty()) << log.front();
    ASSERT_NE(window->View(1), nullptr); // the event list opened
    // Closes the event list by deleting it, and the pump lets the resulting events run before the
    // focus goes back to the list.
    delete window->View(1);
    Pump();

    edit->hide();
    window->List()->setFocus();
    Pump();
    // The same letter now acts as a command. Start was not called in this test, so the library is
    // unconfigured and its refusal is the visible sign that Play was reached.
    QTest::keyClick(window->List(), Qt::Key_P);
    // Play was asked for: the unconfigured library refuses it with its own text.
    EXPECT_EQ(log, std::vector<std::string>{"box:Pulsark Library has not been configured"});
}

TEST_F(EditorKeys, AcceleratorTablesReachTheirCommands) {
    window->show();
    QApplication::setActiveWindow(window.get());
    window->List()->setFocus();
    Pump();
    QTest::keyClick(window->List(), Qt::Key_F1);
    QTest::keyClick(window->List(), Qt::Key_F12, Qt::ControlModifier);
    QTest::keyClick(window->List(), Qt::Key_A, Qt::ControlModifier);
    // The extra parentheses are needed because the preprocessor does not treat braces as a group:
    // the commas in the list would split it into several macro arguments. The order of the entries
    // is the order of the keys.
    EXPECT_EQ(log, (std::vector<std::string>{"help:index.html", "file:Open", "file:Save As"}));
    log.clear();
    // Mute with M on a song with tracks.
    ASSERT_EQ(song::OpenSong(Fixture("format1_three_tracks.mid")), 0);
    window->Command(cmd::SongLoaded);
    song::Song().currentTrack = 1;
    // M mutes the current track and Shift+M brings it back; column 7 of the list shows the state.
    QTest::keyClick(window->List(), Qt::Key_M);
    EXPECT_EQ(window->List()->CellText(1, 7), "Mute");
    QTest::keyClick(window->List(), Qt::Key_M, Qt::ShiftModifier);
    EXPECT_NE(window->List()->CellText(1, 7), "Mute");
}

TEST_F(EditorKeys, SoloMutesTheOthersAndSoloAgainBringsThemBack) {
    ASSERT_EQ(song::OpenSong(Fixture("format1_three_tracks.mid")), 0);
    window->Command(cmd::SongLoaded);
    song::Song().currentTrack = 1;
    // Solo acts on the current track: rows 0 and 2 become muted and row 1 stays heard.
    window->Command(cmd::Solo);
    EXPECT_EQ(window->List()->CellText(0, 7), "Mute");
    EXPECT_NE(window->List()->CellText(1, 7), "Mute");
    EXPECT_EQ(window->List()->CellText(2, 7), "Mute");
    // The second Solo on the same track ends it. The loop covers the three tracks only, not the
    // empty row below them.
    window->Command(cmd::Solo);
    for (int row = 0; row < 3; ++row)
        EXPECT_NE(window->List()->CellText(row, 7), "Mute");
}

TEST_F(EditorKeys, TrackListShowsTheColumns) {
    ASSERT_EQ(song::OpenSong(Fixture("format1_three_tracks.mid")), 0);
    window->Command(cmd::SongLoaded);
    TrackList* list = window->List();
    // The empty row after the last track.
    EXPECT_EQ(list->CellText(3, 3), "none");
    EXPECT_EQ(list->CellText(3, 4), "none");
    EXPECT_EQ(list->CellText(3, 6), "0");
    EXPECT_EQ(list->CellText(3, 7), "0");
    EXPECT_EQ(list->CellText(3, 8), "1");
    // Tab walks the columns, skipping the hidden one; Down selects the next track.
    list->setFocus();
    const int column = list->CurrentColumn();
    QTest::keyClick(list, Qt::Key_Right);
    EXPECT_EQ(list->CurrentColumn(), column + 1);
    // Starting from column 1, the first press gives 2 and three more would give 5 if every column
    // were visited; ending at 6 means that one was stepped over.
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(list, Qt::Key_Right);
    EXPECT_EQ(list->CurrentColumn(), 6);
    song::Song().currentTrack = 0;
    // The track was changed behind the list's back, so the list is refilled to take up the new
    // selection. Otherwise Down could start from the old row.
    list->Fill(false);
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(song::Song().currentTrack, 1);
}

using EditorHelpers = EditorTest;

TEST_F(EditorHelpers, GetRangedIntClampsAndSays) {
    QDialog d;
    auto* field = new QLineEdit(&d);
    // GetRangedInt looks up its field by number within the dialog, so the field needs one before
    // the call.
    SetControlId(field, 1230);
    struct Case {
        const char* text;
        int result;
        bool told;
    };
    // "20" is above the range and becomes 16, "-3" is below it and becomes 1, and a text that is
    // no number also ends at the lower limit. Only "7" passes without a message.
    for (const Case& c :
         {Case{"20", 16, true}, Case{"7", 7, false}, Case{"x", 1, true}, Case{"-3", 1, true}}) {
        log.clear();
        field->setText(c.text);
        EXPECT_EQ(GetRangedInt(&d, 1230, 1, 16), c.result) << c.text;
        // The corrected number is also written back to the field, so the user sees the value that
        // is used.
        EXPECT_EQ(field->text().toInt(), c.result);
        EXPECT_EQ(Logged("box:Value must be between 1 and 16"), c.told) << c.text;
    }
}

// Gives an empty text when the dialog has no label with this number, so a wrong dialog shows up as
// a failed comparison and not as a crash.
QString LineOf(QDialog& d, int id) {
    auto* label = qobject_cast<QLabel*>(Control(&d, id));
    return label ? label->text() : QString();
}

TEST_F(EditorHelpers, WelcomeOnFirstRunAndOnceAfterAnUpgrade) {
    struct Case {
        const char* file;
        const char* line1; // nullptr: no box
    };
    // The box depends on the version in the file: no [Editor] section means a first run, 530 is
    // older than the current 548 and means an upgrade, and 548 means no box. SaveSettings stores
    // 548, so a saved file falls under the last case and the upgrade text does not come again.
    for (const Case& c :
         {Case{"", "Welcome to Quaverbox.  I hope you enjoy it."},
          Case{"[Editor]\nClef=3\nVersion=530\n", "Welcome to the new version of Quaverbox."},
          Case{"[Editor]\nClef=3\nVersion=548\n", nullptr}}) {
        SCOPED_TRACE(c.file);
        WriteSettings(std::string(c.file) + "[Pulsark]\nConfig=D0,0\n");
        // The first-run state must come from this round's file, so what the round before left in
        // memory is thrown away before Start.
        Settings() = EditorSettings{};
        ASSERT_EQ(Start(), 0);
        log.clear();
        QString line1;
        // Reads the line while the dialog is up, because the dialog cannot be counted on once
        // ShowWelcome has returned.
        onDialog = [&line1](QDialog& d) {
            line1 = LineOf(d, dlg::kLine1);
            return int(QDialog::Accepted);
        };
        ShowWelcome(window.get());
        if (c.line1) {
            EXPECT_EQ(log, std::vector<std::string>{"dialog:WelcomeBox"});
            EXPECT_EQ(line1, c.line1);
        } else {
            EXPECT_TRUE(log.empty());
        }
        // Ends the round's library set-up, as the next round calls Start again with another file.
        X34();
    }
}

TEST_F(EditorHelpers, AboutNamesTheLibraryAndWhetherItIsConfigured) {
    WriteSettings("[Pulsark]\nConfig=D0,0\n");
    ASSERT_EQ(Start(), 0);
    QString line1, line2;
    // Stays in place for both About commands, so the second one overwrites the lines with its own.
    onDialog = [&](QDialog& d) {
        line1 = LineOf(d, dlg::kLine1);
        line2 = LineOf(d, dlg::kLine2);
        return int(QDialog::Accepted);
    };
    window->Command(cmd::About);
    // The text is compared in full, so it has to follow a change of the library's version number.
    EXPECT_EQ(line1, "PULSARK.DLL Version: 2.24");
    EXPECT_EQ(line2, "MME, Unconfigured");
    X34();
    // One loopback output is enough for "Configured", while the "D0,0" above left the library
    // unconfigured. The new file is written before Start because it is read only there.
    WriteSettings("[Pulsark]\nConfig=" + LoopbackConfig(1, false) + "\n");
    ASSERT_EQ(Start(), 0);
    window->Command(cmd::About);
    EXPECT_EQ(line2, "MME, Configured");
}

} // namespace
} // namespace editor::test
