/*
 * Writes the song table out as a file: a header, then one chunk for each used row, whose packed
 * bytes go out unchanged. SaveSong commits the current track first, settles the file name and
 * calls WriteSongFile, which runs the track loop inside the atomic replacement. The two header
 * helpers only append to a byte vector, so an image in memory can be built from the same pieces.
 */
#include "song/smf_writer.h"

#include "platform/atomic_file.h"

#include "song/song_ui.h"
#include "song/track_storage.h"
#include "song/track_table.h"

#include <cstdint>
#include <vector>

namespace song {
namespace {

bool WriteAll(int fd, const uint8_t* data, size_t size) {
    return platform::WriteAllBytes(fd, {reinterpret_cast<const char*>(data), size});
}

bool WriteTracks(int fd) {
    const TrackTable& s = Song();
    std::vector<uint8_t> head;
    // Format 0 means exactly one track, so a single used row takes it and any other count takes
    // format 1.
    AppendSongHeader(head, s.usedTracks == 1 ? 0 : 1, uint16_t(s.usedTracks), uint16_t(s.timebase));
    if (!WriteAll(fd, head.data(), head.size()))
        return false;
    for (int i = 0; i < s.usedTracks; ++i) {
        const TrackEntry& row = s.rows[size_t(i)];
        uint32_t length = row.DataLength();
        std::vector<uint8_t> chunk;
        AppendChunkHeader(chunk, length);
        if (!WriteAll(fd, chunk.data(), chunk.size()))
            return false;
        // An empty row still gets its chunk header, so the number of chunks matches the count in
        // the song header.
        if (!length)
            continue;
        const platform::BlockLock<const uint8_t> data(row.packed);
        if (!data || !WriteAll(fd, data.get(), length))
            return false;
    }
    return true;
}

} // namespace

void AppendSongHeader(std::vector<uint8_t>& out, uint16_t format, uint16_t tracks,
                      uint16_t division) {
    const uint16_t words[] = {format, tracks, division};
    out.insert(out.end(), {'M', 'T', 'h', 'd', 0, 0, 0, 6});
    // High byte first, whatever the machine's own order: a division of 480 (0x01E0) goes out as 01
    // E0.
    for (uint16_t w : words)
        out.insert(out.end(), {uint8_t(w >> 8), uint8_t(w)});
}

void AppendChunkHeader(std::vector<uint8_t>& out, uint32_t length) {
    out.insert(out.end(), {'M', 'T', 'r', 'k', uint8_t(length >> 24), uint8_t(length >> 16),
                           uint8_t(length >> 8), uint8_t(length)});
}

int WriteSongFile(const std::string& path) {
    // Written beside the old file and renamed over it, so a failure leaves the old file whole.
    if (!platform::WriteFileAtomically(path, [](int fd) { return WriteTracks(fd); }))
        return 1;
    // Reached only once the file is replaced, so a failed write leaves the song marked as changed.
    Song().songModified = false;
    return 0;
}

int SaveSong(const std::string& path) {
    TrackTable& s = Song();
    // Without the current track's edits in its packed form there is nothing right to save.
    if (CommitTrack(true))
        return 1;
    if (!path.empty())
        s.songFileName = path;
    if (s.songFileName.empty())
        return 1;
    WaitCursor wait;
    if (WriteSongFile(s.songFileName)) {
        Ui().Report(Format("Error saving song: %s", s.songFileName.c_str()));
        return 1;
    }
    return 0;
}

} // namespace song
