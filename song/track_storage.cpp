#include "song/track_storage.h"

#include "song/song_document.h"
#include "song/song_ui.h"
#include "song/track_scan.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

namespace song {

uint32_t MulDiv32(uint32_t a, uint32_t b, uint32_t c) {
    if (c == 0)
        return 0xFFFFFFFFu;
    return static_cast<uint32_t>(uint64_t(a) * b / c);
}

uint16_t TempoFromMicroseconds(uint32_t usPerQuarter) {
    return static_cast<uint16_t>(std::min<uint32_t>(MulDiv32(60000000, 100, usPerQuarter), 0xFFFF));
}

uint32_t MicrosecondsFromTempo(uint16_t tempo) {
    return std::min<uint32_t>(MulDiv32(60000000, 100, tempo), kMaxRecordTime);
}

ExpandedTrack& Expanded() {
    return Document().Current();
}

namespace {

uint16_t Duration(uint32_t ticks) {
    return static_cast<uint16_t>(std::min<uint32_t>(ticks, kMaxNoteDuration));
}

// Adds without wrapping: a time past 32 bits is past every limit anyway.
uint32_t AddTime(uint32_t time, uint32_t delta) {
    return delta > 0xFFFFFFFFu - time ? 0xFFFFFFFFu : time + delta;
}

HeapHandle CopyToHeap(EventDataHeap& heap, const uint8_t* data, size_t length, size_t blockSize,
                      int* dropped) {
    HeapHandle h = heap.Allocate(blockSize);
    if (!h) {
        if (dropped)
            ++*dropped;
        return 0;
    }
    std::memcpy(heap.Lock(h), data, length);
    heap.Unlock(h);
    return h;
}

} // namespace

namespace {

// The record of a meta or System Exclusive event; false for a meta event the expanded form
// does not keep (its delta time still counts).
bool DataRecord(const smf::TrackEvent& ev, uint32_t time, EventDataHeap& heap, EventRecord& r,
                int* dropped) {
    const uint8_t* data = ev.data;
    if (ev.kind == smf::EventKind::SysEx) {
        r = MakeRecord(time, kSysExRecord, ev.status, 0,
                       CopyToHeap(heap, data, ev.length, ev.length, dropped));
        return true;
    }
    switch (ev.type) {
    case 1:
    case 2:
    case 5:
    case 6:
    case 7: {
        HeapHandle h = CopyToHeap(heap, data, ev.length, size_t(ev.length) + 1, dropped);
        r = MakeRecord(time, kTextRecord, ev.type, h ? 1 : 0, h);
        return true;
    }
    case 0x51:
        if (ev.length < 3)
            return false; // not a tempo we can read
        r = MakeRecord(
            time, kTempoRecord, 0, 0,
            TempoFromMicroseconds(uint32_t(data[0]) << 16 | uint32_t(data[1]) << 8 | data[2]));
        return true;
    case 0x58:
        if (ev.length < 2)
            return false;
        r = MakeRecord(time, kTimeSignatureRecord, data[0], data[1]);
        return true;
    default:
        return false;
    }
}

// The expansion without a scan on the way.
struct NoScan {
    void At(uint32_t) {}
    bool Other(smf::EventKind, const smf::TrackEvent&) { return true; }
    void Rest(smf::TrackReader&) {}
};

// Reading a track: position and running status, and the absolute time so far.
struct TrackCursor {
    smf::TrackReader bytes;
    uint32_t time = 0;
};

enum class Next { End, Channel, Data };

// The next event that makes a record: a channel message in `m`, or the record of a meta or
// System Exclusive event in `r` (texts and System Exclusive data that do not fit the heap come
// with handle 0, counted in `dropped`); End at the end of the track (or of what can be read).
// Every event read but the channel messages goes to `scan`. Inlined into the expansion's loop,
// where the message stays in registers.
template <typename Scan>
[[gnu::always_inline]] inline Next NextEvent(TrackCursor& c, EventDataHeap& heap,
                                             smf::ChannelMessage& m, EventRecord& r, int* dropped,
                                             Scan& scan) {
    smf::TrackReader& in = c.bytes;
    for (;;) {
        uint32_t delta;
        if (!in.ReadDelta(delta))
            return Next::End;
        c.time = AddTime(c.time, delta);
        if (in.ReadChannel(m))
            return Next::Channel;
        smf::TrackEvent ev;
        const smf::EventKind kind = in.ReadEvent(ev);
        scan.At(c.time);
        scan.Other(kind, ev);
        switch (kind) {
        case smf::EventKind::Meta:
        case smf::EventKind::SysEx:
            // Through a record of its own, so that `r` never lives in memory.
            if (EventRecord data; DataRecord(ev, c.time, heap, data, dropped)) {
                r = data;
                return Next::Data;
            }
            continue;
        default:
            // The end of track, of the data, or bytes that are no event. A data byte with bit 7
            // set is a damaged message: written back it would make a file no program reads
            // right, so the readable events end here, as at the end of the data.
            return Next::End;
        }
    }
}

} // namespace

namespace {

template <typename Scan>
int Expand(const uint8_t* packed, size_t length, EventRecord* buffer, int capacity,
           EventDataHeap& heap, ExpandInfo* info, Scan& caller) {
    // The scan counts in a copy of its own: the records' byte stores cannot alias a local.
    Scan scan = caller;
    ExpandInfo local;
    TrackCursor c;
    c.bytes = smf::TrackReader(packed, length);
    // Open notes per channel and key, first in first out, linked through the record indices.
    // The links are kept between calls: a load expands every track of the song in turn. All are
    // reached through locals, which the byte stores into the records cannot alias.
    constexpr int kSlots = 16 * 128;
    int head[kSlots], tail[kSlots]; // a slot's tail means something only while it has a head
    std::fill_n(head, kSlots, -1);
    static thread_local std::vector<int> links;
    if (links.size() < static_cast<size_t>(capacity))
        links.resize(static_cast<size_t>(capacity));
    int* const next = links.data();
    int open = 0; // notes not closed yet
    auto close = [&](int slot) {
        int i = head[slot];
        head[slot] = next[i];
        const uint16_t length = Duration(c.time - buffer[i].Time());
        buffer[i].value = length;
        local.zeroLengthNotes |= length == 0;
        --open;
    };

    int count = 0;
    EventRecord r;
    while (count < capacity) {
        smf::ChannelMessage m;
        const Next got = NextEvent(c, heap, m, r, &local.droppedData, scan);
        if (got == Next::End)
            break;
        if (got == Next::Data) {
            if (c.time > kMaxRecordTime) {
                // Keeping it would move it (and all after it) to a wrong time.
                if (r.HasData())
                    heap.Free(r.value);
                local.timeOverflow = true;
                break;
            }
            buffer[count++] = r;
            continue;
        }
        // A note-off, or a note-on of velocity 0, closes a note.
        const unsigned kind = m.status >> 4;
        const int slot = (m.status & 0x0F) * 128 + m.data1;
        if ((unsigned(kind == 8) | (unsigned(kind == 9) & unsigned(m.data2 == 0))) != 0) {
            if (head[slot] >= 0)
                close(slot);
            continue;
        }
        if (kind == 0xB && m.data1 == 0x7B) {
            const int first = (m.status & 0x0F) * 128;
            for (int each = first; each < first + 128; ++each)
                while (head[each] >= 0)
                    close(each);
            continue;
        }
        if (c.time > kMaxRecordTime) {
            local.timeOverflow = true; // keeping it would move it (and all after it)
            break;
        }
        uint16_t value = 0;
        if (kind == 9) {
            value = kOpenNote;
            next[count] = -1;
            if (head[slot] >= 0)
                next[tail[slot]] = count;
            else
                head[slot] = count;
            tail[slot] = count;
            ++open;
        }
        buffer[count++] = MakeRecord(c.time, m.status, m.data1, m.data2, value);
    }
    scan.At(c.time);
    caller = scan;
    smf::TrackReader rest = c.bytes;
    caller.Rest(rest); // past where the records stopped: a scan reads on over stray bytes
    local.endOfData = c.time;
    if (info)
        *info = local;
    if (count >= capacity)
        return -1;
    if (open == 0)
        return count;

    // Notes never closed end at the next note of the same key, or else at the end of the data.
    int* const later = head; // free again: the next note of each key
    std::fill_n(later, kSlots, -1);
    for (int i = count - 1; i >= 0; --i) {
        EventRecord& n = buffer[i];
        if (!n.IsNote())
            continue;
        int slot = (n.status & 0x0F) * 128 + (n.data1 & 0x7F);
        if (n.value == kOpenNote) {
            uint32_t end = later[slot] >= 0 ? buffer[later[slot]].Time() : local.endOfData;
            n.value = Duration(end - n.Time());
            if (info)
                info->zeroLengthNotes |= n.value == 0;
        }
        later[slot] = i;
    }
    return count;
}

} // namespace

int ExpandTrack(const uint8_t* packed, size_t length, EventRecord* buffer, int capacity,
                EventDataHeap& heap, ExpandInfo* info, PackedScan* scan) {
    if (scan)
        return Expand(packed, length, buffer, capacity, heap, info, *scan);
    NoScan none;
    return Expand(packed, length, buffer, capacity, heap, info, none);
}

namespace {

[[gnu::noinline, gnu::cold]] void OutOfOrder(uint32_t time, uint32_t lastTime) {
    Ui().FatalError(Format("Event time %ld < output time %ld", long(time), long(lastTime)));
}

// An event earlier than the last one written is an internal error.
[[gnu::always_inline]] inline bool InTimeOrder(Packer& p, uint32_t time) {
    if (time >= p.lastTime)
        return true;
    OutOfOrder(time, p.lastTime);
    p.failed = true;
    return false;
}

// The delta time up to `time`, as far as there is room. False when no room is left after it.
[[gnu::always_inline]] inline bool PutDelta(Packer& p, uint32_t time) {
    uint32_t delta = time - p.lastTime;
    p.lastTime = time;
    if (delta < 0x80) { // most events follow within a short time
        if (p.pos < p.end)
            *p.pos++ = static_cast<uint8_t>(delta);
        return p.pos < p.end;
    }
    uint8_t vlq[5];
    int n = 0;
    for (int shift = 28; shift > 0; shift -= 7)
        if (delta >> shift)
            vlq[n++] = static_cast<uint8_t>(0x80 | ((delta >> shift) & 0x7F));
    vlq[n++] = static_cast<uint8_t>(delta & 0x7F);
    for (int i = 0; i < n && p.pos < p.end; ++i)
        *p.pos++ = vlq[i];
    return p.pos < p.end;
}

// A channel message (status 0x80-0xEF) at `time`, with running status.
[[gnu::always_inline]] inline int OutMessage(Packer& p, uint8_t s, uint8_t data1, uint8_t data2,
                                             uint32_t time) {
    if (!PutDelta(p, time))
        return 1;
    const bool twoBytes = s < 0xC0 || s > 0xDF;
    const bool statusByte = s != p.lastStatus;
    if (size_t(p.end - p.pos) <= size_t(statusByte) + 1 + twoBytes)
        return 1;
    if (statusByte) {
        *p.pos++ = s;
        p.lastStatus = s;
    }
    *p.pos++ = data1;
    if (twoBytes)
        *p.pos++ = data2;
    return 0;
}

int OutOtherAt(Packer& p, const EventRecord& r, uint32_t time);

// What a scan of a record written by OutOtherAt counts.
void CountWritten(PackedSummary& summary, const EventRecord& r) {
    switch (r.status) {
    case kTempoRecord:
    case kTimeSignatureRecord:
        summary.Counted();
        return;
    case kTextRecord:
    case kSysExRecord:
        if (r.value == 0)
            return; // nothing was written
        if (r.status == kSysExRecord ? r.data1 == 0xF0 || r.data1 == 0xF7
                                     : PackedSummary::CountedMeta(r.data1))
            summary.Counted();
        else if (r.status == kSysExRecord || PackedSummary::ReadMeta(r.data1))
            summary.exact = false;
        return;
    default:
        return; // the end of the track, and the layout's own meta events
    }
}

// Writes `record` at `time` (a note-off may lie beyond the 24 bits a record holds). The summary
// is a local of the caller's: a byte store cannot alias it, so it stays in registers.
[[gnu::always_inline]] inline int OutEventAt(Packer& p, PackedSummary& summary,
                                             const EventRecord& r, uint32_t time) {
    if (!InTimeOrder(p, time))
        return 1;
    uint8_t s = r.status;
    if (s >= 0x80 && s <= 0xEF) {
        if (OutMessage(p, s, r.data1, r.data2, time))
            return 1;
        const uint8_t second = smf::DataBytes(s) == 2 ? r.data2 : 0;
        summary.Message(s, r.data1, second);
        if ((r.data1 | second) & 0x80)
            summary.exact = false; // a scan stops at such a byte
        return 0;
    }
    // Through a copy: the packer of the caller's loop then never has its address taken, and
    // stays in registers (a byte written through its pointer could alias it otherwise).
    Packer other = p;
    const int written = OutOtherAt(other, r, time);
    p = other;
    if (written)
        return 1;
    CountWritten(summary, r);
    return 0;
}

// Any record but a channel message, in time order.
[[gnu::noinline]] int OutOtherAt(Packer& p, const EventRecord& r, uint32_t time) {
    const uint8_t s = r.status;
    if (r.HasData() && r.value == 0)
        return 0;
    if (!PutDelta(p, time))
        return 1;

    auto room = [&](size_t bytes) { return size_t(p.end - p.pos) > bytes; };
    switch (s) {
    case kTempoRecord: {
        if (!room(6))
            return 1;
        uint32_t us = MicrosecondsFromTempo(r.value);
        const uint8_t bytes[] = {0xFF,       0x51, 0x03, uint8_t(us >> 16), uint8_t(us >> 8),
                                 uint8_t(us)};
        std::memcpy(p.pos, bytes, 6);
        p.pos += 6;
        p.lastStatus = -1;
        return 0;
    }
    case kTimeSignatureRecord: {
        if (!room(7))
            return 1;
        uint8_t clocks = (r.data1 == 6 && r.data2 == 3) ? 0x0C : 0x08;
        const uint8_t bytes[] = {0xFF, 0x58, 0x04, r.data1, r.data2, 0x18, clocks};
        std::memcpy(p.pos, bytes, 7);
        p.pos += 7;
        p.lastStatus = -1;
        return 0;
    }
    case kEndOfTrackRecord:
        if (!room(3))
            return 1;
        *p.pos++ = 0xFF;
        *p.pos++ = 0x2F;
        *p.pos++ = 0x00;
        p.lastStatus = -1;
        return 0;
    case kMetaRecord:
        if (!room(size_t(r.data2) + 3))
            return 1;
        *p.pos++ = 0xFF;
        *p.pos++ = r.data1;
        *p.pos++ = r.data2;
        p.lastStatus = -1;
        return 0;
    case kTextRecord:
    case kSysExRecord: {
        size_t block = p.heap ? p.heap->Size(r.value) : 0;
        size_t length = block >= r.data2 ? block - r.data2 : 0;
        if (!room(length + 5))
            return 1;
        if (s == kTextRecord)
            *p.pos++ = 0xFF;
        *p.pos++ = r.data1;
        if (length >> 14)
            *p.pos++ = static_cast<uint8_t>(0x80 | ((length >> 14) & 0x7F));
        if (length >> 7)
            *p.pos++ = static_cast<uint8_t>(0x80 | ((length >> 7) & 0x7F));
        *p.pos++ = static_cast<uint8_t>(length & 0x7F);
        if (length) {
            std::memcpy(p.pos, p.heap->Lock(r.value), length);
            p.heap->Unlock(r.value);
            p.pos += length;
        }
        // Many readers cancel running status at meta and System Exclusive events.
        p.lastStatus = -1;
        return 0;
    }
    default:
        break;
    }
    Ui().FatalError(Format("Invalid status: %x in OutEvent", s));
    p.failed = true;
    return 1;
}

} // namespace

int OutEvent(Packer& packer, const EventRecord& record) {
    PackedSummary unused;
    return OutEventAt(packer, unused, record, record.Time());
}

size_t PackRecords(const PackLayout& layout, EventRecord* records, int count, EventDataHeap& heap,
                   uint8_t* buffer, size_t size, bool* internalError, PackedSummary* summary) {
    Packer p;
    p.pos = buffer;
    p.end = buffer + size;
    p.heap = &heap;
    auto fail = [&]() {
        if (internalError)
            *internalError = p.failed;
        return size_t(0);
    };
    auto meta = [&](uint8_t type, const void* data, size_t length) {
        PackedSummary layoutOnly; // the scan reads these back into the row itself
        if (OutEventAt(p, layoutOnly, MakeRecord(0, kMetaRecord, type, uint8_t(length)), 0))
            return false;
        std::memcpy(p.pos, data, length);
        p.pos += length;
        return true;
    };
    if (layout.trackZero && layout.generalMidi) {
        static const uint8_t marker[] = {0x00, 0x00, 0x41};
        if (!meta(0x7F, marker, 3))
            return fail();
    }
    size_t nameLength = strnlen(layout.name, kNameLength);
    if (nameLength && !meta(0x03, layout.name, nameLength))
        return fail();
    size_t instrumentLength = strnlen(layout.instrument, kNameLength);
    if (instrumentLength && !meta(0x04, layout.instrument, instrumentLength))
        return fail();
    if (layout.trackZero) {
        const uint8_t key[] = {static_cast<uint8_t>(layout.keySharps), layout.minorKey};
        if (!meta(0x59, key, 2))
            return fail();
    }
    if (!meta(0x21, &layout.port, 1))
        return fail();

    // Open notes by end time, the earlier record first among equal ends: a min-heap of the end
    // (which fits 25 bits) above the record index.
    std::vector<uint64_t> open;
    open.reserve(64);
    PackedSummary sum;
    const auto later = std::greater<uint64_t>();
    // One pass more than the records, to write the note-offs still due at the end.
    for (int i = 0; i <= count; ++i) {
        const uint32_t t = i < count ? records[i].Time() : UINT32_MAX;
        while (!open.empty() && uint32_t(open.front() >> 32) <= t) {
            std::pop_heap(open.begin(), open.end(), later);
            const uint64_t top = open.back();
            open.pop_back();
            const EventRecord& n = records[uint32_t(top)];
            const uint32_t end = uint32_t(top >> 32);
            if (!InTimeOrder(p, end) || OutMessage(p, n.status, n.data1, 0, end))
                return fail();
            sum.NoteEnded();
        }
        if (i == count)
            break;
        EventRecord& r = records[i];
        if (OutEventAt(p, sum, r, t))
            return fail();
        if (r.IsNote()) {
            if (r.value == 0)
                r.value = 1;
            open.push_back(uint64_t(t + r.value) << 32 | uint32_t(i));
            std::push_heap(open.begin(), open.end(), later);
        }
    }
    if (OutEventAt(p, sum, MakeRecord(0, kEndOfTrackRecord), p.lastTime))
        return fail();
    if (internalError)
        *internalError = false;
    if (summary) {
        *summary = sum;
        summary->endTime = p.lastTime;
    }
    return static_cast<size_t>(p.pos - buffer);
}

PackLayout LayoutOf(TrackIndex row) {
    const TrackTable& s = Song();
    const TrackEntry& entry = s.rows[static_cast<size_t>(row)];
    PackLayout layout;
    layout.trackZero = row == 0;
    layout.generalMidi = s.generalMidi == 1;
    layout.name = entry.name;
    layout.instrument = entry.instrument;
    layout.keySharps = static_cast<int8_t>(s.songKey - 7);
    layout.minorKey = static_cast<uint8_t>(s.minorKey);
    layout.port = entry.port;
    return layout;
}

size_t PackTrack(TrackIndex row, uint8_t* buffer, size_t size) {
    ExpandedTrack& e = Expanded();
    NotesLock records;
    if (!records)
        return 0;
    return PackRecords(LayoutOf(row), records.get(), e.eventTotal, e.heap, buffer, size);
}

platform::MemHandle AllocTrackBuffer() {
    for (size_t size = kTrackBufferSize; size >= kMinTrackBufferSize; size -= 1024) {
        platform::MemHandle h = platform::GlobalAlloc(platform::GHND | platform::GMEM_SHARE, size);
        if (h)
            return h;
    }
    return 0;
}

namespace {

TrackIndex ClampTrack(TrackIndex track) {
    const TrackTable& s = Song();
    if (track < 0)
        track = s.usedTracks;
    if (track > s.usedTracks)
        track = 0;
    return std::min(track, kMaxTracks - 1);
}

} // namespace

void DiscardExpanded() {
    ExpandedTrack& e = Expanded();
    if (e.buffer) {
        if (e.locks)
            platform::GlobalUnlock(e.buffer);
        // One buffer is kept for the next expansion, so that a load does not allocate and
        // fault in a fresh one for every track.
        if (!e.spareBuffer && platform::GlobalSize(e.buffer) == kTrackBufferSize)
            e.spareBuffer = e.buffer;
        else
            platform::GlobalFree(e.buffer);
    }
    e.heap.Destroy(); // frees every text and System Exclusive block with it
    e.buffer = 0;
    e.records = nullptr;
    e.locks = 0;
    e.capacity = 0;
    e.eventTotal = 0;
    e.expandedModified = false;
    e.expanded = false;
    e.overflowReported = false;
    e.zeroLengthNotes = false;
}

void ReleaseSpareBuffer() {
    ExpandedTrack& e = Expanded();
    if (e.spareBuffer)
        platform::GlobalFree(e.spareBuffer);
    e.spareBuffer = 0;
}

int SwitchTrack(TrackIndex track, PackedScan* scan) {
    TrackTable& s = Song();
    ExpandedTrack& e = Expanded();
    track = ClampTrack(track);
    if (scan && scan->Row() != track) {
        scan->Run();
        scan = nullptr;
    }
    // Wherever the expansion does not read the bytes, the scan reads them alone.
    auto fail = [&] {
        if (scan)
            scan->Run();
        return 1;
    };
    if (track == s.currentTrack && e.expanded) {
        if (scan)
            scan->Run();
        return 0;
    }
    DiscardExpanded();
    s.currentTrack = static_cast<uint16_t>(track);
    if (!e.heap.Create())
        return fail();
    // A kept buffer is cleared past the records once they are in (a fresh one is all zeros).
    const bool reused = e.spareBuffer != 0;
    if (reused) {
        e.buffer = e.spareBuffer;
        e.spareBuffer = 0;
    } else {
        e.buffer = AllocTrackBuffer();
    }
    if (!e.buffer) {
        e.heap.Destroy();
        return fail();
    }
    e.capacity = static_cast<int>(platform::GlobalSize(e.buffer) / sizeof(EventRecord));
    e.expanded = true;
    const TrackEntry& row = s[track];
    int count = 0;
    ExpandInfo info;
    bool scanned = false;
    if (row.packed) {
        WaitCursor wait;
        platform::BlockLock<const uint8_t> packed(row.packed);
        NotesLock records;
        scanned = packed && records;
        count = scanned ? ExpandTrack(packed.get(), row.DataLength(), records.get(), e.capacity,
                                      e.heap, &info, scan)
                        : -1;
    }
    if (scan) {
        if (scanned)
            scan->Finish(); // the bytes are unlocked now
        else
            scan->Run();
    }
    if (count < 0) {
        DiscardExpanded();
        return 1;
    }
    if (platform::BlockLock<> bytes{e.buffer}; reused && bytes) {
        const size_t used = size_t(count) * sizeof(EventRecord);
        std::memset(bytes.get() + used, 0, bytes.Count() - used);
    }
    e.eventTotal = static_cast<int16_t>(count);
    e.zeroLengthNotes = info.zeroLengthNotes;
    if (info.droppedData)
        Ui().Report(Format("Not all texts and System Exclusive data of track %d fit in memory: "
                           "%d of them were left out.",
                           track, info.droppedData));
    if (info.timeOverflow) {
        Ui().Report("Time overflow occured. Track will be truncated.");
        e.overflowReported = true;
        e.expandedModified = true; // so that the next commit stores the shortened track
    }
    return 0;
}

int SelectTrack(TrackIndex track) {
    if (CommitTrack(true))
        return 1;
    DiscardExpanded();
    Song().currentTrack = static_cast<uint16_t>(ClampTrack(track));
    return 0;
}

int CommitTrack(bool keepUndo) {
    TrackTable& s = Song();
    ExpandedTrack& e = Expanded();
    if (!e.expanded || !e.expandedModified)
        return 0;
    TrackIndex row = s.currentTrack;
    // Pack into a scratch buffer of the largest size, then copy into a block of its own: the
    // row keeps its data until the new form exists, and each track holds only its bytes.
    static std::vector<uint8_t> scratch(kTrackBufferSize);
    size_t bytes = 0;
    bool internalError = true;
    PackedSummary summary;
    {
        WaitCursor wait;
        if (NotesLock records; records)
            bytes = PackRecords(LayoutOf(row), records.get(), e.eventTotal, e.heap, scratch.data(),
                                scratch.size(), &internalError, &summary);
    }
    if (bytes == 0) {
        if (!internalError)
            Ui().Report(Format("Track %d is too big for Quaverbox to handle.", row));
        return 1;
    }
    platform::OwnedBlock block(platform::GlobalAllocCopy(
        platform::GMEM_MOVEABLE | platform::GMEM_SHARE, scratch.data(), bytes));
    if (!block) {
        Ui().Report("Out of memory");
        return 1;
    }
    TrackEntry& entry = s[row];
    if (keepUndo) {
        SaveUndo(row);
    } else if (entry.packed) {
        platform::GlobalFree(entry.packed);
    }
    entry.packed = block.Release();
    entry.packedLength = static_cast<uint32_t>(bytes);
    e.expandedModified = false;
    s.songModified = true;
    StorePackedSummary(row, summary);
    if (row == s.usedTracks)
        ++s.usedTracks;
    return 0;
}

EventRecord* LockNotes() {
    ExpandedTrack& e = Expanded();
    if (!e.expanded && SwitchTrack(Song().currentTrack))
        return nullptr;
    if (e.locks == 0) {
        e.records = static_cast<EventRecord*>(platform::GlobalLock(e.buffer));
        if (!e.records) {
            Ui().FatalError("GlobalLock failed inside LockNotes");
            return nullptr;
        }
    }
    ++e.locks;
    return e.records;
}

void UnlockNotes(bool modified) {
    ExpandedTrack& e = Expanded();
    if (!e.expanded || e.locks == 0) {
        Ui().FatalError("UnlockNotes called without an expanded track");
        return;
    }
    if (modified)
        e.expandedModified = true;
    if (--e.locks == 0) {
        platform::GlobalUnlock(e.buffer);
        e.records = nullptr;
    }
}

int AddRecord(const EventRecord& record) {
    ExpandedTrack& e = Expanded();
    NotesLock r;
    if (!r || e.eventTotal + 1 >= e.capacity)
        return -1;
    r[e.eventTotal++] = record;
    e.expandedModified = true;
    int index = 0;
    if (e.eventTotal == 1) {
        Song()[Song().currentTrack].endTime =
            static_cast<int32_t>(record.Time() + (record.IsNote() ? record.value : 0));
    } else {
        index = PlaceRecord(e.eventTotal - 1);
    }
    return index;
}

int PlaceRecord(int index) {
    ExpandedTrack& e = Expanded();
    NotesLock lock;
    if (!lock || index < 0 || index >= e.eventTotal)
        return -1;
    EventRecord* r = lock.get();
    EventRecord moving = r[index];
    std::memmove(r + index, r + index + 1, sizeof(EventRecord) * size_t(e.eventTotal - index - 1));
    EventRecord* rest = r + e.eventTotal - 1;
    EventRecord* at = std::partition_point(
        r, rest, [&](const EventRecord& x) { return x.Time() < moving.Time(); });
    std::memmove(at + 1, at, sizeof(EventRecord) * size_t(rest - at));
    *at = moving;
    e.expandedModified = true;
    TrackEntry& row = Song()[Song().currentTrack];
    if (int32_t(moving.Time()) > row.endTime)
        row.endTime = static_cast<int32_t>(moving.Time());
    return static_cast<int>(at - r);
}

void RemoveRecord(int index) {
    ExpandedTrack& e = Expanded();
    NotesLock lock;
    if (lock && index >= 0 && index < e.eventTotal) {
        EventRecord* r = lock.get();
        if (r[index].HasData())
            e.heap.Free(r[index].value);
        std::memmove(r + index, r + index + 1,
                     sizeof(EventRecord) * size_t(e.eventTotal - index - 1));
        --e.eventTotal;
        e.expandedModified = true;
    }
}

void RetimeRecord(int index, const EventRecord& oldRecord) {
    ExpandedTrack& e = Expanded();
    NotesLock r;
    if (r && index >= 0 && index < e.eventTotal) {
        int64_t oldTime = oldRecord.Time();
        int64_t newTime = r[index].Time();
        int64_t delta = newTime - oldTime;
        int64_t lastTime = r[e.eventTotal - 1].Time();
        if (delta != 0) {
            bool beforePrevious = index > 0 && r[index - 1].Time() > newTime;
            // Moving the tail past the largest record time would wrap it to the front.
            bool pastLimit = index + 1 < e.eventTotal && lastTime + delta > kMaxRecordTime;
            if (beforePrevious || pastLimit) {
                r[index].SetTime(static_cast<Tick>(oldTime));
            } else {
                for (int i = index + 1; i < e.eventTotal; ++i)
                    r[i].SetTime(static_cast<Tick>(std::max<int64_t>(0, r[i].Time() + delta)));
                TrackEntry& row = Song()[Song().currentTrack];
                row.endTime = static_cast<int32_t>(std::max<int64_t>(0, row.endTime + delta));
                e.expandedModified = true;
            }
        }
    }
}

int FindRecordOfKind(int index, uint8_t statusBase, bool forward) {
    ExpandedTrack& e = Expanded();
    NotesLock r;
    if (!r)
        return -1;
    int found = -1;
    int step = forward ? 1 : -1;
    for (int i = index + step; i >= 0 && i < e.eventTotal; i += step) {
        if (r[i].status >= statusBase && r[i].status <= statusBase + 15) {
            found = i;
            break;
        }
    }
    return found;
}

} // namespace song
