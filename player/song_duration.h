// Playing time of a song, by scanning its raw track data the way the MIDI library plays it:
// tempo events of the first track only, each tempo span converted and truncated on its own.
#pragma once

#include <cstdint>
#include <string>

#include "player/prompts.h"
#include "player/song_loader.h"

namespace player {

using Millis = uint32_t;

// ticks x tempo / (division x 1000), 64-bit product, truncated to 32 bits.
Millis SpanMillis(uint32_t ticks, uint32_t usPerQuarter, uint32_t division);

// Milliseconds from the start to the last track's end; 0 when a track cannot be scanned.
Millis ScanSongDuration(const LoadedSong& song);

// Loads the file into a song set of its own, measures and releases it. 0 when the file cannot be
// loaded (the loader has told the user, and `why` says why) or scanned.
Millis SongDuration(const std::string& path, Prompts& prompts, LoadFailure* why = nullptr);

} // namespace player
