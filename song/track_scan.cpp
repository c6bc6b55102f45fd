#include "song/track_scan.h"

#include "smf/track_reader.h"
#include "song/song_ui.h"
#include "song/track_storage.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace song {
namespace {

// 255 none yet, 254 several; a channel once counted changes nothing when it comes again.
template <typename T> void ChannelRule(T& channel, uint8_t status) {
    const T ch = status & 0x0F;
    if (channel != ch)
        channel = channel == 255 ? ch : 254;
}

// What the packed scan counts. Kept in a local while the bytes are read, in whole words: stores
// into the row might alias the track's bytes, and byte fields get packed into one register.
struct PackedSummary {
    int eventCount = 0;
    unsigned channel = 255;
    unsigned patch = 255;
    unsigned lowNote = 127;
    unsigned highNote = 0;
    int maxPolyphony = 0;
    int sounding = 0; // a track can hold far more overlapping notes than a byte counts

    void Message(unsigned status, unsigned d1, unsigned d2) {
        // Running status repeats a channel already counted, which changes nothing.
        ChannelRule(channel, uint8_t(status));
        const unsigned kind = status & 0xF0;
        if (kind == 0x90) {
            lowNote = std::min(lowNote, d1);
            highNote = std::max(highNote, d1);
            if (d2) {
                ++sounding;
                maxPolyphony = std::max(maxPolyphony, std::min(sounding, 255));
                ++eventCount; // a note counts once, at its note-on
            } else {
                --sounding;
            }
            return;
        }
        if (kind == 0x80) {
            --sounding;
            return;
        }
        if (kind == 0xC0) {
            if (patch == 255)
                patch = d1;
            else if (patch != d1)
                patch = 254;
        }
        ++eventCount;
    }
};

void CopyName(char* out, const uint8_t* data, size_t length, size_t limit) {
    size_t n = std::min(length, limit);
    std::memcpy(out, data, n);
    out[n] = 0;
}

} // namespace

void ScanPackedTrack(TrackIndex row) {
    TrackTable& s = Song();
    TrackEntry& t = s[row];
    t.endTime = 0;
    t.eventCount = 0;
    t.channel = 255;
    t.patch = 255;
    t.bank = 255;
    t.lowNote = 127;
    t.highNote = 0;
    t.maxPolyphony = 0;
    t.port = 0;
    if (!t.packed)
        return;
    platform::BlockLock<const uint8_t> data(t.packed);
    if (!data)
        return;
    smf::TrackReader in(data.get(), t.DataLength());
    smf::TrackEvent ev;
    PackedSummary sum;
    std::string badStatus; // shown once the block is unlocked
    uint32_t endTime = 0;
    for (bool more = true; more;) {
        uint32_t delta;
        if (!in.ReadDelta(delta))
            break;
        endTime = std::min<uint64_t>(uint64_t(endTime) + delta, INT32_MAX);
        smf::EventKind kind = in.ReadEvent(ev);
        if (kind == smf::EventKind::Channel) {
            sum.Message(ev.status, ev.data1, ev.data2);
            continue;
        }
        // A new status counts for the channel even when its message is cut short.
        if (ev.statusByte && smf::IsChannelStatus(ev.status))
            ChannelRule(sum.channel, ev.status);
        switch (kind) {
        case smf::EventKind::Meta: {
            const uint8_t* d = ev.data;
            const uint32_t length = ev.length;
            switch (ev.type) {
            case 1:
            case 2:
            case 5:
            case 6:
            case 7:
            case 0x51:
            case 0x58:
                ++sum.eventCount;
                break;
            case 3:
                CopyName(t.name, d, length, kNameLength);
                break;
            case 4:
                CopyName(t.instrument, d, length, 24);
                break;
            case 0x21:
                if (endTime == 0 && length >= 1)
                    t.port = d[0];
                break;
            case 0x59:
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
                if (row == 0 && s.generalMidi == 2 && length == 3 && d[0] == 0 && d[1] == 0 &&
                    d[2] == 0x41)
                    s.generalMidi = 1;
                break;
            default:
                break;
            }
            break;
        }
        case smf::EventKind::SysEx:
            ++sum.eventCount;
            break;
        case smf::EventKind::StrayData:
            break; // skipped as a one-byte event
        case smf::EventKind::BadStatus:
            // Not a status a channel message can carry on with; the rest cannot be read.
            badStatus = Format("Bad Running Status: %X, Track %d", ev.status, row);
            more = false;
            break;
        default:
            // The end of track or of the data, an event cut short, or a data byte that is not
            // one (where the expansion stops too).
            more = false;
            break;
        }
    }
    t.eventCount = sum.eventCount;
    t.channel = static_cast<uint8_t>(sum.channel);
    t.patch = static_cast<uint8_t>(sum.patch);
    t.lowNote = static_cast<uint8_t>(sum.lowNote);
    t.highNote = static_cast<uint8_t>(sum.highNote);
    t.maxPolyphony = static_cast<uint8_t>(sum.maxPolyphony);
    t.endTime = static_cast<int32_t>(endTime);
    data.Unlock();
    if (!badStatus.empty())
        Ui().Report(badStatus);
}

uint32_t LatestTrackTime(int timebase) {
    if (timebase <= 0)
        return kMaxRecordTime;
    return uint32_t(std::min<uint64_t>(uint64_t(32768) * uint32_t(timebase) - 1, kMaxRecordTime));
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
        if (time < previous || time > latest) {
            overflow = !e.overflowReported;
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
