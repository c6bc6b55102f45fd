// The conveniences of the main window: songs dropped on it, the recent songs at the bottom of
// the File menu, the extra file keys and the transport panel's tooltips.
#include "editor_fixture.h"

#include "editor/base/settings.h"
#include "editor/base/transport_state.h"
#include "editor/pianoroll/roll_commands.h"
#include "editor/resources/commands.h"
#include "editor/resources/dlg.h"
#include "editor/shell/file_conveniences.h"
#include "editor/shell/track_list.h"
#include "editor/transport/transport_panel.h"
#include "song/smf_reader.h"
#include "song/track_table.h"

#include <QAction>
#include <QApplication>
#include <QDropEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QTest>
#include <QUrl>

#include <filesystem>

namespace editor::test {
namespace {

namespace fs = std::filesystem;

class FileConveniences : public EditorTest {
protected:
    void SetUp() override {
        EditorTest::SetUp();
        window->show();
    }
    // A copy of a fixture song in the test's folder.
    std::string Song(const std::string& name, const char* fixture = "format1_three_tracks.mid") {
        const std::string path = dir + "/" + name;
        fs::copy_file(Fixture(fixture), path, fs::copy_options::overwrite_existing);
        return path;
    }
    // Drags files over the main window and drops them: whether the window took the drag.
    bool DropFiles(const QStringList& paths, bool drop = true) {
        QMimeData mime;
        QList<QUrl> urls;
        for (const QString& p : paths)
            urls.push_back(QUrl::fromLocalFile(p));
        mime.setUrls(urls);
        const QPoint at = window->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window.get(), &enter);
        if (!enter.isAccepted() || !drop)
            return enter.isAccepted();
        QDropEvent dropped(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window.get(), &dropped);
        Pump();
        return true;
    }
    QMenu* FileMenu() { return window->menuBar()->actions().value(0)->menu(); }
    // The File menu as it opens: its items' texts, separators as "-".
    std::vector<std::string> FileItems() {
        emit FileMenu()->aboutToShow();
        std::vector<std::string> items;
        for (QAction* a : FileMenu()->actions())
            items.push_back(a->isSeparator() ? "-" : a->text().toStdString());
        return items;
    }
    QAction* Recent(int n) {
        emit FileMenu()->aboutToShow();
        return FileMenu()->findChild<QAction*>(QString("Recent%1").arg(n));
    }
};

TEST_F(FileConveniences, ADroppedSongOpensAfterTheSaveChangesGuard) {
    const std::string first = Song("first.mid");
    const std::string second = Song("Second.MID", "format0_basic.mid");
    // Only songs are taken; the first song among the files dropped is opened.
    EXPECT_FALSE(DropFiles({QString::fromStdString(dir + "/notes.txt")}, false));
    ASSERT_TRUE(
        DropFiles({QString::fromStdString(dir + "/notes.txt"), QString::fromStdString(first)}));
    EXPECT_EQ(song::Song().songFileName, first);
    EXPECT_EQ(window->windowTitle(), "Quaverbox - first.mid");
    EXPECT_EQ(song::Song().usedTracks, 3);
    EXPECT_TRUE(log.empty()) << log.front();

    // Unsaved changes: Cancel keeps the song, No drops them and opens the other.
    song::Song().songModified = true;
    replies.push_back({kBoxCancel, ""});
    DropFiles({QString::fromStdString(second)});
    EXPECT_EQ(log, std::vector<std::string>{"box:Save Changes to Song?"});
    EXPECT_EQ(song::Song().songFileName, first);
    replies.push_back({kBoxNo, ""});
    DropFiles({QString::fromStdString(second)});
    EXPECT_EQ(song::Song().songFileName, second);

    // While a song plays nothing is taken, as File > Open is refused.
    Transport().playing = true;
    EXPECT_FALSE(DropFiles({QString::fromStdString(first)}, false));
    Transport().playing = false;
}

TEST_F(FileConveniences, TheLastFourSongsStandAtTheBottomOfTheFileMenu) {
    const std::string kept = Song("kept.mid");
    WriteSettings("[Editor]\nVersion=548\nRecent1=" + kept + "\nRecent2=" + dir +
                  "/gone.mid\nRecent3=" + kept + "\n");
    ASSERT_EQ(Start(), 0);
    // Read back without the repeated one; the menu's own items stay as they are.
    EXPECT_EQ(RecentSongs(), (std::vector<std::string>{kept, dir + "/gone.mid"}));
    const std::vector<std::string> items = FileItems();
    ASSERT_EQ(items.size(), 14u);
    EXPECT_EQ(items[10], "E&xit\tAlt+F4");
    EXPECT_EQ(items[11], "-");
    EXPECT_EQ(items[12], "&1 " + kept);
    EXPECT_EQ(items[13], "&2 " + dir + "/gone.mid");
    EXPECT_FALSE(Settings().settingsChanged);

    // A song that is gone is taken off the list, with a word.
    Recent(2)->trigger();
    EXPECT_EQ(log, std::vector<std::string>{"box:Cannot find file " + dir + "/gone.mid"});
    EXPECT_EQ(RecentSongs(), std::vector<std::string>{kept});
    EXPECT_TRUE(Settings().settingsChanged);
    EXPECT_EQ(Recent(2), nullptr);
    // One that is there opens.
    Recent(1)->trigger();
    EXPECT_EQ(song::Song().songFileName, kept);
    EXPECT_EQ(song::Song().usedTracks, 3);

    // Opened and saved songs come to the top; four are kept.
    for (const char* name : {"a.mid", "b.mid", "c.mid", "d.mid"}) {
        replies.push_back({kBoxOk, Song(name)});
        window->Command(cmd::Open);
    }
    replies.push_back({kBoxOk, dir + "/saved"});
    window->Command(cmd::SaveAs);
    EXPECT_EQ(RecentSongs(), (std::vector<std::string>{dir + "/saved.mid", dir + "/d.mid",
                                                       dir + "/c.mid", dir + "/b.mid"}));
    // Written at exit with the other settings, and read back at the next start.
    SaveSettings(dir);
    const std::string ini = ReadFile(dir + "/quavrbox.ini");
    EXPECT_NE(ini.find("Recent1=" + dir + "/saved.mid"), std::string::npos) << ini;
    EXPECT_NE(ini.find("Recent4=" + dir + "/b.mid"), std::string::npos) << ini;
    ASSERT_EQ(Start(), 0);
    EXPECT_EQ(RecentSongs().size(), 4u);
    EXPECT_EQ(RecentSongs().front(), dir + "/saved.mid");

    // While playing the recent songs are grey and do nothing.
    Transport().playing = true;
    EXPECT_FALSE(Recent(2)->isEnabled());
    Recent(2)->trigger();
    Transport().playing = false;
    EXPECT_EQ(song::Song().songFileName, dir + "/saved.mid");
}

TEST_F(FileConveniences, CommonFileKeysBesideTheEditorsOwnKeys) {
    // None of them is a key of the editor's own tables.
    for (const Accelerator& extra : FileKeys()) {
        const QKeyCombination combination =
            QKeySequence::fromString(extra.keys, QKeySequence::PortableText)[0];
        QKeyEvent press(QEvent::KeyPress, combination.key(), combination.keyboardModifiers(),
                        QString());
        for (const auto* table : {&NwAccel(), &NwMainAccel(), &pianoroll::NwGEditAccel()})
            for (const Accelerator& a : *table)
                EXPECT_FALSE(KeyMatches(a, &press)) << extra.keys << " is " << a.keys;
    }
    // The menu texts stay as they were, without the new keys.
    const std::vector<std::string> items = FileItems();
    EXPECT_EQ(items.front(), "&New");
    EXPECT_EQ(items[3], "Save &As...\tF12");

    QApplication::setActiveWindow(window.get());
    window->List()->setFocus();
    Pump();
    QTest::keyClick(window->List(), Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(log, std::vector<std::string>{"file:Save As"});
    log.clear();
    // Ctrl+N asks about unsaved changes, then empties the song.
    ASSERT_EQ(song::OpenSong(Fixture("format1_three_tracks.mid")), 0);
    window->Command(cmd::SongLoaded);
    song::Song().songModified = true;
    replies.push_back({kBoxNo, ""});
    QTest::keyClick(window->List(), Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(log, std::vector<std::string>{"box:Save Changes to Song?"});
    EXPECT_EQ(song::Song().usedTracks, 0);
    // Ctrl+Q closes the window, through the guard, also from the piano roll.
    window->Command(cmd::PianoRoll);
    QWidget* roll = window->View(2);
    ASSERT_NE(roll, nullptr);
    song::Song().songModified = true;
    replies.push_back({kBoxCancel, ""});
    QTest::keyClick(roll->focusProxy() ? roll->focusProxy() : roll, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(log.back(), "box:Save Changes to Song?");
    song::Song().songModified = false;
    QTest::keyClick(window->List(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_FALSE(window->isVisible());
}

TEST_F(FileConveniences, EveryPanelButtonAndFieldHasATooltip) {
    TransportPanel* panel = window->Panel();
    for (int id : {dlg::kRecord, dlg::kPlay, dlg::kRewind, dlg::kFastForward, dlg::kTrackListButton,
                   dlg::kPianoButton, dlg::kHelpButton, dlg::kBeatLabel, dlg::kBeatScroll,
                   dlg::kTempoLabel, dlg::kTempoScroll, dlg::kTimeText}) {
        QWidget* control = panel->ControlById(id);
        ASSERT_NE(control, nullptr) << id;
        EXPECT_FALSE(control->toolTip().isEmpty()) << id;
    }
    EXPECT_TRUE(panel->ControlById(dlg::kBeatScroll)->toolTip().contains("(B)"));
    EXPECT_TRUE(panel->ControlById(dlg::kTempoScroll)->toolTip().contains("(T)"));
}

} // namespace
} // namespace editor::test
