#include "editor/editing/song_dialogs.h"

#include "editor/editing/track_ops.h"
#include "song/song_ui.h"
#include "song/track_storage.h"
#include "song/track_table.h"

namespace editor::editing {

void SetSongKey(int key, int minor) {
    song::TrackTable& s = song::Song();
    if (key >= 0 && key <= 14)
        s.songKey = static_cast<int16_t>(key);
    s.minorKey = minor ? 1 : 0;
    song::SetNoteNames();
    RepackTrackZero();
}

void RepackTrackZero() {
    song::TrackTable& s = song::Song();
    if (s.usedTracks == 0 || song::CommitTrack(false))
        return;
    song::TrackIndex current = s.currentTrack;
    if (song::SwitchTrack(0) == 0) {
        song::Expanded().expandedModified = true;
        song::CommitTrack(false);
    }
    song::SwitchTrack(current);
}

int ChangeTimeBase(int timebase) {
    song::TrackTable& s = song::Song();
    int old = s.timebase;
    if (timebase <= 0 || timebase > 32767 || timebase == old || old <= 0)
        return 1;
    song::WaitCursor wait;
    song::CommitTrack(false);
    song::TrackIndex current = s.currentTrack;
    s.timebase = static_cast<int16_t>(timebase);
    bool failed = false;
    for (song::TrackIndex i = 0; i < s.usedTracks; ++i) {
        // Made current here, quietly, so that a song short of memory hears of it once.
        if (song::SwitchTrack(i)) {
            if (!failed)
                song::Ui().Report("Out of memory");
            failed = true;
            continue;
        }
        TransformTrack(i, kTransformStartTime, 0, 0, timebase, old);
        TransformTrack(i, kTransformNoteLength, 0, 0, timebase, old);
        song::CommitTrack(false);
    }
    song::DiscardExpanded();
    s.currentTrack = static_cast<uint16_t>(current);
    song::SaveUndo(song::kNoTrack);
    s.songModified = true;
    return 0;
}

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

int LiveMetronomeMode(int mode, bool recordOnly, bool recording) {
    return recordOnly && !recording ? 0 : mode;
}

uint32_t CountInTicks(uint16_t countIn, int timebase) {
    return uint32_t(countIn) * uint32_t(timebase > 0 ? timebase : 0);
}

} // namespace editor::editing
