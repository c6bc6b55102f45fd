// Moving records between blocks: merging one track into another, splitting the current track
// into new tracks by channel, event type or key, and replicating a section of a track.
#pragma once

#include "song/track_table.h"

#include <cstdint>

namespace editor::editing {

using song::TrackIndex;

// Every event of row `from` merged into row `into` in time order (at equal times the
// destination's first). 0 success, 1 nothing changed (the user has been told why).
int MergeTrack(TrackIndex into, TrackIndex from);

enum SplitMode : int { kSplitChannel = 0, kSplitEventType = 1, kSplitNote = 2, kSplitAtNote = 3 };
// Moves each class of records of `track` to a new row at the end of the song; the last class
// with records stays. The source row is committed keeping an undo state. Returns the number of
// new rows, or -1 when the track could not be split at all.
int SplitTrack(int mode, int splitKey, TrackIndex track);

struct ReplicateResult {
    int status = 1;    // 0 success, 1 nothing changed
    int copied = 0;    // records added
    uint32_t made = 0; // whole copies made; the user is told when fewer than asked
};
// `copies` copies of the records from..to (both included), copy k at start + k * (to - from).
// Only whole copies are made: none past the track's room or its latest time.
ReplicateResult ReplicateSection(TrackIndex track, uint32_t from, uint32_t to, uint32_t start,
                                 uint32_t copies);

} // namespace editor::editing
