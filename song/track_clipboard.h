// Whole tracks on the clipboard as a one-track Standard MIDI File image, and the Edit menu's
// row operations on the table.
#pragma once

#include "song/track_table.h"

#include <cstdint>
#include <vector>

namespace song {

// The image of one row: header (format 1, one track, the timebase) and its track chunk.
std::vector<uint8_t> TrackImage(TrackIndex row);
void PutOnClipboard(TrackIndex row);

// Each returns 0 when it changed the song (the caller refreshes) and 1 otherwise.
void CopyTrack();
int CutTrack();
int PasteTracks();
int ClearTrack();
int DeleteTrack();

} // namespace song
