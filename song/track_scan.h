// The track scans: a row's summary (events, length, channel, patch, notes, names, port) from
// its packed or its expanded form, with the song values that travel in track 0.
#pragma once

#include "song/track_table.h"

namespace song {

void ScanPackedTrack(TrackIndex row);
// Only when the expanded track is modified; truncates at a time that cannot be held and
// reports stuck notes.
void ScanExpandedTrack(TrackIndex row);

} // namespace song
