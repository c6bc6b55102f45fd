#include "song/smf_reader.h"

#include "smf/byte_cursor.h"
#include "smf/header_fields.h"
#include "song/song_ui.h"
#include "song/track_scan.h"
#include "song/track_storage.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace song {
namespace {

constexpr size_t kReadPiece = 32768;

// Searches for `tag` from the cursor on; after a mismatch the search goes on with the byte
// that did not match, so "MMThd" is found.
bool SearchTag(smf::ByteCursor& in, const char* tag) {
    size_t matched = 0;
    uint8_t b;
    while (in.ReadU8(b)) {
        if (b == uint8_t(tag[matched])) {
            if (++matched == 4)
                return true;
        } else {
            matched = b == uint8_t(tag[0]) ? 1 : 0;
        }
    }
    return false;
}

// The header; on success `division` and the new usedTracks are set.
int ReadHeader(smf::ByteCursor& in, TrackIndex firstRow, uint16_t& division) {
    TrackTable& s = Song();
    const char* incomplete = "The MIDI file ends inside its header.";
    if (in.Remaining() < 4) {
        Ui().Report(incomplete);
        return 1;
    }
    if (!in.Match(smf::kHeaderTag, smf::kTagSize)) {
        if (!Ui().Ask("The file doesn't start with a valid MIDI File header.\n"
                      "Continue to search for header?"))
            return 1;
        if (!SearchTag(in, smf::kHeaderTag)) {
            Ui().Report("MIDI File Header could not be found.");
            return 1;
        }
    }
    uint32_t headerLength;
    if (!in.ReadU32be(headerLength)) {
        Ui().Report(incomplete);
        return 1;
    }
    if (headerLength < smf::kHeaderBodySize) {
        Ui().Report("Track header is too short");
        return 1;
    }
    // The numbers are read at once; each is judged in turn, so that a header cut short is
    // reported where it ends.
    const smf::HeaderFields fields = smf::ReadHeaderFields(in);
    if (fields.count < 1) {
        Ui().Report(incomplete);
        return 1;
    }
    const uint16_t format = fields.format;
    if (format != 0 && format != 1 &&
        !Ui().Ask(Format("Unsupported MIDI file format: %d\nIt may be possible to load the file, "
                         "however manual\nediting will probably be needed.  Continue?",
                         format)))
        return 1;
    if (fields.count < 2) {
        Ui().Report(incomplete);
        return 1;
    }
    int total = firstRow + fields.tracks;
    if (total > kMaxTracks) {
        if (!Ui().Ask(Format("Only the first %d of %d tracks will be loaded", kMaxTracks, total)))
            return 1;
        total = kMaxTracks;
    }
    if (fields.count < 3 || !in.Skip(headerLength - smf::kHeaderBodySize)) {
        Ui().Report(incomplete);
        return 1;
    }
    division = fields.division;
    // Every scan and conversion divides by the timebase; time-code timing has none.
    if (division == 0) {
        Ui().Report("The MIDI file's division is 0 ticks per quarter note; it cannot be loaded.");
        return 1;
    }
    if (division & 0x8000) {
        Ui().Report(Format("The MIDI file uses time-code timing (division 0x%04X), which "
                           "Quaverbox cannot load.",
                           division));
        return 1;
    }
    s.usedTracks = static_cast<int16_t>(total);
    return 0;
}

// Scales the expanded track's times and durations from the file's division to the song's.
void Rescale(int32_t songTimebase, int32_t division) {
    ExpandedTrack& e = Expanded();
    NotesLock r;
    if (!r)
        return;
    r.MarkChanged();
    auto scale = [&](int64_t v) { return v * songTimebase / division; };
    int keep = e.eventTotal;
    for (int i = 0; i < e.eventTotal; ++i) {
        int64_t t = std::max<int64_t>(0, scale(r[i].Time()));
        if (t > kMaxRecordTime) {
            keep = i;
            break;
        }
        r[i].SetTime(static_cast<Tick>(t));
    }
    const bool truncated = keep < e.eventTotal;
    if (truncated) {
        // Clamping would pile the rest of the track up at one time.
        for (int j = keep; j < e.eventTotal; ++j)
            if (r[j].HasData())
                e.heap.Free(r[j].value);
        e.eventTotal = static_cast<int16_t>(keep);
    }
    for (int i = 0; i < e.eventTotal; ++i)
        if (r[i].IsNote())
            r[i].value =
                static_cast<uint16_t>(std::clamp<int64_t>(scale(r[i].value), 1, kMaxNoteDuration));
    r.Unlock();
    if (truncated)
        Ui().Report("Time overflow occured. Track will be truncated.");
}

} // namespace

