// Editing the track list's cells in place: names, channel, patch and port, applied when the
// edit box is left and committed with the track.
#include "event_test_support.h"

#include "editor/base/settings.h"
#include "editor/base/transport_state.h"
#include "editor/resources/commands.h"
#include "editor/shell/track_list.h"
#include "platform/memory.h"

#include <QLineEdit>
#include <QTest>

#include <algorithm>

namespace editor::test {
namespace {

using TrackListEdit = EventsTest;

std::string PackedText(int track) {
    const song::TrackEntry& row = song::Song().rows[size_t(track)];
    auto* p = static_cast<const char*>(platform::GlobalLock(row.packed));
    std::string bytes(p, p + row.packedLength);
    platform::GlobalUnlock(row.packed);
    return bytes;
}

class Cells : public TrackListEdit {
protected:
    void SetUp() override {
        TrackListEdit::SetUp();
        // Keys typed into the edit box are typing only while it has the focus.
        window->show();
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    // Moves to `column` of the current row with the arrow keys and opens the edit box.
    QLineEdit* Open(int column) {
        TrackList* l = window->List();
        l->setFocus();
        while (l->CurrentColumn() != column)
            QTest::keyClick(l, l->CurrentColumn() < column ? Qt::Key_Right : Qt::Key_Left);
        QTest::keyClick(l, Qt::Key_Return);
        return l->EditBox()->isVisible() ? l->EditBox() : nullptr;
    }
    void TypeInto(QLineEdit* edit, const char* text, Qt::Key end) {
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, end);
    }
};

TEST_F(Cells, RenamedTrackIsCommittedWithItsNewName) {
    MakeSong({{NoteRec(0, 1, 60, 90, 59)}, {NoteRec(0, 2, 62, 90, 59)}});
    std::strcpy(song::Song().rows[0].name, "Old");
    QLineEdit* edit = Open(1);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->text(), "Old");
    EXPECT_EQ(edit->maxLength(), 32);
    TypeInto(edit, "Bass", Qt::Key_Return);
    EXPECT_FALSE(edit->isVisible());
    EXPECT_STREQ(song::Song().rows[0].name, "Bass");
    EXPECT_EQ(window->List()->CellText(0, 1), "Bass");
    // Moving to the next track commits this one: its data carries the new name.
    QTest::keyClick(window->List(), Qt::Key_Down);
    EXPECT_EQ(song::Song().currentTrack, 1);
    EXPECT_NE(PackedText(0).find("Bass"), std::string::npos);
    EXPECT_EQ(PackedText(0).find("Old"), std::string::npos);
    EXPECT_TRUE(song::Song().songModified);
}

TEST_F(Cells, NumbersAreLimitedAndApplied) {
    struct Case {
        int column;
        const char* typed;
        Qt::Key end;
        int channel, patch, port; // the row afterwards
    } cases[] = {
        {3, "17", Qt::Key_Tab, 15, 255, 0},  // channel 16, and Tab goes on to the patch
        {3, "x", Qt::Key_Return, 0, 255, 0}, // not a number: 0, raised to channel 1
        {4, "0", Qt::Key_Return, 0, 0, 0},   // patch 0 with base 1: raised to 0
        {4, "200", Qt::Key_Return, 0, 127, 0},
        {8, "9", Qt::Key_Return, 0, 255, 0}, // one port configured
        {3, "5", Qt::Key_Escape, 0, 255, 0}, // Escape leaves the cell as it was
    };
    Settings().patchBse = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.typed) + " in column " + std::to_string(c.column));
        MakeSong({{NoteRec(0, 1, 60, 90, 59), NoteRec(10, 1, 62, 90, 59)}});
        song::Song().rows[0].patch = 255;
        QLineEdit* edit = Open(c.column);
        ASSERT_NE(edit, nullptr);
        TypeInto(edit, c.typed, c.end);
        EXPECT_FALSE(edit->isVisible());
        EXPECT_EQ(window->List()->CurrentColumn(), c.end == Qt::Key_Tab ? 4 : c.column);
        const song::TrackEntry& t = song::Song().rows[0];
        EXPECT_EQ(t.channel, c.channel);
        EXPECT_EQ(t.patch, c.patch);
        EXPECT_EQ(t.port, c.port);
        const std::vector<song::EventRecord> r = Records();
        for (const song::EventRecord& x : r) {
            if (x.IsNote()) {
                EXPECT_EQ(x.status & 0x0F, c.channel);
            }
        }
        const bool programAdded = c.patch != 255;
        EXPECT_EQ(r.size(), programAdded ? 3u : 2u);
        if (programAdded) {
            EXPECT_EQ(r[0].status, 0xC0);
            EXPECT_EQ(r[0].data1, c.patch);
        }
    }
}

