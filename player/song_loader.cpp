#include "player/song_loader.h"

#include <algorithm>
#include <cstring>

#include "player/regular_file.h"

namespace player {
namespace {

constexpr size_t kReadPiece = 32768;

// Big-endian fields of the header and chunks.
bool ReadU32(RegularFile& file, uint32_t& v) {
    uint8_t b[4];
    if (!file.Read(b, 4))
        return false;
    v = uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
    return true;
}

bool ReadI16(RegularFile& file, int16_t& v) {
    uint8_t b[2];
    if (!file.Read(b, 2))
        return false;
    v = int16_t(uint16_t(b[0] << 8 | b[1]));
    return true;
}

bool ReadTrack(RegularFile& file, TrackBlock& track, Prompts& prompts) {
    char tag[4];
    if (!file.Read(tag, 4) || std::memcmp(tag, "MTrk", 4) != 0) {
        prompts.Inform("Unknown file chunk found.  Please use load the song into Quaverbox and "
                       "save it again.");
        return false;
    }
    uint32_t length = 0;
    // A declared length beyond the end of the file is a damaged file, not a reason to allocate.
    if (!ReadU32(file, length) || length > file.Left()) {
        prompts.Inform("Error reading track.");
        return false;
    }
    platform::MemHandle block =
        platform::GlobalAlloc(platform::GMEM_MOVEABLE | platform::GMEM_SHARE, length);
    if (!block) {
        prompts.Inform("Out of memory.");
        return false;
    }
    track.block = block;
    track.length = length;
    auto* data = static_cast<uint8_t*>(platform::GlobalLock(block));
    bool ok = data != nullptr || length == 0;
    for (uint32_t done = 0; ok && done < length;) {
        size_t piece = std::min<size_t>(kReadPiece, length - done);
        ok = file.Read(data + done, piece);
        done += uint32_t(piece);
    }
    if (data)
        platform::GlobalUnlock(block);
    if (!ok)
        prompts.Inform("Error reading track.");
    return ok;
}

} // namespace

bool PlayableDivision(int division) {
    int e = division > 384 ? division / 4 : division <= 192 ? division : division / 2;
    return e % 24 == 0 && e >= 48 && e <= 192;
}

bool LoadSong(const std::string& path, LoadedSong& song, Prompts& prompts, LoadFailure* why) {
    LoadFailure unused;
    LoadFailure& failure = why ? *why : unused;
    failure = LoadFailure::NotPlayable;
    song.trackCount = 0;
    RegularFile file(path);
    if (!file.IsOpen()) {
        prompts.Inform(Format("Cannot open file: %s", path.c_str()));
        return false;
    }
    char tag[4];
    if (!file.Read(tag, 4) || std::memcmp(tag, "MThd", 4) != 0) {
        prompts.Inform("Missing MIDI file header.  Please load the song into Quaverbox and save "
                       "it again.");
        return false;
    }
    uint32_t headerLength = 0;
    if (!ReadU32(file, headerLength) || headerLength < 6) {
        prompts.Inform("Track header is too short.");
        return false;
    }
    int16_t format = 0, tracks = 0, division = 0;
    if (!ReadI16(file, format) || (format != 0 && format != 1)) {
        prompts.Inform(Format("Unsupported MIDI file format: %d", format));
        return false;
    }
    // A header cut short reads as zeros, which the division check then refuses.
    if (!ReadI16(file, tracks))
        tracks = 0;
    if (tracks > kMaxTracks) {
        if (!prompts.AskOkCancel(
                Format("Only the first %d of %d tracks will be loaded", kMaxTracks, int(tracks))))
            return false;
        tracks = kMaxTracks;
    }
    if (!ReadI16(file, division))
        division = 0;
    song.division = division;
    if (!PlayableDivision(division)) {
        failure = LoadFailure::Timebase;
        prompts.Inform(Format("Sorry but Timebase of %d cannot be played.\nPlease adjust the song "
                              "before playing.",
                              int(division)));
        return false;
    }
    if (headerLength > 6 && !file.Skip(headerLength - 6)) {
        prompts.Inform("Unknown file chunk found.  Please use load the song into Quaverbox and "
                       "save it again.");
        return false;
    }
    for (int i = 0; i < tracks; ++i) {
        TrackBlock& track = song.tracks[size_t(i)];
        bool ok = ReadTrack(file, track, prompts);
        if (track.block)
            song.trackCount = uint16_t(i + 1);
        if (!ok) {
            ReleaseSong(song);
            return false;
        }
    }
    failure = LoadFailure::None;
    return true;
}

void ReleaseSong(LoadedSong& song) {
    for (int i = 0; i < song.trackCount; ++i) {
        TrackBlock& track = song.tracks[size_t(i)];
        if (track.block)
            platform::GlobalFree(track.block);
        track = TrackBlock{};
    }
    song.trackCount = 0;
}

} // namespace player
