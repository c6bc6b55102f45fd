/*
 * Carries out the event list's commands on the current track: editing, inserting, deleting,
 * retiming and searching records. An edit that needs a dialog takes its data under a short lock,
 * runs the dialog with no lock held, then opens a TrackEdit, checks the index again, writes, and
 * announces the changed lines. Edits return 0 when done and 1 when nothing was changed; searches
 * return a record index or a negative number. The last chosen kinds and the copy of the record
 * before the latest edit are shared by all calls.
 */
#include "editor/events/event_ops.h"

#include "editor/base/settings.h"
#include "editor/base/transport_state.h"
#include "editor/editing/dialog_support.h"
#include "editor/editing/text_convert.h"
#include "editor/events/event_dialogs.h"
#include "song/song_document.h"
#include "song/song_ui.h"

#include <QApplication>

#include <algorithm>
#include <optional>

namespace editor::events {

namespace {

// Button ids are 3000 plus status / 16, so 3009 is status 0x90 and 3012 is 0xC0.
constexpr int kNoteOnButton = 3009;
constexpr int kProgramButton = 3012;

// Holds the record's fields only. The heap block its value names may be freed by ReplaceEvent, so
// do not read the data through this copy.
song::EventRecord beforeCopy;
int rememberedInsert = 0; // none yet: Note On
int rememberedSearch = kProgramButton;

bool Busy() {
    return Transport().playing || Transport().recording;
}

QWidget* Owner() {
    return QApplication::activeWindow();
}

// Whether the lock holds the records and `index` names one of them.
bool Holds(const song::NotesLock& r, int index, bool report) {
    // `report` covers only a failed lock; a bad index, such as -1 from an empty list, fails
    // without a message.
    if (!r) {
        if (report)
            song::Ui().Report("Cannot lock notes");
        return false;
    }
    return index >= 0 && index < song::Expanded().eventTotal;
}

// A copy of record `index` while nothing plays; none for a bad index. Dialogs work on such a
// copy: none runs while the records are locked.
std::optional<song::EventRecord> CopyOf(int index, bool report = false) {
    if (Busy())
        return std::nullopt;
    const song::NotesLock r;
    if (!Holds(r, index, report))
        return std::nullopt;
    return r[index];
}

// Also serves as the upper end of a changed range, one past the last record.
int Total() {
    return song::Expanded().eventTotal;
}

// Opens the dialog of the record's kind on `copy`; true on OK.
bool RunKindDialog(song::EventRecord& copy) {
    const EventTexts texts = CurrentTexts();
    song::EventDataHeap& heap = song::Expanded().heap;
    switch (copy.status & 0xF0) {
    case song::kTextRecord: {
        TextEventDialog d(Owner(), copy, heap, texts.timebase);
        return editing::RunDialog(d) == QDialog::Accepted;
    }
    case song::kSysExRecord: {
        SysExEventDialog d(Owner(), copy, heap, texts.timebase);
        return editing::RunDialog(d) == QDialog::Accepted;
    }
    default: {
        EventDialog d(Owner(), copy, texts);
        return editing::RunDialog(d) == QDialog::Accepted;
    }
    }
}

// For records without data `value` is a plain number, such as a note's length, and must not reach
// the heap.
void FreeData(const song::EventRecord& record) {
    if (record.HasData() && record.value)
        song::Expanded().heap.Free(record.value);
}

// A record the type dialog's kind starts from: a copy of the selection when the kinds match,
// else the kind's defaults on the selection's channel.
song::EventRecord NewEvent(uint8_t kind, const song::EventRecord* selected) {
    // Text and System Exclusive records are not copied, as two records would then share one heap
    // block and freeing it for one would break the other.
    if (selected && (selected->status & 0xF0) == kind && kind != song::kTextRecord &&
        kind != song::kSysExRecord)
        return *selected;
    song::EventRecord e;
    e.status = kind;
    // Keeps the channel between channel messages: kind 0xC0 with a selected 0x93 gives 0xC3.
    if (kind >= 0x80 && kind <= 0xE0 && selected && selected->status >= 0x80 &&
        selected->status <= 0xEF)
        e.status = uint8_t(kind | (selected->status & 0x0F));
    switch (kind) {
    case song::kTempoRecord:
        e.value = 12000;
        break;
    case song::kTimeSignatureRecord:
        // Four over two to the power of two, that is 4/4.
        e.data1 = 4;
        e.data2 = 2;
        break;
    case song::kTextRecord:
        e.data1 = 1;
        break;
    case 0x90:
        e.data2 = 64;
        // One quarter note long, as timebase is the ticks of a quarter in NoteValueLength.
        e.value = StoredDuration(std::max<int>(song::Song().timebase, 2));
        break;
    case 0xE0:
        // The centre of the wheel: 64 * 128 - 8192 = 0.
        e.data2 = 64;
        break;
    case song::kSysExRecord:
        e.data1 = 0xF0;
        break;
    default:
        break;
    }
    return e;
}

int Search(int selection, bool forward) {
    // Turns the button id back into a status: 3012 gives 12 * 16 = 0xC0.
    const int found =
        song::FindRecordOfKind(selection, uint8_t((rememberedSearch - 3000) * 16), forward);
    if (found < 0)
        song::Ui().Report("Not found");
    return found;
}

} // namespace

const song::EventRecord& BeforeCopy() {
    return beforeCopy;
}

int EditEvent(int index) {
    std::optional<song::EventRecord> copy = CopyOf(index);
    if (!copy || !RunKindDialog(*copy))
        return 1;
    return ReplaceEvent(index, *copy);
}

int ReplaceEvent(int index, const song::EventRecord& copy) {
    // Reads the record afresh, since a dialog may have run since the caller made its copy.
    const std::optional<song::EventRecord> old = CopyOf(index);
    if (!old)
        return 1;
    const song::EventRecord before = *old;
    beforeCopy = before;
    song::TrackEdit r;
    if (!Holds(r, index, false))
        return 1;
    r[index] = copy;
    // The new text or bytes are in place: only now does the old block go.
    if (before.HasData() && before.value != copy.value)
        FreeData(before);
    // With an unchanged time the order stays valid and one line is repainted. Otherwise relStart
    // decides whether the records are retimed from here on or only this one finds a new place.
    if (copy.Time() == before.Time()) {
        r.Changed(kRecordsChanged, IndexPair(index, index));
    } else if (Settings().relStart) {
        // Needs the record as it was, because r[index] already holds the new time.
        song::RetimeRecord(index, before);
        r.Changed(kRecordsChanged, IndexPair(index, Total()));
    } else {
        // The new index goes first in the pair, since the list selects the first one and so
        // follows the moved record.
        const int moved = song::PlaceRecord(index);
        r.Changed(kRecordsChanged, IndexPair(moved, index));
    }
    return 0;
}

int InsertNewEvent(int index) {
    if (Busy())
        return 1;
    song::EventRecord selection{};
    bool selected = false;
    bool full = false;
    {
        // The lock ends with this block, before the dialogs open.
        const song::NotesLock r;
        if (!r)
            return 1;
        const song::ExpandedTrack& e = song::Expanded();
        selected = index >= 0 && index < e.eventTotal;
        if (selected)
            selection = r[index];
        // Keeps one place spare: with a capacity of 100, an insert is refused from 99 records on.
        full = e.eventTotal + 1 >= e.capacity;
    }
    if (full) {
        song::Ui().Report("No room for another event");
        return 1;
    }
    if (selected)
        beforeCopy = selection;
    // Tempo and time signature, buttons 3000 and 3001, are offered only on track 0. On other
    // tracks a remembered one falls back to Note On.
    const bool tempoAllowed = song::Song().currentTrack == 0;
    int checked = rememberedInsert ? rememberedInsert : kNoteOnButton;
    if (!tempoAllowed && checked < 3002)
        checked = kNoteOnButton;
    EventTypeDialog type(Owner(), EventTypeDialog::Insert, checked, tempoAllowed);
    if (editing::RunDialog(type) != QDialog::Accepted || type.Chosen() < 0)
        return 1;
    // Remembered before the kind's own dialog runs, so the choice survives a cancel there.
    rememberedInsert = type.Chosen();
    song::EventRecord event =
        NewEvent(uint8_t((rememberedInsert - 3000) * 16), selected ? &selection : nullptr);
    if (!RunKindDialog(event))
        return 1;
    return AddEvent(event);
}

int AddEvent(const song::EventRecord& event) {
    if (Busy())
        return 1;
    // AddRecord picks the place and returns its index. When there is no room, no record will hold
    // the event's data block, so it is freed here.
    const int at = song::AddRecord(event);
    if (at < 0) {
        FreeData(event);
        song::Ui().Report("No room for another event");
        return 1;
    }
    song::TrackEdit edit;
    edit.Changed(kRecordInserted, IndexPair(at, at));
    return 0;
}

int DeleteSelectedEvent(int index) {
    if (Busy())
        return 1;
    song::TrackEdit r;
    if (!Holds(r, index, true))
        return 1;
    // Must be copied before the removal, after which this index names the next record.
    beforeCopy = r[index];
    song::RemoveRecord(index);
    r.Changed(kRecordRemoved, IndexPair(index, index));
    return 0;
}

// Multiplies first and divides once, so rounding down happens only at the end. With a timebase of
// 120 an eighth is 480 / 8 = 60 ticks, dotted 1440 / 16 = 90, as a triplet 960 / 24 = 40. With
// both settings on they cancel out.
uint32_t NoteValueLength(int noteValue) {
    uint32_t numerator = 4u * uint32_t(std::max<int>(song::Song().timebase, 1));
    uint32_t divisor = uint32_t(std::max(noteValue, 1));
    if (Settings().dotted) {
        numerator *= 3;
        divisor *= 2;
    }
    if (Settings().triplet) {
        numerator *= 2;
        divisor *= 3;
    }
    return numerator / divisor;
}

// A length of 0 opens the dialog with the note's present length. Records other than notes are
// refused.
int SetDuration(int index, uint32_t length) {
    const std::optional<song::EventRecord> note = CopyOf(index, true);
    if (!note || !note->IsNote())
        return 1;
    if (length == 0) {
        LengthDialog d(Owner(), "Duration", "Duration", "&Note Duration:",
                       ShownLength(note->value), CurrentTexts().timebase);
        if (editing::RunDialog(d) != QDialog::Accepted)
            return 1;
        length = d.Amount();
    }
    song::TrackEdit r;
    if (!Holds(r, index, false))
        return 1;
    beforeCopy = r[index];
    r[index].value = StoredDuration(length);
    // Moves the next record to the note's end: a note at 480 with length 120 puts it at 600. Its
    // old state is copied first, because RetimeRecord needs the time before the move.
    if (index + 1 < Total()) {
        const song::EventRecord old = r[index + 1];
        const uint32_t end = r[index].Time() + ShownLength(r[index].value);
        r[index + 1].SetTime(std::min<uint32_t>(end, song::kMaxRecordTime));
        song::RetimeRecord(index + 1, old);
        r.Changed(kRecordsChanged, IndexPair(index, Total()));
    } else {
        r.Changed(kRecordsChanged, IndexPair(index, index));
    }
    return 0;
}

int InsertRest(int index) {
    if (Busy())
        return 1;
    uint32_t gap = 0;
    {
        const song::NotesLock r;
        if (!Holds(r, index, false))
            return 1;
        // The distance to the record before, or to the track's start for the first one; the dialog
        // opens with it.
        gap = r[index].Time() - (index > 0 ? r[index - 1].Time() : 0);
    }
    LengthDialog d(Owner(), "RestLength", "Rest Length", "&Rest Length:", gap,
                   CurrentTexts().timebase);
    if (editing::RunDialog(d) != QDialog::Accepted)
        return 1;
    song::TrackEdit r;
    if (!Holds(r, index, false))
        return 1;
    beforeCopy = r[index];
    // The amount is added to the present time, so a record at 480 with a rest of 120 goes to 600,
    // but not past kMaxRecordTime.
    r[index].SetTime(std::min<uint32_t>(r[index].Time() + d.Amount(), song::kMaxRecordTime));
    song::RetimeRecord(index, beforeCopy);
    r.Changed(kRecordsChanged, IndexPair(index, Total()));
    return 0;
}

int MakeChord(int index) {
    if (Busy())
        return 1;
    song::TrackEdit r;
    if (!Holds(r, index, true))
        return 1;
    beforeCopy = r[index];
    // Gives the record the same time as the one before it, so both start together; the first
    // record goes to time 0.
    r[index].SetTime(index > 0 ? r[index - 1].Time() : 0);
    song::RetimeRecord(index, beforeCopy);
    r.Changed(kRecordsChanged, IndexPair(index, Total()));
    return 0;
}

int SearchEvent(int selection) {
    if (Busy())
        return -1;
    EventTypeDialog type(Owner(), EventTypeDialog::Search, rememberedSearch, true);
    if (editing::RunDialog(type) != QDialog::Accepted || type.Chosen() < 0)
        return -1;
    // Kept only after OK, so a cancelled dialog leaves the kind that SearchAgain looks for.
    rememberedSearch = type.Chosen();
    return Search(selection, true);
}

int SearchAgain(int selection, bool forward) {
    if (Busy())
        return -1;
    // Works without an earlier SearchEvent too: the remembered kind then is the starting one,
    // status 0xC0.
    return Search(selection, forward);
}

void ResetRemembered() {
    rememberedInsert = 0;
    rememberedSearch = kProgramButton;
    beforeCopy = {};
}

} // namespace editor::events
