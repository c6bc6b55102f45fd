// The event list window: opening on the current track, following it and the play position,
// refusing edits while playing, paging a long track, committing on close, and its heading row.
#include "event_test_support.h"

#include "editor/base/settings.h"
#include "editor/base/transport_state.h"
#include "editor/events/event_ops.h"
#include "editor/resources/commands.h"
#include "editor/shell/track_list.h"
#include "platform/memory.h"
#include "platform/mmsystem.h"
#include "song/smf_reader.h"
#include "song/smf_writer.h"

#include <QAbstractButton>
#include <QAction>
#include <QScrollBar>
#include <QTest>

namespace editor::test {
namespace {

using EventList = EventsTest;

// Opens the event list on a song built in memory, works it by keys, menu commands and
// notifications, and checks the list, the expanded records and the settings. Edits change the
// expanded copy of the current track; closing the window packs that copy back into the track's
// row, which is where Undo and saving find it. The packed bytes are copied out here so that a test
// can compare a row before and after, and a row without a packed block gives an empty vector.
std::vector<uint8_t> PackedBytes(int track) {
    const song::TrackEntry& row = song::Song().rows[size_t(track)];
    if (!row.packed)
        return {};
    auto* p = static_cast<const uint8_t*>(platform::GlobalLock(row.packed));
    std::vector<uint8_t> bytes(p, p + row.packedLength);
    platform::GlobalUnlock(row.packed);
    return bytes;
}

TEST_F(EventList, OpensOnTheCurrentTrackAndFollowsIt) {
    // The second argument makes track 1 current, so the list must open there and not on the first
    // track.
    MakeSong({{MsgRec(0, 0xC0, 1)}, {NoteRec(0, 1, 60, 90, 59), NoteRec(5, 1, 62, 90, 59)}}, 1);
    std::strcpy(song::Song().rows[1].name, "Piano");
    OpenList();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->windowTitle(), "Track 1: Piano");
    EXPECT_EQ(list->List()->Count(), 2);
    EXPECT_EQ(list->List()->Selection(), 0);
    // Another track chosen in the track list.
    window->Command(cmd::TrackListNotify, 0);
    EXPECT_EQ(list->windowTitle(), "Track 0: ");
    EXPECT_EQ(list->List()->Count(), 1);
    // An empty row: an empty list; Insert still works there.
    window->Command(cmd::TrackListNotify, 2);
    EXPECT_EQ(list->List()->Count(), 0);
    EXPECT_EQ(list->List()->Selection(), -1);
    // These commands need a selected event; with none they must do nothing, without even a message
    // box.
    for (int id : {1103, 1102, 1105, 1106, 1107})
        list->Command(id);
    EXPECT_TRUE(log.empty());
    // Insert opens two dialogs in turn: the first is answered with a type, and the event's own
    // dialog is accepted as it stands.
    onDialog = [](QDialog& d) {
        if (d.property("template") == "EventType")
            d.findChild<QAbstractButton*>("3012")->click();
        d.accept();
        return d.result();
    };
    list->Command(1101);
    EXPECT_EQ(list->List()->Count(), 1);
}

TEST_F(EventList, FollowsThePlayPositionAndRefusesEditsWhilePlaying) {
    std::vector<Rec> notes;
    for (int i = 0; i < 200; ++i)
        notes.push_back(NoteRec(uint32_t(i * 60), 1, 60 + i % 12, 90, 59));
    MakeSong({notes});
    OpenList();
    // The position is a record's index, not a time: note 150 starts at tick 9000.
    window->SendToViews(cmd::PlayPosition, 150);
    EXPECT_EQ(list->List()->Selection(), 150);
    // The followed event has to be scrolled into view, so it must lie from the first visible line
    // up to, but not including, first plus the number of lines.
    const int first = list->List()->FirstVisible();
    EXPECT_LE(first, 150);
    EXPECT_GT(first + list->List()->VisibleLines(), 150);

    Transport().playing = true;
    QTest::keyClick(list->List(), Qt::Key_Delete);
    QTest::keyClick(list->List(), Qt::Key_3);
    EXPECT_EQ(Records().size(), 200u);
    EXPECT_EQ(Records()[150].value, 59);
    list->UpdateMenus();
    // Editing is greyed during a run, while 1104, which just switches an option, stays available.
    EXPECT_FALSE(list->Action(1103)->isEnabled());
    EXPECT_TRUE(list->Action(1104)->isEnabled());
    // Sending the commands directly goes past the greyed menu, so this shows that the operations
    // refuse by themselves.
    for (int id : {1101, 1102, 1103, 1105, 1106, 1107, 1109, 1151, 1214}) {
        list->Command(id);
        EXPECT_EQ(Records().size(), 200u) << id;
    }
    EXPECT_TRUE(log.empty());
    // Cleared by hand, because no real run was started that would end and clear it.
    Transport().playing = false;
}

TEST_F(EventList, ALongTrackPagesThroughOnDemand) {
    std::vector<Rec> notes;
    for (int i = 0; i < 8000; ++i)
        notes.push_back(NoteRec(uint32_t(i * 10), 1, 60, 90, 9));
    MakeSong({notes});
    OpenList();
    ASSERT_EQ(list->List()->Count(), 8000);
    list->resize(list->width(), 400);
    // The new height has to take effect before the number of visible lines is read.
    QApplication::processEvents();
    const int page = list->List()->VisibleLines();
    QTest::keyClick(list->List(), Qt::Key_PageDown);
    EXPECT_EQ(list->List()->Selection(), page);
    QTest::keyClick(list->List(), Qt::Key_End);
    EXPECT_EQ(list->List()->Selection(), 7999);
    // At the end the last page fills the window, so the top line is the count less one page.
    EXPECT_EQ(list->List()->verticalScrollBar()->value(), 8000 - page);
    QTest::keyClick(list->List(), Qt::Key_Home);
    EXPECT_EQ(list->List()->Selection(), 0);
}

TEST_F(EventList, ClosingCommitsTheTrackAndUndoRestoresIt) {
    MakeSong({{MsgRec(0, 0xC0, 1), NoteRec(0, 1, 60, 90, 59), NoteRec(120, 1, 62, 90, 59)}});
    // Taken before the list opens, to be compared after closing and again after Undo.
    const std::vector<uint8_t> before = PackedBytes(0);
    OpenList();
    list->List()->Select(1);
    QTest::keyClick(list->List(), Qt::Key_Delete);
    list->close();
    // Lets the closed window go away, so that the main window no longer holds its view.
    QApplication::processEvents();
    EXPECT_EQ(window->View(1), nullptr);
    EXPECT_TRUE(song::Song().songModified);
    EXPECT_NE(PackedBytes(0), before);
    EXPECT_EQ(song::Song().rows[0].eventCount, 2);
    EXPECT_EQ(window->List()->CellText(0, 7), "2");
    const std::string saved = dir + "/edited.mid";
    ASSERT_EQ(song::SaveSong(saved), 0);

    // Triggering a disabled action does nothing, so the menu state is renewed and checked before
    // Undo is used.
    window->UpdateMenus();
    ASSERT_TRUE(window->Action(cmd::Undo)->isEnabled());
    window->Action(cmd::Undo)->trigger();
    EXPECT_EQ(PackedBytes(0), before);

    // The saved file holds the edited track.
    ASSERT_EQ(song::OpenSong(saved), 0);
    EXPECT_EQ(song::Song().rows[0].eventCount, 2);
}

class SoundingEventList : public EventList {
protected:
    // Set in the constructor, which the test framework runs before SetUp, so the port is part of
    // the settings from the start.
    SoundingEventList() {
        settings = "[Editor]\nVersion=548\n[Pulsark]\nConfig=" + LoopbackConfig(1, false) + "\n";
    }
    std::vector<std::vector<uint8_t>> Sent() {
        std::vector<std::vector<uint8_t>> out;
        for (const platform::loopback::Received& r : platform::loopback::Take(0))
            out.push_back(r.bytes);
        return out;
    }
};

TEST_F(SoundingEventList, TheUsersSelectionIsSoundedAndTheFollowedPositionIsNot) {
    MakeSong(
        {{NoteRec(0, 1, 60, 90, 59), NoteRec(120, 3, 64, 80, 59), NoteRec(240, 1, 67, 70, 59)}});
    OpenList();
    // Throws away whatever opening the list sounded, so that the next read starts with the key
    // press.
    Sent();
    QTest::keyClick(list->List(), Qt::Key_Down);
    const std::vector<std::vector<uint8_t>> sent = Sent();
    ASSERT_FALSE(sent.empty());
    // The second note is on channel 3, which makes its status 0x92.
    EXPECT_EQ(sent.front(), (std::vector<uint8_t>{0x92, 64, 80}));
    window->SendToViews(cmd::PlayPosition, 2);
    EXPECT_EQ(list->List()->Selection(), 2);
    EXPECT_TRUE(Sent().empty());
    // With the option off, even the user's own move to another event sends nothing.
    Settings().soundIt = 0;
    QTest::keyClick(list->List(), Qt::Key_Up);
    EXPECT_TRUE(Sent().empty());
}

TEST_F(EventList, OptionsAreToggledAndRemembered) {
    MakeSong({{MsgRec(0, 0xC0, 1)}});
    OpenList();
    // Cleared first, so that finding it set below proves the switches mark the settings for
    // saving.
    Settings().settingsChanged = false;
    QTest::keyClick(list->List(), Qt::Key_Period);
    QTest::keyClick(list->List(), Qt::Key_T);
    list->Action(1104)->trigger();
    list->Action(1108)->trigger();
    const EditorSettings& s = Settings();
    EXPECT_EQ(s.dotted, 1);
    EXPECT_EQ(s.triplet, 1);
    EXPECT_EQ(s.relStart, 1);
    EXPECT_EQ(s.soundIt, 0);
    EXPECT_TRUE(s.settingsChanged);
    EXPECT_TRUE(list->Action(1112)->isChecked());

    // The main window's keys work in the list too: F2 closes it again.
    QApplication::setActiveWindow(list);
    // Shortcuts go to the active window, so the key press has to wait until the list is active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(list));
    list->List()->setFocus();
    QTest::keyClick(list->List(), Qt::Key_F2);
    // Delivers the pending deferred deletions at once, so the view is gone before it is checked.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(window->View(1), nullptr);
}

TEST_F(EventList, AHeadingRowNamesTheColumnsAboveTheLines) {
    MakeSong({{NoteRec(240, 1, 60, 100, 119)}});
    OpenList();
    ASSERT_NE(list, nullptr);
    events::EventListBox* box = list->List();
    QWidget* heading = box->Heading();
    ASSERT_NE(heading, nullptr);
    // Right over the lines, as wide; 25 lines still show.
    EXPECT_EQ(heading->geometry().bottom() + 1, box->viewport()->geometry().top());
    EXPECT_EQ(heading->width(), box->viewport()->width());
    EXPECT_EQ(box->VisibleLines(), 25);
    // Each name stands where its column of a note's line starts (or ends, when right-aligned).
    song::EventRecord note = song::MakeRecord(240, 0x90, 60, 100, 119);
    const events::LineTexts line =
        events::FormatLine(note, song::Expanded().heap, 120, song::kSharpNoteNames, 0, 1);
    std::vector<std::string> names;
    for (const events::LinePiece& title : events::HeadingLine().pieces) {
        names.push_back(title.text);
        // Both column and width must agree with a piece of the note's line; the same column alone
        // would miss a right-aligned name that ends elsewhere.
        const bool aligned = std::any_of(
            line.pieces.begin(), line.pieces.end(), [&](const events::LinePiece& piece) {
                return piece.column == title.column && piece.width == title.width;
            });
        EXPECT_TRUE(aligned) << title.text;
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Time", "Event", "Ch", "Data", "Length"}));
    // The names are drawn.
    const QImage image = heading->grab().toImage();
    const QColor face = heading->palette().color(QPalette::Button);
    int inked = 0;
    // Counts the pixels across the middle of the heading that differ from the button colour; a
    // heading without text would leave next to none.
    for (int x = 0; x < image.width(); ++x)
        inked += image.pixelColor(x, image.height() / 2) != face;
    EXPECT_GT(inked, 10);
}

} // namespace
} // namespace editor::test
