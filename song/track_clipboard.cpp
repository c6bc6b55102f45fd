/*
 * Moves whole tracks between the song table and the clipboard, and clears or deletes rows. Copy,
 * cut, paste and clear commit the current track first, because they work on packed bytes; delete
 * skips that, as the edits are to go too. Whatever alters the rows also discards the expansion,
 * which belongs to the current row, and marks the song as changed.
 */
#include "song/track_clipboard.h"

#include "song/smf_reader.h"
#include "song/smf_writer.h"
#include "song/song_ui.h"
#include "song/track_storage.h"

#include <algorithm>

namespace song {
namespace {

// Closes the gap at `row`: the rows behind move down whole; the last used row becomes empty
// without freeing anything, since its block now belongs to the row below.
void RemoveRow(TrackIndex row) {
    // Callers clear the row first, as its entry is overwritten here without freeing its block.
    // With 4 used rows and `row` 1, rows 2 and 3 move to 1 and 2, row 3 is emptied and 3 rows
    // remain.
    TrackTable& s = Song();
    for (TrackIndex i = row; i + 1 < s.usedTracks; ++i)
        s[i] = s[i + 1];
    if (s.usedTracks > 0)
        s[s.usedTracks - 1] = TrackEntry{};
    --s.usedTracks;
}

} // namespace

std::vector<uint8_t> TrackImage(TrackIndex row) {
    const TrackTable& s = Song();
    const TrackEntry& t = s.rows[size_t(row)];
    uint32_t length = t.DataLength();
    std::vector<uint8_t> image;
    // 22 is the 14-byte song header plus the 8 bytes that open the chunk.
    image.reserve(22 + length);
    AppendSongHeader(image, 1, 1, uint16_t(s.timebase));
    AppendChunkHeader(image, length);
    if (length) {
        if (const platform::BlockLock<const uint8_t> data(t.packed); data)
            image.insert(image.end(), data.get(), data.get() + length);
    }
    return image;
}

int PutOnClipboard(TrackIndex row) {
    SongClipboard* clipboard = Clipboard();
    if (!clipboard || !clipboard->Open()) {
        Ui().Report("Another program has the clipboard open");
        return 1;
    }
    const bool put = clipboard->Put(TrackImage(row));
    clipboard->Close();
    if (!put) {
        Ui().Report("Cannot put the track on the clipboard");
        return 1;
    }
    return 0;
}

void CopyTrack() {
    TrackTable& s = Song();
    if (CommitTrack(true))
        return;
    // The current track may be the unused row just past the last one. The test follows the commit
    // because a commit can turn that row into a used one.
    if (s.currentTrack >= s.usedTracks)
        return;
    PutOnClipboard(s.currentTrack);
}

int CutTrack() {
    TrackTable& s = Song();
    if (CommitTrack(true))
        return 1;
    DiscardExpanded();
    if (s.currentTrack >= s.usedTracks)
        return 1;
    // A track the clipboard did not take stays in the song.
    if (PutOnClipboard(s.currentTrack))
        return 1;
    SaveUndo(kNoTrack); // rows move, so the undo state no longer fits
    ClearTrackEntry(s.currentTrack);
    RemoveRow(s.currentTrack);
    s.songModified = true;
    return 0;
}

int PasteTracks() {
    TrackTable& s = Song();
    if (!RoomToPaste()) {
        Ui().Report(
            Format("The song already has %d tracks: there is no room to paste.", kMaxTracks));
        return 1;
    }
    if (CommitTrack(true))
        return 1;
    DiscardExpanded();
    // The current track is put back after the read, and the old count tells the pasted rows from
    // those already there.
    TrackIndex target = s.currentTrack;
    TrackIndex oldCount = s.usedTracks;
    SongClipboard* clipboard = Clipboard();
    if (!clipboard || !clipboard->Open()) {
        Ui().Report("Another program has the clipboard open");
        return 1;
    }
    std::vector<uint8_t> image;
    if (!clipboard->Get(image)) {
        clipboard->Close();
        Ui().Report("Cannot get clipboard data");
        return 1;
    }
    SaveUndo(kNoTrack);
    if (ReadSongImage(image.data(), image.size(), oldCount)) {
        clipboard->Close();
        Ui().Report("Error doing paste");
        DiscardExpanded();
        // Only rows from the old count on can come from the failed read, so the earlier ones are
        // left alone.
        for (TrackIndex b = oldCount; b < s.usedTracks; ++b)
            ClearTrackEntry(b);
        s.usedTracks = static_cast<int16_t>(oldCount);
        return 1;
    }
    clipboard->Close();
    DiscardExpanded();
    s.currentTrack = static_cast<uint16_t>(target);
    // With 5 old rows, target 2 and 2 pasted rows, the order 0 1 2 3 4 5 6 becomes 0 1 5 6 2 3 4,
    // and the current track is then the first pasted one. At target 5 the rows already stand in
    // place.
    if (target < oldCount) {
        // The pasted rows go in front of the current track, in their order.
        std::rotate(s.rows.begin() + target, s.rows.begin() + oldCount,
                    s.rows.begin() + s.usedTracks);
    }
    s.songModified = true;
    return 0;
}

bool RoomToPaste() {
    return Song().usedTracks < kMaxTracks;
}

int ClearTrack() {
    TrackTable& s = Song();
    // This commit keeps no undo state, since the one taken below comes after the edits are packed.
    if (CommitTrack(false))
        return 1;
    DiscardExpanded();
    SaveUndo(s.currentTrack);
    ClearTrackEntry(s.currentTrack);
    s.songModified = true;
    return 0;
}

int DeleteTrack() {
    TrackTable& s = Song();
    if (s.currentTrack >= s.usedTracks)
        return 1;
    DiscardExpanded(); // the track goes with its edits
    ClearTrackEntry(s.currentTrack);
    RemoveRow(s.currentTrack);
    SaveUndo(kNoTrack);
    s.songModified = true;
    return 0;
}

} // namespace song
