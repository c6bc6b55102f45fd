// The player's own MIDI file loader: checks the header and copies each track chunk's bytes, as
// stored, into a shareable block of its own that the MIDI library plays as it is.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/memory.h"
#include "player/prompts.h"

namespace player {

inline constexpr int kMaxTracks = 64;

struct TrackBlock {
    platform::MemHandle block = 0;
    uint32_t length = 0;
};

struct LoadedSong {
    std::array<TrackBlock, kMaxTracks> tracks{};
    uint16_t trackCount = 0;
    int16_t division = 0; // ticks per quarter note, as stored in the header
};

// The divisions the player accepts before the library has its say.
bool PlayableDivision(int division);

// Loads `path` into `song` (which must hold no blocks). On failure the user has been told and no
// block of the song is left allocated. Only regular files are opened.
bool LoadSong(const std::string& path, LoadedSong& song, Prompts& prompts);

// Frees every block of the song and sets its track count to 0.
void ReleaseSong(LoadedSong& song);

} // namespace player
