// The event operations from the event list's keys and menus, with the dialogs answered by
// typing into them: the records change, move into time order, and the list follows.
#include "event_test_support.h"

#include "editor/base/settings.h"
#include "editor/events/event_dialogs.h"
#include "editor/events/event_ops.h"
#include "editor/resources/commands.h"

#include <QAbstractButton>
#include <QTest>

namespace editor::test {
namespace {

using EventOps = EventsTest;

std::vector<uint32_t> Times(const std::vector<song::EventRecord>& records) {
    std::vector<uint32_t> out;
    for (const song::EventRecord& r : records)
        out.push_back(r.Time());
    return out;
}

void Key(events::EventListWindow* list, Qt::Key key) {
    QTest::keyClick(list->List(), key);
}

TEST_F(EventOps, EditingANoteChangesItAndMovesItIntoTimeOrder) {
    MakeSong(
        {{NoteRec(0, 1, 60, 100, 59), NoteRec(120, 1, 62, 100, 59), NoteRec(240, 1, 64, 100, 59)}});
    OpenList();
    list->List()->Select(0);
    onDialog = [](QDialog& d) {
        Type(d, 1061, "2:060");
        Type(d, 1063, "3");
        Type(d, 1065, "d#6");
        Type(d, 1067, "0"); // a note on keeps at least velocity 1
        Type(d, 1069, "1:000");
        return PressOk(d);
    };
    Key(list, Qt::Key_Return);
    EXPECT_TRUE(Logged("dialog:EditEvent"));
    const std::vector<song::EventRecord> r = Records();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(Times(r), (std::vector<uint32_t>{120, 240, 300}));
    EXPECT_EQ(r[2].status, 0x92);
    EXPECT_EQ(r[2].data1, 75);
    EXPECT_EQ(r[2].data2, 1);
    EXPECT_EQ(r[2].value, 119);
    EXPECT_EQ(list->List()->Selection(), 2);
    EXPECT_TRUE(song::Expanded().expandedModified);
    EXPECT_EQ(events::BeforeCopy().Time(), 0u);
}

TEST_F(EventOps, RelativeEditingMovesTheTailWithTheEvent) {
    MakeSong(
        {{NoteRec(0, 1, 60, 100, 59), NoteRec(120, 1, 62, 100, 59), NoteRec(240, 1, 64, 100, 59)}});
    Settings().relStart = 1;
    OpenList();
    list->List()->Select(1);
    onDialog = [](QDialog& d) {
        Type(d, 1061, "1:030");
        return PressOk(d);
    };
    list->Command(1103);
    EXPECT_EQ(Times(Records()), (std::vector<uint32_t>{0, 150, 270}));
    // Before its predecessor: the time goes back and nothing moves.
    onDialog = [](QDialog& d) {
        Type(d, 1061, "0:000");
        Type(d, 1065, "C 4");
        return PressOk(d);
    };
    list->List()->Select(2);
    list->Command(1103);
    const std::vector<song::EventRecord> r = Records();
    EXPECT_EQ(Times(r), (std::vector<uint32_t>{0, 150, 270}));
    EXPECT_EQ(r[2].data1, 48);
}

TEST_F(EventOps, DialogFieldsKeepTheirLimitsAndSayWhenTooLong) {
    MakeSong({{NoteRec(0, 1, 60, 100, 59), MsgRec(10, 0xE0, 0, 64), Rec{20, 0x10, 4, 2, 0, {}}}});
    OpenList();
    struct Case {
        int index;
        std::vector<std::pair<int, std::string>> typed;
        std::string message;
        std::string shown; // the first typed field as shown afterwards
    } cases[] = {
        {0, {{1069, "0"}}, "", "0:002"},
        {0, {{1069, "546:016"}}, "", "546:015"},
        {0, {{1069, "600:000"}}, "Note is too long", "546:015"},
        {1, {{1065, "9000"}}, "", "8191"},
        {2, {{1065, "6"}}, "", "4"},
        {2, {{1063, "0"}}, "", "1"},
        {2, {{1061, "-1:000"}}, "Time is too long", "139809:016"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed[0].second);
        log.clear();
        std::string shown;
        onDialog = [&](QDialog& d) {
            for (const auto& [id, text] : c.typed)
                Type(d, id, text);
            const int result = PressOk(d);
            shown =
                d.findChild<QLineEdit*>(QString::number(c.typed[0].first))->text().toStdString();
            return result;
        };
        list->List()->Select(c.index);
        list->Command(1103);
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(Logged("box:" + c.message), !c.message.empty());
    }
    const std::vector<song::EventRecord> r = Records();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].value, 65534); // never the mark of a note left open
    EXPECT_EQ(r[1].data1 | r[1].data2 << 7, 16383);
}

