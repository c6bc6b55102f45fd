/*
 * Moves packed track blocks between the song's rows and its one-level undo slot, so that a block
 * has one owner at a time. SaveUndo takes the block out of a row before a change, UndoTrack swaps
 * slot and row, and clearing an entry frees what it holds. Edits still in the expanded track are
 * committed before a switch or a swap, and a failed commit stops the operation.
 */
#include "song/track_table.h"

#include "song/song_document.h"
#include "song/track_scan.h"
#include "song/track_storage.h"

namespace song {

const NoteNameTable kSharpNoteNames = {"C ", "C#", "D ", "D#", "E ", "F ",
                                       "F#", "G ", "G#", "A ", "A#", "B "};
const NoteNameTable kFlatNoteNames = {"C ", "Db", "D ", "Eb", "E ", "F ",
                                      "Gb", "G ", "Ab", "A ", "Bb", "B "};
const std::array<const char*, 15> kKeyNames = {
    "Cb Major/Ab Minor (7b)", "Gb Major/Eb Minor (6b)", "Db Major/Bb Minor (5b)",
    "Ab Major/F Minor (4b)",  "Eb Major/C Minor (3b)",  "Bb Major/G Minor (2b)",
    "F Major/D Minor (1b)",   "C Major/A Minor",        "G Major/E Minor (1#)",
    "D Major/B Minor (2#)",   "A Major/F# Minor (3#)",  "E Major/C# Minor (4#)",
    "B Major/G# Minor (5#)",  "F# Major/D# Minor (6#)", "C# Major/A# Minor (7#)"};

TrackTable& Song() {
    return Document().Table();
}

void ClearTrackEntry(TrackEntry& entry) {
    if (entry.packed)
        platform::GlobalFree(entry.packed);
    entry = TrackEntry{};
}

void ClearTrackEntry(TrackIndex row) {
    ClearTrackEntry(Song()[row]);
}

void SetNoteNames() {
    TrackTable& s = Song();
    // Key 7 is C major and counts with the sharps; 6 (F major) takes the flat names, as does the
    // -1 of a loading file.
    s.noteNames = s.songKey >= 7 ? &kSharpNoteNames : &kFlatNoteNames;
}

void NewSong() {
    TrackTable& s = Song();
    DiscardExpanded();
    for (TrackEntry& row : s.rows)
        ClearTrackEntry(row);
    s.timebase = 120;
    s.songKey = 7;
    s.noteNames = &kSharpNoteNames;
    s.songFileName.clear();
    s.usedTracks = 0;
    s.songModified = false;
    s.currentTrack = 0;
    s.minorKey = 0;
    s.generalMidi = 0;
    // The slot may hold a block even when no longer valid; free it either way.
    ClearTrackEntry(s.undo.entry);
    s.undo.undoValid = false;
    s.undo.undoTrack = 0;
    ReleaseSpareBuffer();
}

void SaveUndo(TrackIndex track) {
    TrackTable& s = Song();
    UndoSlot& u = s.undo;
    ClearTrackEntry(u.entry);
    if (track >= 0 && track < kMaxTracks && s[track].packed) {
        u.entry = s[track];
        u.undoTrack = track;
        s[track].packed = 0; // the slot owns the block now
        u.undoValid = true;
    } else {
        u.undoValid = false;
    }
}

int RepackTrackZero() {
    TrackTable& s = Song();
    if (CommitTrack(false))
        return 1;
    TrackIndex remembered = s.currentTrack;
    if (SwitchTrack(0))
        return 1;
    // Set by hand: the events of track 0 have not changed, yet the commit must pack them again.
    Expanded().expandedModified = true;
    int result = CommitTrack(false);
    if (result)
        DiscardExpanded(); // track 0 keeps its old bytes
    SwitchTrack(remembered);
    return result;
}

int UndoTrack() {
    TrackTable& s = Song();
    UndoSlot& u = s.undo;
    if (!u.undoValid || u.undoTrack < 0 || u.undoTrack >= kMaxTracks)
        return 1;
    // Keep the current edits: they go into the slot with the row, so Undo again redoes them.
    if (CommitTrack(false))
        return 1;
    // The expanded events may be those of the row about to be swapped, and would then no longer
    // match its bytes.
    DiscardExpanded();
    // undoTrack and undoValid stay as they are, so a second call swaps the same pair back.
    std::swap(s[u.undoTrack], u.entry);
    ScanPackedTrack(u.undoTrack);
    s.songModified = true;
    return 0;
}

} // namespace song
