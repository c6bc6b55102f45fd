// Rendering a song to an audio file through the built-in synthesiser: the library plays the song
// as Play does, on a clock that moves as fast as the synthesiser renders, and every message lands
// at the sample of its exact time. One render per process (the synthesiser is set up for it).
#pragma once

#include "platform/memory.h"
#include "song/track_table.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace editor::render {

enum class AudioFormat { Wav, Flac, Ogg };

// The format that the file name's extension (".wav", ".flac", ".ogg", any case) asks for.
bool FormatForPath(const std::string& path, AudioFormat* format);

struct RenderTrack {
    platform::MemHandle block = 0;
    uint32_t length = 0;
    bool muted = false;
};

struct RenderSong {
    uint16_t timebase = 120;
    int32_t endTick = 0; // the last track's end, for the progress
    std::vector<RenderTrack> tracks;
};

// The used rows of the song with data, muted as their rows are.
RenderSong SongFromTable(const song::TrackTable& table);

struct RenderOptions {
    unsigned sampleRate = 44100; // 44100 or 48000
    bool floatSamples = false;   // WAV only: 32-bit float instead of 16-bit
    // Told the share done, 0 to 100, now and then; false cancels the render.
    std::function<bool(int percent)> progress;
};

struct RenderResult {
    bool ok = false;
    bool cancelled = false;
    std::string message; // what went wrong, in one line
    uint64_t frames = 0;
};

// Writes the song to `path` in the format its extension names. The file appears only when the
// render is complete: a failed or cancelled render leaves whatever was at `path` as it was.
// Where process `pid` writes the file until it is complete.
std::string PartialPath(const std::string& path, long pid);

RenderResult RenderToFile(const RenderSong& song, const std::string& path,
                          const RenderOptions& options);

} // namespace editor::render