TEST_F(EventOps, InsertedEventsGoBeforeThoseAtTheSameTime) {
    MakeSong({{MsgRec(0, 0xC0, 1), NoteRec(120, 5, 60, 90, 59), NoteRec(120, 1, 64, 90, 59)}});
    OpenList();
    list->List()->Select(1);
    // A control change takes the selected note's channel; the dialog moves it to 1:000.
    onDialog = [](QDialog& d) {
        if (d.property("template") == "EventType") {
            d.findChild<QAbstractButton*>("3011")->click();
            return PressOk(d);
        }
        EXPECT_EQ(d.windowTitle(), "Control Change");
        Type(d, 1061, "1:000");
        return PressOk(d);
    };
    Key(list, Qt::Key_Insert);
    std::vector<song::EventRecord> r = Records();
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[1].status, 0xB4);
    EXPECT_EQ(r[1].Time(), 120u);
    EXPECT_EQ(list->List()->Count(), 4);
    EXPECT_EQ(list->List()->Selection(), 1);

    // A note inserted while a note is selected is a copy of it, first at its time.
    list->List()->Select(3);
    onDialog = [](QDialog& d) {
        if (d.property("template") == "EventType") {
            d.findChild<QAbstractButton*>("3009")->click();
            return PressOk(d);
        }
        return PressOk(d);
    };
    list->Command(1101);
    r = Records();
    ASSERT_EQ(r.size(), 5u);
    EXPECT_EQ(r[1].status, 0x90);
    EXPECT_EQ(r[1].data1, 64);
    EXPECT_EQ(r[1].value, 59);
    EXPECT_EQ(list->List()->Selection(), 1);

    // Cancel inserts nothing.
    onDialog = nullptr;
    list->Command(1101);
    EXPECT_EQ(Records().size(), 5u);
}

TEST_F(EventOps, TempoAndSignaturesOnlyInTheFirstTrack) {
    MakeSong({{Rec{0, 0x00, 0, 0, 12000, {}}}, {NoteRec(0, 1, 60, 90, 59)}}, 1);
    OpenList();
    bool tempoEnabled = true;
    int checked = 0;
    onDialog = [&](QDialog& d) {
        tempoEnabled = d.findChild<QAbstractButton*>("3000")->isEnabled() ||
                       d.findChild<QAbstractButton*>("3001")->isEnabled();
        for (QAbstractButton* b : d.findChildren<QAbstractButton*>())
            if (b->isChecked())
                checked = b->objectName().toInt();
        return int(QDialog::Rejected);
    };
    list->Command(1101);
    EXPECT_FALSE(tempoEnabled);
    EXPECT_EQ(checked, 3009);
}

TEST_F(EventOps, TextAndSysExEditsThatFailLeaveTheEventAsItWas) {
    MakeSong({{Rec{0, 0x20, 1, 0, 0, "old text"}, Rec{0, 0xF0, 0xF0, 0, 0, "\x41\x10\xF7"}}});
    OpenList();
    // A System Exclusive message longer than 256 bytes is kept whole.
    std::string hex;
    for (int i = 0; i < 300; ++i)
        hex += "7F ";
    list->List()->Select(1);
    onDialog = [&](QDialog& d) {
        Type(d, 1065, hex);
        return PressOk(d);
    };
    list->Command(1103);
    EXPECT_EQ(Data(Records()[1]), std::string(300, '\x7F'));

    // Text that is not hexadecimal: a message, the dialog stays, the bytes stay.
    onDialog = [&](QDialog& d) {
        Type(d, 1065, "F0 XX");
        return PressOk(d);
    };
    list->Command(1103);
    EXPECT_TRUE(Logged("box:Invalid hexadecimal data"));
    EXPECT_EQ(Data(Records()[1]), std::string(300, '\x7F'));

    // A full heap: "Out of memory", and the old text is still there.
    song::EventDataHeap& heap = song::Expanded().heap;
    std::vector<song::HeapHandle> filler;
    while (song::HeapHandle h = heap.Allocate(512))
        filler.push_back(h);
    while (song::HeapHandle h = heap.Allocate(1))
        filler.push_back(h);
    list->List()->Select(0);
    onDialog = [&](QDialog& d) {
        Type(d, 1065, "new text");
        return PressOk(d);
    };
    log.clear();
    list->Command(1103);
    EXPECT_TRUE(Logged("box:Out of memory"));
    EXPECT_EQ(Data(Records()[0]), "old text");
    for (song::HeapHandle h : filler)
        heap.Free(h);

    list->Command(1103);
    const std::string stored = Data(Records()[0]);
    EXPECT_EQ(stored, std::string("new text") + '\0');
}

