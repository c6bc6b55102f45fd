// The track scans: a row's summary (events, length, channel, patch, notes, names, port) from
// its packed or its expanded form, with the song values that travel in track 0.
#pragma once

#include "song/track_table.h"

#include <cstdint>

namespace song {

// The latest time a record may have at this timebase (32 767 beats, within 24 bits): the
// expanded scan truncates a track at any later one.
uint32_t LatestTrackTime(int timebase);

void ScanPackedTrack(TrackIndex row);
// Only when the expanded track is modified; truncates at a time that cannot be held and
// reports stuck notes.
void ScanExpandedTrack(TrackIndex row);

} // namespace song
