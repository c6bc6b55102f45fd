// The track scans: a row's summary (events, length, channel, patch, notes, names, port) from
// its packed or its expanded form, with the song values that travel in track 0.
#pragma once

#include "smf/track_reader.h"
#include "song/track_table.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace song {

// The latest time a record may have at this timebase (32 767 beats, within 24 bits): the
// expanded scan truncates a track at any later one.
uint32_t LatestTrackTime(int timebase);

// 255 none yet, 254 several; a channel once counted changes nothing when it comes again.
template <typename T> void ChannelRule(T& channel, uint8_t status) {
    const T ch = status & 0x0F;
    if (channel != ch)
        channel = channel == 255 ? ch : 254;
}

// The longest instrument name the packed scan takes from a track.
inline constexpr size_t kInstrumentScanLength = 24;

// What the packed scan counts of a track: the scan feeds it the events it reads, the packer
// the events it writes, so that a track just packed needs no scan. Kept in a local while the
// bytes go by, in whole words: stores into the row might alias the track's bytes, and byte
// fields get packed into one register.
struct PackedSummary {
    int eventCount = 0;
    unsigned channel = 255;
    unsigned patch = 255;
    unsigned lowNote = 127;
    unsigned highNote = 0;
    int maxPolyphony = 0;
    int sounding = 0; // a track can hold far more overlapping notes than a byte counts
    uint32_t endTime = 0;
    // False when the packer wrote something the scan would read differently (a data byte of
    // 0x80 or above, a text of a kind the scan takes into the row, an unknown System Exclusive
    // status): then only a scan tells.
    bool exact = true;

    // A channel message. A note-off, or a note-on of velocity 0, ends a note; a note counts once,
    // at its note-on. Running status repeats a channel already counted, which changes nothing.
    void Message(unsigned status, unsigned d1, unsigned d2) {
        ChannelRule(channel, uint8_t(status));
        const unsigned kind = status & 0xF0;
        if (kind == 0x90) {
            lowNote = std::min(lowNote, d1);
            highNote = std::max(highNote, d1);
            if (d2 == 0) {
                --sounding;
                return;
            }
            ++sounding;
            maxPolyphony = std::max(maxPolyphony, std::min(sounding, 255));
        } else if (kind == 0x80) {
            --sounding;
            return;
        } else if (kind == 0xC0) {
            if (patch == 255)
                patch = d1;
            else if (patch != d1)
                patch = 254;
        }
        ++eventCount;
    }
    // The note-off of a note counted at its note-on: its channel and key are counted already.
    void NoteEnded() { --sounding; }
    // A System Exclusive message, or a meta event of a kind that counts.
    void Counted() { ++eventCount; }
    static constexpr bool CountedMeta(uint8_t type) {
        return (type >= 1 && type <= 7 && type != 3 && type != 4) || type == 0x51 || type == 0x58;
    }
    // Meta events whose data the scan takes into the row or the song, or that end the track.
    static constexpr bool ReadMeta(uint8_t type) {
        return type == 3 || type == 4 || type == 0x21 || type == 0x59 || type == 0x7F ||
               type == 0x2F;
    }
    // Events, channel, patch, notes, polyphony and length into the row.
    void StoreCounts(TrackEntry& row) const;
};

// The packed scan of a row, fed by whatever reads the row's bytes: ScanPackedTrack, or the
// expansion of a track just loaded, which reads the same bytes and so scans them on the way
// (all but the channel messages it makes records of: the commit that follows counts those).
// Construction clears the row's counts; Finish stores them, once the bytes are unlocked.
class PackedScan {
public:
    explicit PackedScan(TrackIndex row);
    TrackIndex Row() const { return row_; }

    // After each delta time read.
    void Delta(uint32_t delta) {
        sum_.endTime = uint32_t(std::min<uint64_t>(uint64_t(sum_.endTime) + delta, INT32_MAX));
    }
    // Or, for a reader that keeps the time itself, the time of the event read last (the sum of
    // the deltas, however far past INT32_MAX it is kept).
    void At(uint32_t time) { sum_.endTime = std::min<uint32_t>(time, INT32_MAX); }
    void Channel(const smf::ChannelMessage& m) { sum_.Message(m.status, m.data1, m.data2); }
    // Any other event, as the reader returned it; false (and done) when the scan ends there.
    bool Other(smf::EventKind kind, const smf::TrackEvent& ev) {
        // A new status counts for the channel even when its message is cut short.
        if (ev.statusByte && smf::IsChannelStatus(ev.status))
            ChannelRule(sum_.channel, ev.status);
        switch (kind) {
        case smf::EventKind::Meta:
            if (PackedSummary::CountedMeta(ev.type))
                sum_.Counted();
            else if (!quiet_)
                ReadMeta(row_, ev, sum_.endTime);
            return true;
        case smf::EventKind::SysEx:
            sum_.Counted();
            return true;
        case smf::EventKind::StrayData:
            return true; // skipped as a one-byte event
        case smf::EventKind::BadStatus:
            // Not a status a channel message can carry on with; the rest cannot be read.
            badStatus_ = ev.status;
            done_ = true;
            return false;
        default:
            // The end of track or of the data, an event cut short, or a data byte that is not
            // one (where the expansion stops too).
            done_ = true;
            return false;
        }
    }
    // Reads the rest of the bytes from where `in` stands, unless the scan has ended.
    void Rest(smf::TrackReader& in);
    // Stores what was counted into the row and reports damage that stopped the scan.
    void Finish();
    // The whole scan of the row's bytes, Finish included.
    void Run();
    // What the whole scan of the row's bytes counts, with nothing stored or reported.
    static PackedSummary Count(TrackIndex row);

private:
    struct Quiet {};
    PackedScan(TrackIndex row, Quiet) : row_(row), quiet_(true) {}
    // A meta event whose data goes into the row or the song (names, port, key, General MIDI).
    static void ReadMeta(TrackIndex row, const smf::TrackEvent& ev, uint32_t endTime);

    // Nothing but numbers, so that a loop can keep a copy in registers.
    TrackIndex row_;
    PackedSummary sum_;
    bool done_ = false;
    bool quiet_ = false; // names, port, key and marker are not read into the row and the song
    int badStatus_ = -1; // the status byte the scan stopped at
};

void ScanPackedTrack(TrackIndex row);
// The summary the packer gathered of the row's new bytes, as a scan of them would store it
// (the scan itself where the summary cannot tell).
void StorePackedSummary(TrackIndex row, const PackedSummary& summary);
// Only when the expanded track is modified; truncates at a time that cannot be held and
// reports stuck notes.
void ScanExpandedTrack(TrackIndex row);
// Whether the expanded records, taken to be in time order, all lie within the latest time at
// this timebase (so that the expanded scan would keep them all). True without records.
bool ExpandedInTime(int timebase);

} // namespace song
