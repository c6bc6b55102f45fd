// A program change the library played or recorded, as its notification (PKN_PLAYED or
// PKN_RECORDED) tells it: the transport keeps it in the patch table, Audition Patches shows it.
#pragma once

#include "song/track_table.h"

#include <cstdint>

namespace editor {

struct PlayedProgram {
    int channel = 0;
    int program = 0;
    int port = 0; // the port of the track it came from, limited to the ports open
};

// From the notification's lParam (status in bits 16-23, program in 8-15, track in 24-31); false
// for anything but a program change.
inline bool ReadPlayedProgram(intptr_t lParam, const song::TrackTable& song, int ports,
                              PlayedProgram& out) {
    const uint32_t l = uint32_t(lParam);
    const uint8_t status = uint8_t(l >> 16);
    if ((status & 0xF0) != 0xC0)
        return false;
    const int track = int(l >> 24);
    int port = track < song::kMaxTracks ? song.rows[size_t(track)].port : 0;
    if (port > ports - 1)
        port = ports > 0 ? ports - 1 : 0;
    out = {status & 0x0F, int((l >> 8) & 0x7F), port};
    return true;
}

} // namespace editor