TEST_F(EventOps, NoteValuesEndTheNoteWhereTheNextEventStarts) {
    // A chord member at the note's time follows the note's end; the tail keeps its spacing.
    MakeSong({{NoteRec(0, 1, 60, 90, 59), NoteRec(0, 1, 64, 90, 59), NoteRec(60, 1, 67, 90, 59)}});
    Settings().dotted = 1;
    OpenList();
    list->List()->Select(0);
    QTest::keyClick(list->List(), Qt::Key_3); // a dotted quarter note
    std::vector<song::EventRecord> r = Records();
    EXPECT_EQ(r[0].value, 179);
    EXPECT_EQ(Times(r), (std::vector<uint32_t>{0, 180, 240}));
    EXPECT_EQ(events::NoteValueLength(8), 90u);
    Settings().dotted = 0;
    Settings().triplet = 1;
    EXPECT_EQ(events::NoteValueLength(8), 40u);

    // Chord brings the second note back to the first; Rest adds the amount typed.
    list->List()->Select(1);
    Key(list, Qt::Key_C);
    EXPECT_EQ(Times(Records()), (std::vector<uint32_t>{0, 0, 60}));
    onDialog = [](QDialog& d) {
        EXPECT_EQ(d.findChild<QLineEdit*>("1061")->text(), "0:060");
        Type(d, 1061, "0:030");
        return PressOk(d);
    };
    list->List()->Select(2);
    Key(list, Qt::Key_R);
    EXPECT_EQ(Times(Records()), (std::vector<uint32_t>{0, 0, 90}));

    // Duration through its dialog; a control change has no duration.
    onDialog = [](QDialog& d) {
        Type(d, 1061, "2:000");
        return PressOk(d);
    };
    list->List()->Select(2);
    Key(list, Qt::Key_D);
    EXPECT_EQ(Records()[2].value, 239);
}

TEST_F(EventOps, SearchFindsTheTypeAndStopsAtTheEnds) {
    MakeSong({{MsgRec(0, 0xC0, 1), NoteRec(0, 1, 60, 90, 59), MsgRec(120, 0xC3, 2),
               NoteRec(120, 1, 62, 90, 59), MsgRec(240, 0xB0, 7, 90)}});
    OpenList();
    list->List()->Select(0);
    int checked = 0;
    onDialog = [&](QDialog& d) {
        EXPECT_EQ(d.windowTitle(), "Search Event");
        for (QAbstractButton* b : d.findChildren<QAbstractButton*>())
            if (b->isChecked())
                checked = b->objectName().toInt();
        return PressOk(d);
    };
    Key(list, Qt::Key_S);
    EXPECT_EQ(checked, 3012); // Program Change until another type is searched for
    EXPECT_EQ(list->List()->Selection(), 2);
    // Past the last one the search does not wrap round to the first.
    Key(list, Qt::Key_N);
    EXPECT_TRUE(Logged("box:Not found"));
    EXPECT_EQ(list->List()->Selection(), 2);
    Key(list, Qt::Key_P);
    EXPECT_EQ(list->List()->Selection(), 0);
    EXPECT_FALSE(song::Expanded().expandedModified);
}

TEST_F(EventOps, DeletingTheLastEventSelectsTheNewLast) {
    MakeSong({{MsgRec(0, 0xC0, 1), MsgRec(10, 0xC0, 2), Rec{20, 0x20, 1, 0, 0, "gone"}}});
    OpenList();
    list->List()->Select(2);
    const size_t used = song::Expanded().heap.BytesUsed();
    Key(list, Qt::Key_Delete);
    EXPECT_EQ(Records().size(), 2u);
    EXPECT_LT(song::Expanded().heap.BytesUsed(), used);
    EXPECT_EQ(list->List()->Count(), 2);
    EXPECT_EQ(list->List()->Selection(), 1);
}

} // namespace
} // namespace editor::test