int ReadSongImage(const uint8_t* data, size_t size, TrackIndex firstRow) {
    TrackTable& s = Song();
    int16_t songTimebase = s.timebase;
    smf::ByteCursor in(data, size);
    uint16_t division = 0;
    if (ReadHeader(in, firstRow, division)) {
        s.timebase = songTimebase;
        return 1;
    }
    s.timebase = static_cast<int16_t>(division);
    if (firstRow == 0) {
        s.songKey = -1;
        s.generalMidi = 2;
        songTimebase = static_cast<int16_t>(division);
    }
    for (TrackIndex b = firstRow; b < s.usedTracks; ++b) {
        Ui().PumpMessages();
        if (in.Remaining() < 4) {
            s.usedTracks = static_cast<int16_t>(b);
            break;
        }
        if (!in.Match(smf::kTrackTag, smf::kTagSize)) {
            if (!Ui().Ask(Format("Couldn't find track header for track %d.\n"
                                 "Continue to search for header?",
                                 b))) {
                s.usedTracks = static_cast<int16_t>(b);
                break;
            }
            if (!SearchTag(in, smf::kTrackTag)) {
                Ui().Report("Track Header could not be found.");
                s.usedTracks = static_cast<int16_t>(b);
                break;
            }
        }
        uint32_t length;
        if (!in.ReadU32be(length)) {
            Ui().Report(Format("Error reading track %d", b));
            s.usedTracks = static_cast<int16_t>(b);
            break;
        }
        if (length >= 65536) {
            Ui().Report(
                Format("Track %d is too big to load.\nLength required is %ld", b, long(length)));
            s.usedTracks = static_cast<int16_t>(b);
            break;
        }
        // The block comes first, then the bytes: memory running out is told before a track
        // cut short.
        const unsigned flags = platform::GMEM_MOVEABLE | platform::GMEM_SHARE;
        const bool whole = in.Remaining() >= length;
        platform::MemHandle block;
        if (whole)
            block = platform::GlobalAllocCopy(flags, in.Here(), length);
        else
            block = platform::GlobalAlloc(flags, length);
        if (!block) {
            Ui().Report(Format("Out of memory loading track %d", b));
            s.usedTracks = static_cast<int16_t>(b);
            break;
        }
        if (!whole) {
            platform::GlobalFree(block);
            Ui().Report(Format("Error reading track %d", b));
            s.usedTracks = static_cast<int16_t>(b);
            break;
        }
        in.Skip(length);
        TrackEntry& row = s[b];
        ClearTrackEntry(row);
        row.packed = block;
        row.packedLength = length;
        DiscardExpanded(); // the caller has committed; a kept expansion would hide this track
        // The expansion reads the bytes as read from the file; the scan of them goes along.
        if (PackedScan scan(b); SwitchTrack(b, &scan)) {
            ClearTrackEntry(b);
            SwitchTrack(b);
            Ui().Report(Format("Track %d is too big for Quaverbox to handle.", b));
        }
        ExpandedTrack& e = Expanded();
        e.expandedModified = e.expanded;
        // A track just expanded is in time order and has no open note, so the expanded scan
        // changes it only where it runs past the latest time a record may have; and its counts
        // give way to the packed ones when the commit succeeds. So it runs first only where it
        // cuts or where the records change before the commit (a rescale; packing lengthens
        // notes of no length), and otherwise only if the commit fails.
        const bool rescale = songTimebase != s.timebase && e.expanded;
        const bool scanFirst = rescale || e.zeroLengthNotes || !ExpandedInTime(s.timebase);
        if (scanFirst)
            ScanExpandedTrack(b);
        else if (e.expanded)
            e.overflowReported = false; // as the scan leaves it
        if (s.songKey < 0 || s.songKey > 14) {
            s.songKey = 7;
            s.minorKey = 0;
        }
        SetNoteNames();
        if (s.generalMidi == 2)
            s.generalMidi = 0;
        if (rescale)
            Rescale(songTimebase, s.timebase);
        if (CommitTrack(false)) {
            // The row keeps the bytes as read, with the expanded counts but for the polyphony,
            // which only the scan of those bytes tells (the scan on the way in left the channel
            // messages to the commit). The expansion goes, so nothing later tries to commit it
            // again.
            if (!scanFirst)
                ScanExpandedTrack(b);
            s[b].maxPolyphony = static_cast<uint8_t>(PackedScan::Count(b).maxPolyphony);
            DiscardExpanded();
        }
    }
    s.timebase = songTimebase;
    s.songModified = false;
    return 0;
}

int LoadSongFile(const std::string& path, TrackIndex firstRow) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        Ui().Report(Format("Cannot open file: %s", path.c_str()));
        return 1;
    }
    long size = -1;
    if (std::fseek(f, 0, SEEK_END) == 0)
        size = std::ftell(f);
    if (size < 0 || std::fseek(f, 0, SEEK_SET) != 0) {
        std::fclose(f);
        Ui().Report("Error reading song");
        return 1;
    }
    const platform::OwnedBlock block(platform::GHND, size_t(size));
    platform::BlockLock<> locked = block.Lock();
    if (!locked) {
        std::fclose(f);
        Ui().Report("Out of memory");
        return 1;
    }
    uint8_t* data = locked.get();
    size_t done = 0;
    while (done < size_t(size)) {
        size_t piece = std::min(kReadPiece, size_t(size) - done);
        size_t got = std::fread(data + done, 1, piece, f);
        done += got;
        if (got != piece)
            break;
    }
    std::fclose(f);
    int result;
    if (done != size_t(size)) {
        Ui().Report("Error reading song");
        result = 1;
    } else {
        result = ReadSongImage(data, done, firstRow);
    }
    return result;
}

int OpenSong(const std::string& path) {
    TrackTable& s = Song();
    NewSong();
    s.songFileName = path;
    WaitCursor wait;
    if (LoadSongFile(path, 0)) {
        NewSong();
        return 1;
    }
    return 0;
}

int MergeSong(const std::string& path) {
    TrackTable& s = Song();
    if (CommitTrack(true))
        return 1;
    TrackIndex start = s.usedTracks;
    WaitCursor wait;
    if (LoadSongFile(path, start)) {
        for (TrackIndex b = start; b < s.usedTracks; ++b)
            ClearTrackEntry(b);
        s.usedTracks = static_cast<int16_t>(start);
        return 1;
    }
    s.songModified = true;
    return 0;
}

} // namespace song
