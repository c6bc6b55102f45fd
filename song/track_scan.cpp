/*
 * Works out a row's summary from its events, read either from the packed bytes or from the
 * expanded records. The packed scan resets the row, counts in a summary of its own and stores that
 * in Finish, while names, port, key and the General MIDI marker go into the row or the song as
 * they are met. After a commit the packer's own counts are used where they suffice, and a scan
 * fills in otherwise. The expanded scan can also shorten the track. Messages to the user wait
 * until the bytes or records are unlocked.
 */
#include "song/track_scan.h"

#include "smf/track_reader.h"
#include "song/song_ui.h"
#include "song/track_storage.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace song {
namespace {

// `out` needs room for limit + 1 bytes: a text of 30 bytes with a limit of 24 gives 24 characters
// and a zero at index 24.
void CopyName(char* out, const uint8_t* data, size_t length, size_t limit) {
    size_t n = std::min(length, limit);
    std::memcpy(out, data, n);
    out[n] = 0;
}

} // namespace

// The note range starts reversed, 127 down to 0, so that the first note sets both ends. The port
// falls back to 0 for a track that names none, but the name and instrument keep their text until
// an event replaces them.
PackedScan::PackedScan(TrackIndex row) : row_(row) {
    TrackEntry& t = Song()[row];
    t.endTime = 0;
    t.eventCount = 0;
    t.channel = 255;
    t.patch = 255;
    t.bank = 255;
    t.lowNote = 127;
    t.highNote = 0;
    t.maxPolyphony = 0;
    t.port = 0;
}

void PackedScan::ReadMeta(TrackIndex row, const smf::TrackEvent& ev, uint32_t endTime) {
    TrackTable& s = Song();
    TrackEntry& t = s[row];
    const uint8_t* d = ev.data;
    const uint32_t length = ev.length;
    switch (ev.type) {
    case 3:
        CopyName(t.name, d, length, kNameLength);
        break;
    case 4:
        CopyName(t.instrument, d, length, kInstrumentScanLength);
        break;
    case 0x21:
        // A port counts only at time 0; one met later in the track is ignored.
        if (endTime == 0 && length >= 1)
            t.port = d[0];
        break;
    case 0x59:
        // The first valid key wins. The signed byte counts sharps, or flats when negative, and is
        // stored 7 higher: -3 becomes 4 and 0 becomes 7. A value outside 0 to 14 goes back to -1,
        // so a later event can still set the key.
        if ((s.songKey < 0 || s.songKey > 14) && length >= 2) {
            s.songKey = static_cast<int16_t>(static_cast<int8_t>(d[0]) + 7);
            s.minorKey = d[1];
            if (s.songKey < 0 || s.songKey > 14)
                s.songKey = -1;
            if (s.minorKey > 1)
                s.minorKey = 0;
        }
        break;
    case 0x7F:
        // Only row 0 can settle a generalMidi of 2. These are the three bytes PackRecords writes
        // into track 0 when the value is 1.
        if (row == 0 && s.generalMidi == 2 && length == 3 && d[0] == 0 && d[1] == 0 &&
            d[2] == 0x41)
            s.generalMidi = 1;
        break;
    default:
        break;
    }
}

void PackedScan::Rest(smf::TrackReader& in) {
    // The expansion may have fed this scan to its end already; reading on would count bytes past
    // it.
    if (done_)
        return;
    smf::TrackEvent ev;
    for (;;) {
        uint32_t delta;
        if (!in.ReadDelta(delta))
            break;
        Delta(delta);
        if (smf::ChannelMessage m; in.ReadChannel(m)) {
            Channel(m);
            continue;
        }
        if (!Other(in.ReadEvent(ev), ev))
            break;
    }
    done_ = true;
}

void PackedScan::Finish() {
    sum_.StoreCounts(Song()[row_]);
    if (badStatus_ >= 0)
        Ui().Report(Format("Bad Running Status: %X, Track %d", badStatus_, row_));
}

void PackedScan::Run() {
    const TrackEntry& t = Song()[row_];
    // A row without packed bytes keeps the values the constructor set.
    if (!t.packed)
        return;
    {
        platform::BlockLock<const uint8_t> data(t.packed);
        if (!data)
            return;
        smf::TrackReader in(data.get(), t.DataLength());
        Rest(in);
    }
    Finish(); // its message once the block is unlocked
}

PackedSummary PackedScan::Count(TrackIndex row) {
    // The quiet scan does not reset the row, and without Finish its counts go only to the caller.
    PackedScan scan(row, Quiet{});
    const TrackEntry& t = Song()[row];
    if (platform::BlockLock<const uint8_t> data(t.packed); data) {
        smf::TrackReader in(data.get(), t.DataLength());
        scan.Rest(in);
    }
    return scan.sum_;
}

void ScanPackedTrack(TrackIndex row) {
    PackedScan(row).Run();
}

