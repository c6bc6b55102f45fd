/*
 * Changes the song's key and timebase, and does the small calculations behind the MIDI option
 * dialogs. SetSongKey and ChangeTimeBase work directly on the shared song table, while the other
 * functions use only their arguments. ChangeTimeBase rescales one row after another and keeps a
 * RowsBefore copy as its way back if a row fails.
 */
#include "editor/editing/song_dialogs.h"

#include "editor/editing/track_ops.h"
#include "song/song_ui.h"
#include "song/track_scan.h"
#include "song/track_storage.h"
#include "song/track_table.h"

#include <utility>
#include <vector>

namespace editor::editing {

void SetSongKey(int key, int minor) {
    song::TrackTable& s = song::Song();
    if (key >= 0 && key <= 14)
        s.songKey = static_cast<int16_t>(key);
    s.minorKey = minor ? 1 : 0;
    song::SetNoteNames();
    if (s.usedTracks > 0)
        song::RepackTrackZero();
}

namespace {

// Each used row's bytes as they were, to put back when the song cannot be rescaled whole: a
// song with tracks at two timebases would play them at two speeds.
class RowsBefore {
public:
    // False (and "Out of memory" shown) when a copy cannot be had.
    bool Keep() {
        const song::TrackTable& s = song::Song();
        for (song::TrackIndex i = 0; i < s.usedTracks; ++i) {
            const song::TrackEntry& row = s.rows[size_t(i)];
            // An empty row still gets an entry, with an empty block, so that indexes in rows_
            // match the row numbers PutBack() uses.
            platform::OwnedBlock copy;
            if (uint32_t length = row.DataLength()) {
                copy = platform::OwnedBlock(platform::GMEM_MOVEABLE | platform::GMEM_SHARE, length);
                if (!platform::CopyBlock(copy.get(), row.packed, length)) {
                    song::Ui().Report("Out of memory");
                    return false;
                }
            }
            rows_.emplace_back(std::move(copy), row.DataLength());
        }
        return true;
    }
    // Frees what the rows hold now and hands them the copies. Release() gives up ownership, so
    // this works once per Keep().
    void PutBack() {
        song::TrackTable& s = song::Song();
        for (size_t i = 0; i < rows_.size(); ++i) {
            song::TrackEntry& row = s.rows[i];
            if (row.packed)
                platform::GlobalFree(row.packed);
            row.packed = rows_[i].first.Release();
            row.packedLength = rows_[i].second;
            song::ScanPackedTrack(song::TrackIndex(i));
        }
    }
private:
    std::vector<std::pair<platform::OwnedBlock, uint32_t>> rows_;
};

} // namespace

int ChangeTimeBase(int timebase) {
    song::TrackTable& s = song::Song();
    int old = s.timebase;
    if (timebase <= 0 || timebase > 32767 || timebase == old || old <= 0)
        return 1;
    song::WaitCursor wait;
    if (song::CommitTrack(false))
        return 1; // the current track's edits cannot be packed: it says so
    const song::TrackIndex current = s.currentTrack;
    // Put back on failure, so that an abandoned rescale does not change whether the song counts as
    // modified.
    const bool modified = s.songModified;
    RowsBefore before;
    if (!before.Keep())
        return 1;
    s.timebase = static_cast<int16_t>(timebase);
    bool failed = false;
    // From 120 to 240, a time of 120 becomes 240, still one beat. Each row is expanded,
    // transformed and packed before the next one.
    for (song::TrackIndex i = 0; i < s.usedTracks && !failed; ++i) {
        if (song::SwitchTrack(i)) {
            song::Ui().Report("Out of memory");
            failed = true;
            break;
        }
        // Each step reports its own failure.
        failed = TransformTrack(i, kTransformStartTime, 0, 0, timebase, old) ||
                 TransformTrack(i, kTransformNoteLength, 0, 0, timebase, old) ||
                 song::CommitTrack(false);
    }
    song::DiscardExpanded();
    // The loop made each row current in turn, so the user's track is set again here.
    s.currentTrack = static_cast<uint16_t>(current);
    if (failed) {
        s.timebase = static_cast<int16_t>(old);
        before.PutBack();
        s.songModified = modified;
        return 1;
    }
    // An older undo state would bring back times counted at the old timebase.
    song::SaveUndo(song::kNoTrack);
    s.songModified = true;
    return 0;
}

// A recFltr of 0x02 without System Exclusive gives 0x82, which RecordFilterFromMask splits back
// into 0x02 and 0.
uint8_t RecordFilterMask(const RecordFilterValues& values) {
    uint8_t mask = values.recFltr;
    if (!values.sysExcl)
        mask |= 0x80;
    return mask;
}

RecordFilterValues RecordFilterFromMask(uint8_t mask) {
    RecordFilterValues v;
    v.sysExcl = (mask & 0x80) ? 0 : 1;
    v.recFltr = mask & 0x7F;
    return v;
}

void ResetAdvancedDefaults(AdvancedValues& values) {
    values.realTime = 0;
    values.syncMode = 0;
    values.sendRT = 1;
    values.sendClk = 1;
    values.timer = 1;
}

// Mode 2 with recordOnly set gives 0 during playback and 2 during recording.
int LiveMetronomeMode(int mode, bool recordOnly, bool recording) {
    return recordOnly && !recording ? 0 : mode;
}

// Two beats at timebase 120 give 240 ticks; a timebase of 0 or less gives 0.
uint32_t CountInTicks(uint16_t countIn, int timebase) {
    return uint32_t(countIn) * uint32_t(timebase > 0 ? timebase : 0);
}

} // namespace editor::editing
