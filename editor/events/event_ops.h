// The single-event operations the event list and the piano roll share: edit, insert and delete
// one event, the step-entry operations (duration, rest, chord) and searching by event type.
// Each works on the current track's expanded records, asks through the event dialogs where it
// needs to, and tells both editor views what changed (9003/9004/9005 through the song
// document's notification). All return 0 when the track changed and 1 when nothing changed
// (a bad index, Cancel, a refusal; the user has been told where it matters). While the song
// plays or records they change nothing.
#pragma once

#include "song/track_storage.h"

#include <cstdint>

namespace editor::events {

// The views' notifications of a record change; the long parameter carries two record indexes.
enum Notification : int {
    kRecordsChanged = 9003, // repaint low..high of (LOWORD, HIWORD), then select LOWORD
    kRecordRemoved = 9004,  // record LOWORD was removed
    kRecordInserted = 9005, // a record was inserted at LOWORD
};
constexpr intptr_t IndexPair(int low, int high) {
    return intptr_t((uint32_t(low) & 0xFFFF) | (uint32_t(high) & 0xFFFF) << 16);
}
constexpr int LowIndex(intptr_t param) {
    return int(uint32_t(param) & 0xFFFF);
}
constexpr int HighIndex(intptr_t param) {
    return int((uint32_t(param) >> 16) & 0xFFFF);
}

// The record as it was before the last operation changed, moved or removed it (Insert: the
// selected record). The piano roll erases its old picture with it.
const song::EventRecord& BeforeCopy();

// Opens the dialog of the event's kind on a copy; on OK the record is overwritten and, when
// its time changed, the tail follows (Relative on) or the record moves to its place in time.
int EditEvent(int index);
// EditEvent's change without its dialog: `changed` takes the record's place, which the piano
// roll's mouse edits use.
int ReplaceEvent(int index, const song::EventRecord& changed);
// Asks for a type ("Insert Event"), builds the new event (a copy of the selected one when the
// kinds match), opens its dialog and on OK adds it before the first event at the same time
// or later. `index` may be -1 (no selection).
int InsertNewEvent(int index);
// InsertNewEvent's addition without its dialogs: `event` goes in time order.
int AddEvent(const song::EventRecord& event);
// Removes the record at once, freeing its text or System Exclusive bytes.
int DeleteSelectedEvent(int index);
// Note ons only: `length` ticks (the stored duration is one less), or with 0 the "Duration"
// dialog. An event that follows the note starts where the note ends; the tail keeps its
// spacing.
int SetDuration(int index, uint32_t length);
// The length of a note value (1 whole, 2 half, ... 64) with the Dotted and Triplet options.
uint32_t NoteValueLength(int noteValue);
// The "RestLength" dialog: the amount entered is added to the event's time and to the tail.
int InsertRest(int index);
// Moves the event (and the tail with it) to the previous event's time.
int MakeChord(int index);

// Searching: the index of the record found (the caller selects it), or -1: cancelled or
// "Not found" (shown). SearchEvent asks for the type ("Search Event") and searches forward
// from `selection`; SearchAgain repeats the last searched type in either direction.
int SearchEvent(int selection);
int SearchAgain(int selection, bool forward);

// Tests and a new song: forget the remembered insert type and search status.
void ResetRemembered();

} // namespace editor::events
