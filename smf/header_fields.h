// The chunks of a Standard MIDI File: the tags, and the numbers of the header chunk's body.
// Both the editor's reader and the player's loader take them from here.
#pragma once

#include "smf/byte_cursor.h"

#include <cstdint>

namespace smf {

inline constexpr char kHeaderTag[] = "MThd";
inline constexpr char kTrackTag[] = "MTrk";
inline constexpr size_t kTagSize = 4;
inline constexpr size_t kChunkHeaderSize = 8;  // tag and 32-bit length
inline constexpr uint32_t kHeaderBodySize = 6; // format, tracks, division

// The header body's numbers in file order. `count` says how many the data held: a body cut
// short leaves the rest 0, and each reader words that its own way.
struct HeaderFields {
    uint16_t format = 0;
    uint16_t tracks = 0;
    uint16_t division = 0;
    int count = 0;
};

inline HeaderFields ReadHeaderFields(ByteCursor& in) {
    HeaderFields h;
    uint16_t* const fields[] = {&h.format, &h.tracks, &h.division};
    for (uint16_t* field : fields) {
        if (!in.ReadU16be(*field))
            break;
        ++h.count;
    }
    return h;
}

} // namespace smf
