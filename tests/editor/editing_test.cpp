// The editing commands run from the real main window's menus on the demo song, with the
// dialogs answered by script: the song changes, is marked modified, refreshes, and undoes.
#include "editor_fixture.h"

#include "editor/base/settings.h"
#include "editor/base/transport_state.h"
#include "editor/resources/commands.h"
#include "editor/shell/track_list.h"
#include "platform/memory.h"
#include "song/track_storage.h"
#include "song/track_table.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <tuple>
#include <vector>

namespace editor::test {
namespace {

// The environment variable wins over the path built in at compile time, so the tests can run
// against a source tree that has been moved.
std::string DemoSong() {
    const char* root = std::getenv("QVBX_SOURCE_DIR");
    return std::string(root ? root : QVBX_DEFAULT_SOURCE_DIR) + "/demo/demo.mid";
}

// Copies the bytes out while the block is locked, since the pointer is good only until the unlock.
// A row without a packed block gives an empty vector, which is why callers check that their first
// copy is not empty before comparing with it.
std::vector<uint8_t> PackedBytes(int track) {
    const song::TrackEntry& row = song::Song().rows[size_t(track)];
    std::vector<uint8_t> bytes;
    if (!row.packed)
        return bytes;
    auto* p = static_cast<const uint8_t*>(platform::GlobalLock(row.packed));
    bytes.assign(p, p + row.packedLength);
    platform::GlobalUnlock(row.packed);
    return bytes;
}

// The dialogs' controls have their numeric id as object name. The result is null when the id is
// absent or belongs to another widget type, and the callers use it unchecked.
template <typename T> T* Find(QDialog& d, int id) {
    return d.findChild<T*>(QString::number(id));
}

using EditorEditing = EditorTest;

TEST_F(EditorEditing, TransposeFromTheMenuChangesTheTrackAndUndoRestoresIt) {
    ASSERT_EQ(Start(), 0);
    window->OpenFromCommandLine(DemoSong());
    ASSERT_GE(song::Song().usedTracks, 2);
    // Choosing row 1 in the list makes it the current track, the one the menu command works on.
    window->Command(cmd::TrackListNotify, 1);
    ASSERT_EQ(song::Song().currentTrack, 1);
    const std::vector<uint8_t> before = PackedBytes(1);
    ASSERT_FALSE(before.empty());
    ASSERT_FALSE(song::Song().songModified);

    // Runs in place of the dialog's own event loop: it fills in the controls, and accept() sets
    // the result that is handed back as the user's answer.
    onDialog = [](QDialog& d) {
        Find<QRadioButton>(d, 1090)->click(); // by semitones
        Find<QLineEdit>(d, 1093)->setText("5");
        d.accept();
        return d.result();
    };
    window->Action(cmd::Transpose)->trigger();
    EXPECT_EQ(log, std::vector<std::string>{"dialog:Transpose"});
    EXPECT_NE(PackedBytes(1), before);
    EXPECT_TRUE(song::Song().songModified);
    EXPECT_EQ(song::Song().currentTrack, 1);

    // The enabled state of Undo is brought up to date here, after the edit, so the check below
    // sees the state the menu would show.
    window->UpdateMenus();
    ASSERT_TRUE(window->Action(cmd::Undo)->isEnabled());
    window->Action(cmd::Undo)->trigger();
    EXPECT_EQ(PackedBytes(1), before);
}

TEST_F(EditorEditing, CancelledDialogLeavesTheSongUnmodified) {
    ASSERT_EQ(Start(), 0);
    window->OpenFromCommandLine(DemoSong());
    window->Command(cmd::TrackListNotify, 1);
    const std::vector<uint8_t> before = PackedBytes(1);
    // No onDialog is set, so the fixture's dialog script returns Rejected.
    window->Action(cmd::Transpose)->trigger(); // the script answers Cancel
    EXPECT_EQ(PackedBytes(1), before);
    EXPECT_FALSE(song::Song().songModified);
}

TEST_F(EditorEditing, TimeBaseRescalesTheSongAndRefreshesTheListAndTransport) {
    ASSERT_EQ(Start(), 0);
    window->OpenFromCommandLine(DemoSong());
    // The local name hides the namespace only where no :: follows, so song::Song() still means the
    // namespace.
    song::TrackTable& song = song::Song();
    ASSERT_EQ(song.timebase, 120);
    const int32_t length = Transport().songLength;
    ASSERT_GT(length, 0);
    const QString beats = window->List()->CellText(1, 6);

    onDialog = [](QDialog& d) {
        auto* choices = Find<QComboBox>(d, 1054);
        // Chosen by text, so the order of the entries does not matter. If 240 were not offered,
        // findText would give -1 and clear the selection.
        choices->setCurrentIndex(choices->findText("240"));
        d.accept();
        return d.result();
    };
    window->Action(cmd::Timebase)->trigger();
    EXPECT_EQ(song.timebase, 240);
    EXPECT_TRUE(song.songModified);
    // The list was rebuilt from the rescaled song: the same beats, and the transport's length
    // in the new ticks.
    EXPECT_EQ(window->List()->RowCount(), song.usedTracks + 1);
    EXPECT_EQ(window->List()->CellText(1, 6), beats);
    // Going from 120 to 240 ticks a beat doubles every tick count, while the length in beats stays
    // the same.
    EXPECT_EQ(Transport().songLength, 2 * length);
}

TEST_F(EditorEditing, MidiDialogsRoundTripTheSettingsOnOkAndLeaveThemOnCancel) {
    ASSERT_EQ(Start(), 0);
    EditorSettings& s = Settings();
    // The two metronome clicks get different channels, notes and velocities, so a dialog that
    // mixed up the first and the second would be noticed.
    s.metro = 2, s.recOnly = 1;
    s.metCh1 = 3, s.metNt1 = 40, s.metVc1 = 70;
    s.metCh2 = 5, s.metNt2 = 50, s.metVc2 = 90;
    s.realTime = 1, s.sendRT = 0, s.sendClk = 0, s.syncMode = 1, s.timer = 5;
    s.recFltr = 0x12, s.sysExcl = 1;
    const EditorSettings before = s;
    // Compares just the fields set above. The settingsChanged flag is left out because OK is
    // expected to change it.
    auto same = [&] {
        return std::tie(s.metro, s.recOnly, s.metCh1, s.metNt1, s.metVc1, s.metCh2, s.metNt2,
                        s.metVc2, s.realTime, s.sendRT, s.sendClk, s.syncMode, s.timer, s.recFltr,
                        s.sysExcl) == std::tie(before.metro, before.recOnly, before.metCh1,
                                               before.metNt1, before.metVc1, before.metCh2,
                                               before.metNt2, before.metVc2, before.realTime,
                                               before.sendRT, before.sendClk, before.syncMode,
                                               before.timer, before.recFltr, before.sysExcl);
    };
    // Each dialog is cancelled first and accepted second, with no control touched either time. The
    // flag is cleared at the start of each round, so it cannot carry over from the dialog before.
    for (int id : {cmd::Metronome, cmd::Advanced, cmd::RecordFilter}) {
        SCOPED_TRACE(id);
        s.settingsChanged = false;
        onDialog = nullptr; // Cancel
        window->Command(id);
        EXPECT_FALSE(s.settingsChanged);
        EXPECT_TRUE(same());
        onDialog = [](QDialog& d) {
            d.accept();
            return d.result();
        };
        window->Command(id);
        // OK marks the settings as changed even though every value is the same as before.
        EXPECT_TRUE(s.settingsChanged);
        EXPECT_TRUE(same()) << "the dialog shows what the settings hold and OK keeps it";
    }
}

TEST_F(EditorEditing, ImportSysExAddsATrackThatTheListShows) {
    ASSERT_EQ(Start(), 0);
    window->OpenFromCommandLine(DemoSong());
    const int tracks = song::Song().usedTracks;
    const std::string path = dir + "/patch.syx";
    // Two complete messages, each from F0 to F7, which become two events in one new track.
    const char bytes[] = {'\xF0', '\x43', '\x00', '\xF7', '\xF0', '\x41', '\x10', '\xF7'};
    // The temporary stream closes at the end of this statement, so the whole file is on disk
    // before the import reads it.
    std::ofstream(path, std::ios::binary).write(bytes, sizeof bytes);
    BoxReply chosen;
    chosen.path = path;
    replies.push_back(chosen);
    window->Action(cmd::ImportSysEx)->trigger();
    EXPECT_EQ(log, std::vector<std::string>{"file:Import System Exclusive"});
    EXPECT_EQ(song::Song().usedTracks, tracks + 1);
    // The list shows one row more than there are tracks: tracks + 1 after the import, plus the
    // empty row at the end.
    EXPECT_EQ(window->List()->RowCount(), tracks + 2);
    // Rows count from 0, so the old number of tracks is the row of the new one.
    EXPECT_EQ(window->List()->CellText(tracks, 7), "2"); // one event per message
    EXPECT_TRUE(song::Song().songModified);
}

} // namespace
} // namespace editor::test
