/*
 * Builds songs from plain records by the song module's own steps (switch, lock, append, commit),
 * then reads the expanded track back as records, data bytes or drawn text. MakeSong needs the
 * window that SetUp starts, and OpenList then shows the song it loaded. Records, Data and both
 * line helpers share the module's single expanded track and its heap.
 */
#include "event_test_support.h"

#include "editor/base/settings.h"
#include "editor/events/event_dialogs.h"
#include "editor/events/event_ops.h"
#include "editor/resources/commands.h"

#include <QPlainTextEdit>
#include <QTest>

#include <cstring>

namespace editor::test {

void EventsTest::SetUp() {
    EditorTest::SetUp();
    // Written before Start, so a test must fill `settings` before this runs.
    if (!settings.empty())
        WriteSettings(settings);
    ASSERT_EQ(Start(), 0);
    events::ResetRemembered();
}

void EventsTest::MakeSong(const std::vector<std::vector<Rec>>& tracks, int current) {
    song::NewSong();
    for (size_t row = 0; row < tracks.size(); ++row) {
        // A failed ASSERT leaves only MakeSong; the calling test goes on.
        ASSERT_EQ(song::SwitchTrack(int(row)), 0);
        song::ExpandedTrack& e = song::Expanded();
        song::EventRecord* r = song::LockNotes();
        ASSERT_NE(r, nullptr);
        for (const Rec& x : tracks[row]) {
            song::EventRecord rec = song::MakeRecord(x.time, x.status, x.data1, x.data2, x.value);
            // For a record with data, `value` holds the heap handle of the bytes and replaces the
            // number given in Rec.
            if (rec.HasData() && !x.data.empty()) {
                rec.value = e.heap.Allocate(x.data.size());
                std::memcpy(e.heap.Lock(rec.value), x.data.data(), x.data.size());
                rec.data2 = 0;
            }
            r[e.eventTotal++] = rec;
        }
        song::UnlockNotes(true);
        ASSERT_EQ(song::CommitTrack(false), 0);
        song::DiscardExpanded();
    }
    song::Song().currentTrack = uint16_t(current);
    // Cleared after the commits, so a test that finds it set sees its own change.
    song::Song().songModified = false;
    window->Command(cmd::SongLoaded);
}

events::EventListWindow* EventsTest::OpenList() {
    window->Command(cmd::EventList);
    list = dynamic_cast<events::EventListWindow*>(window->View(1));
    return list;
}

std::vector<song::EventRecord> EventsTest::Records() {
    std::vector<song::EventRecord> out;
    song::EventRecord* r = song::LockNotes();
    // A failed lock gives an empty list, the same as an empty track.
    if (!r)
        return out;
    out.assign(r, r + song::Expanded().eventTotal);
    song::UnlockNotes(false);
    return out;
}

std::string EventsTest::Data(const song::EventRecord& r) {
    return events::RecordData(r, song::Expanded().heap);
}

namespace {

std::string Joined(const song::EventRecord& record) {
    const events::EventTexts t = events::CurrentTexts();
    const events::LineTexts line = events::FormatLine(record, song::Expanded().heap, t.timebase,
                                                      *t.names, t.middleC, t.patchBase);
    std::string out;
    for (const events::LinePiece& p : line.pieces) {
        // A piece with a width is right-aligned: column 10, width 5 and "123" start at 12. Text
        // longer than its width starts at the column.
        const size_t start =
            p.width ? p.column + p.width - std::min<size_t>(p.text.size(), size_t(p.width))
                    : size_t(p.column);
        if (out.size() < start)
            out.resize(start, ' ');
        // Overwrites what is there and grows past the end: "XYZ" at 4 over "abcdef" gives
        // "abcdXYZ".
        out.replace(start, std::min(p.text.size(), out.size() - start), p.text);
    }
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

} // namespace

std::string EventsTest::Line(int index) {
    // at() throws for an index outside the track.
    return Joined(Records().at(size_t(index)));
}

std::string EventsTest::LineOf(const Rec& x) {
    song::EventRecord rec = song::MakeRecord(x.time, x.status, x.data1, x.data2, x.value);
    song::EventDataHeap& heap = song::Expanded().heap;
    if (rec.HasData() && !x.data.empty()) {
        rec.value = heap.Allocate(x.data.size());
        std::memcpy(heap.Lock(rec.value), x.data.data(), x.data.size());
    }
    std::string line = Joined(rec);
    // The record never joins the track, so its bytes are released here, once the text is made.
    if (rec.HasData() && rec.value)
        heap.Free(rec.value);
    return line;
}

void Type(QDialog& d, int id, const std::string& text) {
    QWidget* w = d.findChild<QWidget*>(QString::number(id));
    ASSERT_NE(w, nullptr) << id;
    if (auto* plain = qobject_cast<QPlainTextEdit*>(w)) {
        plain->setPlainText(QString::fromStdString(text));
        return;
    }
    auto* edit = qobject_cast<QLineEdit*>(w);
    ASSERT_NE(edit, nullptr) << id;
    // Typed key by key after clearing, so the field's validator and length limit apply.
    edit->selectAll();
    edit->del();
    QTest::keyClicks(edit, QString::fromStdString(text));
}

int PressOk(QDialog& d) {
    d.accept();
    return d.result();
}

} // namespace editor::test