TEST_F(Cells, SeveralChannelsShowAnEmptyChannelAndNoPatch) {
    MakeSong({{NoteRec(0, 1, 60, 90, 59), NoteRec(0, 2, 62, 90, 59)}, {}});
    ASSERT_EQ(song::Song().rows[0].channel, 254);
    QLineEdit* edit = Open(3);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->text(), "");
    QTest::keyClick(edit, Qt::Key_Escape);
    EXPECT_EQ(Open(4), nullptr);
    // A read-only column opens nothing.
    EXPECT_EQ(Open(6), nullptr);
}

// Notes that fill most of a track, and a text whose length the test sets to fill the rest.
std::vector<Rec> PaddedNotes() {
    std::vector<Rec> track = {{0, song::kTextRecord, 1, 0, 0, std::string(1000, 'x')}};
    // Nine bytes a note: alternate channels give each note-on its status byte, and each step
    // of 150 ticks takes two.
    for (uint32_t i = 0; i < 7000; ++i)
        track.push_back(NoteRec(300 * i, 1 + int(i % 2), 60, 90, 150));
    return track;
}

// A rename that makes the track too big to pack: the track cannot be left, played or thrown
// away without asking, and the edit is still there to be undone by the user.
TEST_F(Cells, ARenameThatCannotBeCommittedIsKept) {
    std::vector<Rec> big = PaddedNotes();
    MakeSong({{NoteRec(0, 1, 60, 90, 59)}, big});
    const long over = long(song::kMaxPackedLength) - 10 - long(song::Song().rows[1].packedLength);
    big.front().data.resize(size_t(long(big.front().data.size()) + over));
    MakeSong({{NoteRec(0, 1, 60, 90, 59)}, big}, 1);
    ASSERT_EQ(song::Song().rows[1].packedLength, song::kMaxPackedLength - 10);
    const std::string before = PackedText(1);
    const std::string name = "Twenty Character Nam";

    QLineEdit* edit = Open(1);
    ASSERT_NE(edit, nullptr);
    TypeInto(edit, name.c_str(), Qt::Key_Return);
    log.clear();
    TrackList* l = window->List();
    QTest::mouseClick(l->viewport(), Qt::LeftButton, {},
                      QPoint(l->width() / 2, l->RowHeight() / 2));
    EXPECT_EQ(log, std::vector<std::string>{"box:Track 1 is too big for Quaverbox to handle."});
    EXPECT_EQ(song::Song().currentTrack, 1);
    EXPECT_EQ(l->CurrentRow(), 1);
    EXPECT_TRUE(song::Expanded().expanded);
    EXPECT_TRUE(song::Expanded().expandedModified);
    EXPECT_EQ(std::string(song::Song().rows[1].name), name);
    EXPECT_EQ(PackedText(1), before);
    EXPECT_TRUE(song::Song().songModified);

    // Play would play the track without the edit: it does not start.
    log.clear();
    window->Command(cmd::Play);
    EXPECT_EQ(log, std::vector<std::string>{"box:Track 1 is too big for Quaverbox to handle."});
    EXPECT_FALSE(Transport().playing);
    EXPECT_FALSE(Transport().libraryBusy);

    // Exit asks before the edit goes.
    log.clear();
    replies.push_back({kBoxCancel, ""});
    EXPECT_FALSE(window->close());
    EXPECT_EQ(log, (std::vector<std::string>{"box:Track 1 is too big for Quaverbox to handle.",
                                             "box:Save Changes to Song?"}));
    EXPECT_TRUE(song::Expanded().expandedModified);

    // A shorter name fits, and then the track can be left.
    edit = Open(1);
    ASSERT_NE(edit, nullptr);
    TypeInto(edit, "Short", Qt::Key_Return);
    log.clear();
    QTest::keyClick(l, Qt::Key_Up);
    EXPECT_TRUE(log.empty()) << log.front();
    EXPECT_EQ(song::Song().currentTrack, 0);
    EXPECT_NE(PackedText(1).find("Short"), std::string::npos);
}

} // namespace
} // namespace editor::test
