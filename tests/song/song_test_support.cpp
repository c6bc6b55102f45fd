/*
 * Swaps a row's packed block for a copy of the given bytes, then scans last, because the scan
 * works from the block and length now stored.
 */
#include "song_test_support.h"

#include "song/track_scan.h"

#include <cstring>

namespace songtest {

void SetPacked(song::TrackIndex row, const Bytes& bytes) {
    song::TrackEntry& t = song::Song()[row];
    if (t.packed)
        platform::GlobalFree(t.packed);
    t.packed = platform::GlobalAlloc(platform::GHND, bytes.size());
    std::memcpy(platform::GlobalLock(t.packed), bytes.data(), bytes.size());
    platform::GlobalUnlock(t.packed);
    t.packedLength = uint32_t(bytes.size());
    // The count only grows, so rewriting an earlier row keeps the later ones.
    if (row >= song::Song().usedTracks)
        song::Song().usedTracks = int16_t(row + 1);
    song::ScanPackedTrack(row);
}

} // namespace songtest
