// File > Import SysEx: the messages of a raw System Exclusive file as a new track, one System
// Exclusive event per message, one tick apart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace editor::import {

// The Open dialog's file type for extension `ext` ("SXExt"): "System Exclusive (*.syx)" in the
// form the editor's file dialogs take.
std::string SysExFileFilter(const std::string& ext);

// Builds the track from an image in the first empty row. 0 when a track was made, 1 otherwise
// (the user has been told why, except for an image without a complete message).
int BuildSysExTrack(const uint8_t* data, size_t size);
// The command with the path the user chose: "Cannot open file: %s", "Out of memory",
// "Error reading song", or the track.
int ImportSysExFile(const std::string& path);

} // namespace editor::import
