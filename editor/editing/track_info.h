// Track > Information: the summary lines of a row and the two numbers the user may set.
#pragma once

#include "song/track_table.h"

#include <string>

namespace editor::editing {

struct TrackInfoLines {
    std::string channel;   // 1022
    std::string length;    // 1023
    std::string size;      // 1024
    std::string polyphony; // 1025
    std::string range;     // 1026
    std::string patch;     // 1027
};
TrackInfoLines DescribeTrack(const song::TrackEntry& row, int timebase, int patchBase,
                             const song::NoteNameTable& names, int middleC);
// "Track %d Information".
std::string TrackInfoCaption(song::TrackIndex row);

// Writes the two numbers into the current row and marks its track for packing again.
// 0 success, 1 the track could not be expanded ("Out of memory" shown).
int ApplyTrackInformation(int8_t velocityAdjust, int8_t transpose);

} // namespace editor::editing
