// Writing the song as a Standard MIDI File: a header, then each used row's packed bytes as
// a track chunk.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace song {

// The 14 header bytes ("MThd", length 6, format, tracks, division) and the 8 bytes that open
// a track chunk ("MTrk", length), appended to `out`.
void AppendSongHeader(std::vector<uint8_t>& out, uint16_t format, uint16_t tracks,
                      uint16_t division);
void AppendChunkHeader(std::vector<uint8_t>& out, uint32_t length);

// 0 written, 1 failed. A failed write leaves any file that was at `path` as it was.
int WriteSongFile(const std::string& path);
// File > Save and Save As. `path` is the name the caller's Save As dialog chose, or empty to
// save under songFileName. 0 saved, 1 not (the user has been told).
int SaveSong(const std::string& path = {});

} // namespace song