void PackedSummary::StoreCounts(TrackEntry& t) const {
    t.eventCount = eventCount;
    t.channel = static_cast<uint8_t>(channel);
    t.patch = static_cast<uint8_t>(patch);
    t.lowNote = static_cast<uint8_t>(lowNote);
    t.highNote = static_cast<uint8_t>(highNote);
    t.maxPolyphony = static_cast<uint8_t>(maxPolyphony);
    // The packer's end time has not passed through Delta or At, so the signed limit is applied
    // here as well.
    t.endTime = static_cast<int32_t>(std::min<uint32_t>(endTime, INT32_MAX));
}

void StorePackedSummary(TrackIndex row, const PackedSummary& summary) {
    const TrackTable& s = Song();
    // The key and General MIDI marker the packer wrote change the song only while it has none.
    if (!summary.exact || s.songKey < 0 || s.songKey > 14 || (row == 0 && s.generalMidi == 2)) {
        ScanPackedTrack(row);
        return;
    }
    // The packer wrote the row's own name, instrument and port; the scan reads them back so,
    // but for the instrument's length.
    TrackEntry& t = Song()[row];
    // The packed scan leaves the bank at 255, so this shortcut must do the same.
    t.bank = 255;
    summary.StoreCounts(t);
    if (strnlen(t.instrument, kNameLength) > kInstrumentScanLength)
        t.instrument[kInstrumentScanLength] = 0;
}

uint32_t LatestTrackTime(int timebase) {
    if (timebase <= 0)
        return kMaxRecordTime;
    // Multiplied in 64 bits so that a large timebase cannot wrap before it is capped. A timebase
    // of 480 gives 32768 * 480 - 1 = 15728639.
    return uint32_t(std::min<uint64_t>(uint64_t(32768) * uint32_t(timebase) - 1, kMaxRecordTime));
}

bool ExpandedInTime(int timebase) {
    const ExpandedTrack& e = Expanded();
    if (!e.expanded || e.eventTotal <= 0)
        return true;
    NotesLock r;
    // In time order the last record is the latest, so one comparison covers them all. A failed
    // lock counts as not in time.
    return r && r[e.eventTotal - 1].Time() <= LatestTrackTime(timebase);
}

void ScanExpandedTrack(TrackIndex row) {
    TrackTable& s = Song();
    ExpandedTrack& e = Expanded();
    if (!e.expanded || !e.expandedModified)
        return;
    TrackEntry& t = s[row];
    t.channel = 255;
    t.endTime = 0;
    t.patch = 255;
    t.bank = 255;
    t.lowNote = 127;
    t.highNote = 0;
    NotesLock r;
    if (!r)
        return;
    bool overflow = false; // told once the records are unlocked
    const uint32_t latest = LatestTrackTime(s.timebase);
    bool stuck = false;
    bool firstProgram = true;
    uint32_t previous = 0;
    uint32_t endTime = 0;
    // Counted in locals, as in the packed scan: the records are bytes a store might alias.
    uint8_t channel = 255, patch = 255, bank = 255, lowNote = 127, highNote = 0;
    const int total = e.eventTotal;
    for (int i = 0; i < total; ++i) {
        const EventRecord x = r[i];
        uint32_t time = x.Time();
        // A time that goes back ends the track just as one past the limit does. The user is not
        // told again if the expansion has already reported an overflow.
        if (time < previous || time > latest) {
            overflow = !e.overflowReported;
            // The records from here on are dropped, and their heap blocks must be freed while the
            // handles can still be read.
            for (int j = i; j < total; ++j)
                if (r[j].HasData())
                    e.heap.Free(r[j].value);
            e.eventTotal = static_cast<int16_t>(i);
            break;
        }
        previous = time;
        uint32_t end = time;
        if (x.IsNote()) {
            if (x.value == kOpenNote)
                stuck = true;
            end = time + x.value;
            lowNote = std::min(lowNote, x.data1);
            highNote = std::max(highNote, x.data1);
        }
        endTime = std::max(endTime, end);
        if (x.status >= 0x80 && x.status <= 0xEF)
            ChannelRule(channel, x.status);
        if ((x.status & 0xF0) == 0xC0) {
            // The first program sets patch and bank. A later one that differs in either makes the
            // patch 254, for several, and it stays so, while the bank keeps its first value.
            if (firstProgram) {
                patch = x.data1;
                bank = x.data2;
                firstProgram = false;
            } else if (x.data1 != patch || x.data2 != bank) {
                patch = 254;
            }
        }
    }
    t.channel = channel;
    t.patch = patch;
    t.bank = bank;
    t.lowNote = lowNote;
    t.highNote = highNote;
    // The expansion's own overflow message counts once; later scans report their own.
    e.overflowReported = false;
    t.endTime = static_cast<int32_t>(endTime);
    t.eventCount = e.eventTotal;
    r.Unlock();
    if (overflow)
        Ui().Report("Time overflow occured. Track will be truncated.");
    if (stuck)
        Ui().Report("There are one or more stuck notes.");
}

} // namespace song
