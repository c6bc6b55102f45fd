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

// Why a load failed. The user has been told either way; a refused timebase is a valid MIDI file
// all the same, which callers must not then call invalid.
enum class LoadFailure { None, NotPlayable, Timebase };

// Loads `path` into `song` (which must hold no blocks). On failure the user has been told, no
// block of the song is left allocated and `why` (when given) says why. Only regular files are
// opened.
bool LoadSong(const std::string& path, LoadedSong& song, Prompts& prompts,
              LoadFailure* why = nullptr);

// Frees every block of the song and sets its track count to 0.
void ReleaseSong(LoadedSong& song);

} // namespace player
