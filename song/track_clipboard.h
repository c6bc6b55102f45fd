// Whole tracks on the clipboard as a one-track Standard MIDI File image, and the Edit menu's
// row operations on the table.
#pragma once

#include "song/track_table.h"

#include <cstdint>
#include <vector>

namespace song {

// The image of one row: header (format 1, one track, the timebase) and its track chunk.
std::vector<uint8_t> TrackImage(TrackIndex row);
// 0 when the clipboard took the image; 1 after telling the user why not.
int PutOnClipboard(TrackIndex row);

// Each returns 0 when it changed the song (the caller refreshes) and 1 otherwise.
void CopyTrack();
int CutTrack();
int PasteTracks();
// Whether a pasted track would have a row to go to.
bool RoomToPaste();
int ClearTrack();
int DeleteTrack();

} // namespace song
