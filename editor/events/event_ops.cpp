#include "editor/events/event_ops.h"

#include "editor/editing/dialog_support.h"
#include "editor/editing/text_convert.h"
#include "editor/events/event_dialogs.h"
#include "editor/shell/main_window.h"
#include "editor/shell/settings.h"
#include "editor/transport/transport_state.h"
#include "song/song_ui.h"

#include <QApplication>

#include <algorithm>
#include <optional>

namespace editor::events {

namespace {

constexpr int kNoteOnButton = 3009;
constexpr int kProgramButton = 3012;

song::EventRecord beforeCopy;
int rememberedInsert = 0; // none yet: Note On
int rememberedSearch = kProgramButton;

bool Busy() {
    return Transport().playing || Transport().recording;
}

QWidget* Owner() {
    return QApplication::activeWindow();
}

// The records, locked, when `index` names one of them; else nullptr (and nothing locked).
song::EventRecord* LockAt(int index, bool report) {
    song::EventRecord* r = song::LockNotes();
    if (!r) {
        if (report)
            song::Ui().Report("Cannot lock notes");
        return nullptr;
    }
    if (index < 0 || index >= song::Expanded().eventTotal) {
        song::UnlockNotes(false);
        return nullptr;
    }
    return r;
}

// A copy of record `index` while nothing plays; none for a bad index.
std::optional<song::EventRecord> CopyOf(int index) {
    if (Busy())
        return std::nullopt;
    const song::EventRecord* r = LockAt(index, false);
    if (!r)
        return std::nullopt;
    const song::EventRecord copy = r[index];
    song::UnlockNotes(false);
    return copy;
}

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

void FreeData(const song::EventRecord& record) {
    if (record.HasData() && record.value)
        song::Expanded().heap.Free(record.value);
}

// A record the type dialog's kind starts from: a copy of the selection when the kinds match,
// else the kind's defaults on the selection's channel.
song::EventRecord NewEvent(uint8_t kind, const song::EventRecord* selected) {
    if (selected && (selected->status & 0xF0) == kind && kind != song::kTextRecord &&
        kind != song::kSysExRecord)
        return *selected;
    song::EventRecord e;
    e.status = kind;
    if (kind >= 0x80 && kind <= 0xE0 && selected && selected->status >= 0x80 &&
        selected->status <= 0xEF)
        e.status = uint8_t(kind | (selected->status & 0x0F));
    switch (kind) {
    case song::kTempoRecord:
        e.value = 12000;
        break;
    case song::kTimeSignatureRecord:
        e.data1 = 4;
        e.data2 = 2;
        break;
    case song::kTextRecord:
        e.data1 = 1;
        break;
    case 0x90:
        e.data2 = 64;
        e.value = StoredDuration(std::max<int>(song::Song().timebase, 2));
        break;
    case 0xE0:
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

int EditEvent(MainWindow& main, int index) {
    std::optional<song::EventRecord> copy = CopyOf(index);
    if (!copy || !RunKindDialog(*copy))
        return 1;
    return ReplaceEvent(main, index, *copy);
}

int ReplaceEvent(MainWindow& main, int index, const song::EventRecord& copy) {
    const std::optional<song::EventRecord> old = CopyOf(index);
    if (!old)
        return 1;
    const song::EventRecord before = *old;
    beforeCopy = before;
    song::EventRecord* r = song::LockNotes();
    r[index] = copy;
    // The new text or bytes are in place: only now does the old block go.
    if (before.HasData() && before.value != copy.value)
        FreeData(before);
    if (copy.Time() == before.Time()) {
        song::UnlockNotes(true);
        main.SendToViews(kRecordsChanged, IndexPair(index, index));
    } else if (Settings().relStart) {
        song::RetimeRecord(index, before);
        song::UnlockNotes(true);
        main.SendToViews(kRecordsChanged, IndexPair(index, Total()));
    } else {
        const int moved = song::PlaceRecord(index);
        song::UnlockNotes(true);
        main.SendToViews(kRecordsChanged, IndexPair(moved, index));
    }
    return 0;
}

int InsertNewEvent(MainWindow& main, int index) {
    if (Busy())
        return 1;
    song::EventRecord* r = song::LockNotes();
    if (!r)
        return 1;
    song::ExpandedTrack& e = song::Expanded();
    const bool selected = index >= 0 && index < e.eventTotal;
    const song::EventRecord selection = selected ? r[index] : song::EventRecord{};
    const bool full = e.eventTotal + 1 >= e.capacity;
    song::UnlockNotes(false);
    if (full) {
        song::Ui().Report("No room for another event");
        return 1;
    }
    if (selected)
        beforeCopy = selection;
    const bool tempoAllowed = song::Song().currentTrack == 0;
    int checked = rememberedInsert ? rememberedInsert : kNoteOnButton;
    if (!tempoAllowed && checked < 3002)
        checked = kNoteOnButton;
    EventTypeDialog type(Owner(), EventTypeDialog::Insert, checked, tempoAllowed);
    if (editing::RunDialog(type) != QDialog::Accepted || type.Chosen() < 0)
        return 1;
    rememberedInsert = type.Chosen();
    song::EventRecord event =
        NewEvent(uint8_t((rememberedInsert - 3000) * 16), selected ? &selection : nullptr);
    if (!RunKindDialog(event))
        return 1;
    return AddEvent(main, event);
}

int AddEvent(MainWindow& main, const song::EventRecord& event) {
    if (Busy())
        return 1;
    const int at = song::AddRecord(event);
    if (at < 0) {
        FreeData(event);
        song::Ui().Report("No room for another event");
        return 1;
    }
    song::LockNotes();
    song::UnlockNotes(true);
    main.SendToViews(kRecordInserted, IndexPair(at, at));
    return 0;
}

int DeleteSelectedEvent(MainWindow& main, int index) {
    if (Busy())
        return 1;
    song::EventRecord* r = LockAt(index, true);
    if (!r)
        return 1;
    beforeCopy = r[index];
    song::RemoveRecord(index);
    song::UnlockNotes(true);
    main.SendToViews(kRecordRemoved, IndexPair(index, index));
    return 0;
}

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

int SetDuration(MainWindow& main, int index, uint32_t length) {
    if (Busy())
        return 1;
    song::EventRecord* r = LockAt(index, true);
    if (!r)
        return 1;
    if (!r[index].IsNote()) {
        song::UnlockNotes(false);
        return 1;
    }
    if (length == 0) {
        const int timebase = CurrentTexts().timebase;
        LengthDialog d(Owner(), "Duration", "Duration",
                       "&Note Duration:", ShownLength(r[index].value), timebase);
        if (editing::RunDialog(d) != QDialog::Accepted) {
            song::UnlockNotes(false);
            return 1;
        }
        length = d.Amount();
        r = song::Expanded().records;
    }
    beforeCopy = r[index];
    r[index].value = StoredDuration(length);
    if (index + 1 < Total()) {
        const song::EventRecord old = r[index + 1];
        const uint32_t end = r[index].Time() + ShownLength(r[index].value);
        r[index + 1].SetTime(std::min<uint32_t>(end, song::kMaxRecordTime));
        song::RetimeRecord(index + 1, old);
        song::UnlockNotes(true);
        main.SendToViews(kRecordsChanged, IndexPair(index, Total()));
    } else {
        song::UnlockNotes(true);
        main.SendToViews(kRecordsChanged, IndexPair(index, index));
    }
    return 0;
}

int InsertRest(MainWindow& main, int index) {
    if (Busy())
        return 1;
    song::EventRecord* r = LockAt(index, false);
    if (!r)
        return 1;
    const uint32_t gap = r[index].Time() - (index > 0 ? r[index - 1].Time() : 0);
    const int timebase = CurrentTexts().timebase;
    LengthDialog d(Owner(), "RestLength", "Rest Length", "&Rest Length:", gap, timebase);
    if (editing::RunDialog(d) != QDialog::Accepted) {
        song::UnlockNotes(false);
        return 1;
    }
    r = song::Expanded().records;
    beforeCopy = r[index];
    r[index].SetTime(std::min<uint32_t>(r[index].Time() + d.Amount(), song::kMaxRecordTime));
    song::RetimeRecord(index, beforeCopy);
    song::UnlockNotes(true);
    main.SendToViews(kRecordsChanged, IndexPair(index, Total()));
    return 0;
}

int MakeChord(MainWindow& main, int index) {
    if (Busy())
        return 1;
    song::EventRecord* r = LockAt(index, true);
    if (!r)
        return 1;
    beforeCopy = r[index];
    r[index].SetTime(index > 0 ? r[index - 1].Time() : 0);
    song::RetimeRecord(index, beforeCopy);
    song::UnlockNotes(true);
    main.SendToViews(kRecordsChanged, IndexPair(index, Total()));
    return 0;
}

int SearchEvent(int selection) {
    if (Busy())
        return -1;
    EventTypeDialog type(Owner(), EventTypeDialog::Search, rememberedSearch, true);
    if (editing::RunDialog(type) != QDialog::Accepted || type.Chosen() < 0)
        return -1;
    rememberedSearch = type.Chosen();
    return Search(selection, true);
}

int SearchAgain(int selection, bool forward) {
    if (Busy())
        return -1;
    return Search(selection, forward);
}

void ResetRemembered() {
    rememberedInsert = 0;
    rememberedSearch = kProgramButton;
    beforeCopy = {};
}

} // namespace editor::events
