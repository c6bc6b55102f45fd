// Reading Standard MIDI Files (or the same image from the clipboard) into the song: replacing
// it (Open) or appending its tracks after the last used row (Merge, Paste).
#pragma once

#include "song/track_table.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace song {

// 0 success, 1 failure (the user has been told).
int LoadSongFile(const std::string& path, TrackIndex firstRow);
int ReadSongImage(const uint8_t* data, size_t size, TrackIndex firstRow);
// File > Open with the path the caller chose: the song is emptied and loaded; on failure it
// stays empty and untitled. 0 loaded, 1 not.
int OpenSong(const std::string& path);
// File > Merge with the path the caller chose. 0 merged, 1 not (the song as before).
int MergeSong(const std::string& path);

} // namespace song
