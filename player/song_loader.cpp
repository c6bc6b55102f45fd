/*
 * Loads a MIDI file from front to back: the header is checked first, then each track chunk is
 * copied into a block of its own. Reads of headers go through a cursor limited to the bytes that
 * arrived, so a short file fails a check instead of yielding leftover memory. LoadSong keeps the
 * song's track count in step with the blocks allocated, because ReleaseSong frees by that count,
 * both after a failed load and when the caller is done with the song.
 */
#include "player/song_loader.h"

#include <algorithm>

#include "player/regular_file.h"
#include "smf/header_fields.h"

namespace player {
namespace {

constexpr size_t kReadPiece = 32768;

// Up to `n` bytes of the file into `buffer`: a cursor over what arrived, so that the numbers of
// a chunk cut short are read within its bytes.
smf::ByteCursor ReadUpTo(RegularFile& file, uint8_t* buffer, size_t n) {
    // Asking for no more than is left lets a short chunk arrive in part; a failed read gives an
    // empty cursor.
    n = size_t(std::min<uint64_t>(n, file.Left()));
    return smf::ByteCursor(buffer, file.Read(buffer, n) ? n : 0);
}

bool ReadTrack(RegularFile& file, TrackBlock& track, Prompts& prompts) {
    uint8_t chunk[smf::kChunkHeaderSize];
    smf::ByteCursor in = ReadUpTo(file, chunk, sizeof chunk);
    if (!in.Match(smf::kTrackTag, smf::kTagSize)) {
        prompts.Inform("Unknown file chunk found.  Please use load the song into Quaverbox and "
                       "save it again.");
        return false;
    }
    uint32_t length = 0;
    // A declared length beyond the end of the file is a damaged file, not a reason to allocate.
    if (!in.ReadU32be(length) || length > file.Left()) {
        prompts.Inform("Error reading track.");
        return false;
    }
    platform::MemHandle block =
        platform::GlobalAlloc(platform::GMEM_MOVEABLE | platform::GMEM_SHARE, length);
    if (!block) {
        prompts.Inform("Out of memory.");
        return false;
    }
    // The block is recorded before its bytes are read, so that LoadSong can count and free it if
    // the reading fails.
    track.block = block;
    track.length = length;
    auto* data = static_cast<uint8_t*>(platform::GlobalLock(block));
    // A null pointer is accepted for an empty track, which has no bytes to copy.
    bool ok = data != nullptr || length == 0;
    for (uint32_t done = 0; ok && done < length;) {
        // A track of 70000 bytes is read as 32768, 32768 and 4464.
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
    // Large divisions are scaled down before the test: 480 becomes 120 and passes, 384 becomes 192
    // and passes, 960 becomes 240 and is too large. 100 is no multiple of 24, and negative values
    // fall below 48.
    int e = division > 384 ? division / 4 : division <= 192 ? division : division / 2;
    return e % 24 == 0 && e >= 48 && e <= 192;
}

bool LoadSong(const std::string& path, LoadedSong& song, Prompts& prompts, LoadFailure* why) {
    LoadFailure unused;
    LoadFailure& failure = why ? *why : unused;
    // Set first so that each early return reports it; only a refused timebase and success change
    // it.
    failure = LoadFailure::NotPlayable;
    // Blocks still held by the song would be forgotten here, not freed, hence the rule that it
    // must come in empty.
    song.trackCount = 0;
    RegularFile file(path);
    if (!file.IsOpen()) {
        prompts.Inform(Format("Cannot open file: %s", path.c_str()));
        return false;
    }
    uint8_t header[smf::kChunkHeaderSize + smf::kHeaderBodySize];
    smf::ByteCursor in = ReadUpTo(file, header, sizeof header);
    if (!in.Match(smf::kHeaderTag, smf::kTagSize)) {
        prompts.Inform("Missing MIDI file header.  Please load the song into Quaverbox and save "
                       "it again.");
        return false;
    }
    uint32_t headerLength = 0;
    if (!in.ReadU32be(headerLength) || headerLength < smf::kHeaderBodySize) {
        prompts.Inform("Track header is too short.");
        return false;
    }
    // A header cut short reads as zeros, which the format or division check then refuses.
    const smf::HeaderFields fields = smf::ReadHeaderFields(in);
    int16_t format = int16_t(fields.format);
    int16_t tracks = int16_t(fields.tracks);
    int16_t division = int16_t(fields.division);
    if (fields.count < 1 || (format != 0 && format != 1)) {
        prompts.Inform(Format("Unsupported MIDI file format: %d", format));
        return false;
    }
    if (tracks > kMaxTracks) {
        if (!prompts.AskOkCancel(
                Format("Only the first %d of %d tracks will be loaded", kMaxTracks, int(tracks))))
            return false;
        tracks = kMaxTracks;
    }
    song.division = division;
    if (!PlayableDivision(division)) {
        failure = LoadFailure::Timebase;
        prompts.Inform(Format("Sorry but Timebase of %d cannot be played.\nPlease adjust the song "
                              "before playing.",
                              int(division)));
        return false;
    }
    // A header may declare more than the standard six bytes. With a length of 10, the 4 extra
    // bytes are skipped so that the next read starts at a track chunk.
    if (headerLength > smf::kHeaderBodySize && !file.Skip(headerLength - smf::kHeaderBodySize)) {
        prompts.Inform("Unknown file chunk found.  Please use load the song into Quaverbox and "
                       "save it again.");
        return false;
    }
    for (int i = 0; i < tracks; ++i) {
        TrackBlock& track = song.tracks[size_t(i)];
        bool ok = ReadTrack(file, track, prompts);
        // Counted even when reading failed, as the block exists by then. A failure before
        // allocation leaves the count at the earlier tracks.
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
        // Clearing the handle keeps a later load from mistaking a freed block for one of its own.
        track = TrackBlock{};
    }
    song.trackCount = 0;
}

} // namespace player
