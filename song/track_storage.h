// The two forms of a track. Every track is kept packed: the body of a Standard MIDI File track
// chunk in one shareable memory block (what the files hold and the library plays). The current
// track is also kept expanded for editing: fixed 8-byte records in time order, each note one
// record with its duration, texts and System Exclusive data in the EventDataHeap.
#pragma once

#include "smf/track_reader.h"
#include "song/event_data_heap.h"
#include "song/track_scan.h"
#include "song/track_table.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace song {

// Record kinds (the status byte of an EventRecord); channel messages keep their own status.
enum RecordKind : uint8_t {
    kTempoRecord = 0x00,
    kTimeSignatureRecord = 0x10,
    kTextRecord = 0x20,
    kSysExRecord = 0xF0,
    // Only in the records PackTrack hands to OutEvent:
    kEndOfTrackRecord = 0xFC,
    kMetaRecord = 0xFF,
};

inline constexpr uint16_t kOpenNote = 0xFFFF;
inline constexpr uint16_t kMaxNoteDuration = 65534;
inline constexpr uint32_t kMaxRecordTime = 0xFFFFFF;
inline constexpr size_t kTrackBufferSize = 65024;
inline constexpr size_t kMinTrackBufferSize = 1536;
inline constexpr size_t kMaxPackedLength = kTrackBufferSize - 1;

struct EventRecord {
    uint8_t time[3] = {}; // ticks, least significant byte first
    uint8_t status = 0;
    uint8_t data1 = 0;
    uint8_t data2 = 0;
    uint16_t value = 0; // duration, tempo, or heap handle

    Tick Time() const {
        if constexpr (std::endian::native == std::endian::little) {
            uint32_t word; // the record's first bytes, the time and the status, in one load
            std::memcpy(&word, this, sizeof word);
            return word & 0xFFFFFF;
        }
        return time[0] | uint32_t(time[1]) << 8 | uint32_t(time[2]) << 16;
    }
    void SetTime(Tick t) {
        time[0] = static_cast<uint8_t>(t);
        time[1] = static_cast<uint8_t>(t >> 8);
        time[2] = static_cast<uint8_t>(t >> 16);
    }
    bool IsNote() const { return (status & 0xF0) == 0x90; }
    bool HasData() const { return status == kTextRecord || status == kSysExRecord; }
};
static_assert(sizeof(EventRecord) == 8);

inline EventRecord MakeRecord(Tick time, uint8_t status, uint8_t data1 = 0, uint8_t data2 = 0,
                              uint16_t value = 0) {
    if constexpr (std::endian::native == std::endian::little) {
        // The record's bytes as one word, stored once.
        const uint64_t word = (time & 0xFFFFFF) | uint64_t(status) << 24 | uint64_t(data1) << 32 |
                              uint64_t(data2) << 40 | uint64_t(value) << 48;
        return std::bit_cast<EventRecord>(word);
    }
    EventRecord r;
    r.SetTime(time);
    r.status = status;
    r.data1 = data1;
    r.data2 = data2;
    r.value = value;
    return r;
}

// (a * b) / c with a 64-bit product, truncated to 32 bits; c = 0 gives 0xFFFFFFFF.
uint32_t MulDiv32(uint32_t a, uint32_t b, uint32_t c);
// Tempo conversions; both saturate instead of wrapping.
uint16_t TempoFromMicroseconds(uint32_t usPerQuarter); // hundredths of beats per minute
uint32_t MicrosecondsFromTempo(uint16_t tempo);        // at most 0xFFFFFF

// The expanded current track.
struct ExpandedTrack {
    bool expanded = false;
    platform::MemHandle buffer = 0;
    int capacity = 0;
    int16_t eventTotal = 0;
    bool expandedModified = false;
    EventDataHeap heap;
    EventRecord* records = nullptr; // while locked
    int locks = 0;
    bool overflowReported = false;       // the time overflow message was shown for this expansion
    bool zeroLengthNotes = false;        // the expansion closed a note at its own time
    platform::MemHandle spareBuffer = 0; // a record buffer kept for the next expansion
};
ExpandedTrack& Expanded();

struct ExpandInfo {
    uint32_t endOfData = 0;    // absolute time where the data ended
    int droppedData = 0;       // texts and System Exclusive blocks that did not fit the heap
    bool timeOverflow = false; // stopped at an event past the largest record time
    bool zeroLengthNotes = false; // a note ended at its own time
};
// Number of records, or -1 when the track needs `capacity` records or more. With `scan`, every
// byte a packed scan reads goes to it as well (to the end, past where the records stop), but
// for the channel messages the records hold: those the scan counts only past where the records
// stop. The caller counts them from the records, as the commit's packing does.
int ExpandTrack(const uint8_t* packed, size_t length, EventRecord* buffer, int capacity,
                EventDataHeap& heap, ExpandInfo* info = nullptr, PackedScan* scan = nullptr);

struct Packer {
    uint8_t* pos = nullptr;
    uint8_t* end = nullptr;
    uint32_t lastTime = 0;
    int lastStatus = -1; // none
    bool failed = false; // an internal error was reported
    EventDataHeap* heap = nullptr;
};
// 0 written (or nothing to write), 1 no room (or an internal error, then `failed` is set).
int OutEvent(Packer& packer, const EventRecord& record);

// What the packed layout carries besides the records.
struct PackLayout {
    bool trackZero = false;
    bool generalMidi = false;
    const char* name = "";
    const char* instrument = "";
    int8_t keySharps = 0;
    uint8_t minorKey = 0;
    uint8_t port = 0;
};
// Bytes written (always below `size`), or 0 when the buffer is too small or on an internal error.
// `internalError` tells an internal error (already reported) from a buffer too small; `summary`
// receives what a scan of the bytes written would count.
size_t PackRecords(const PackLayout& layout, EventRecord* records, int count, EventDataHeap& heap,
                   uint8_t* buffer, size_t size, bool* internalError = nullptr,
                   PackedSummary* summary = nullptr);
PackLayout LayoutOf(TrackIndex row);
// Packs the expanded track as row `row`'s data.
size_t PackTrack(TrackIndex row, uint8_t* buffer, size_t size);

platform::MemHandle AllocTrackBuffer();

// 0 success, 1 failure. With `scan` (of the same row), the expansion scans the bytes on the way
// and Finish is called before any message of the expansion; the scan runs in every case. Where
// the expansion read the bytes, the row's counts of channel messages are the committer's to set
// (a load commits each track it expands, and the commit stores what it packed).
int SwitchTrack(TrackIndex track, PackedScan* scan = nullptr);
int SelectTrack(TrackIndex track); // 0 success, 1 the commit failed (nothing changed)
int CommitTrack(bool keepUndo);    // 0 success, 1 failure (the row and expansion unchanged)
void DiscardExpanded();
// Frees the record buffer kept for the next expansion (NewSong does).
void ReleaseSpareBuffer();
// The records of the current track, expanding it first when needed; nullptr when it cannot
// be expanded. Pair every successful call with UnlockNotes.
EventRecord* LockNotes();
void UnlockNotes(bool modified);

// The current track's records for the life of the object (LockNotes ... UnlockNotes). Test it
// before use: it is empty when the track cannot be expanded, and then unlocks nothing.
// MarkChanged() has the unlock mark the expanded track modified.
class NotesLock {
public:
    NotesLock() : records_(LockNotes()) {}
    ~NotesLock() { Unlock(); }
    NotesLock(const NotesLock&) = delete;
    NotesLock& operator=(const NotesLock&) = delete;

    explicit operator bool() const { return records_ != nullptr; }
    EventRecord* get() const { return records_; }
    EventRecord& operator[](int i) const { return records_[i]; }
    void MarkChanged() { modified_ = true; }
    // Unlocks early; the destructor then has nothing to do.
    void Unlock() {
        if (records_)
            UnlockNotes(modified_);
        records_ = nullptr;
    }

private:
    EventRecord* records_;
    bool modified_ = false;
};

// Index of the new record, or -1 when the track is full.
int AddRecord(const EventRecord& record);
int PlaceRecord(int index);
void RemoveRecord(int index);
void RetimeRecord(int index, const EventRecord& oldRecord);
int FindRecordOfKind(int index, uint8_t statusBase, bool forward);

} // namespace song
