#include "editor/editing/merge_split.h"

#include "song/song_ui.h"
#include "song/track_scan.h"
#include "song/track_storage.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace editor::editing {

using song::EventRecord;

namespace {

// A second record buffer, locked while it lives; it holds no records when memory is short.
struct RecordBuffer {
    platform::OwnedBlock block{song::AllocTrackBuffer()};
    platform::BlockLock<EventRecord> records = block.Lock<EventRecord>();
};

void FreeData(EventRecord* r, int count) {
    song::EventDataHeap& heap = song::Expanded().heap;
    for (int i = 0; i < count; ++i)
        if (r[i].HasData())
            heap.Free(r[i].value);
}

// Merges the two time-ordered runs r[0..first) and r[first..total) in place through `spare`;
// at equal times the first run's record comes first.
void MergeRuns(EventRecord* r, int first, int total, EventRecord* spare) {
    std::merge(r, r + first, r + first, r + total, spare,
               [](const EventRecord& a, const EventRecord& b) { return a.Time() < b.Time(); });
    std::memcpy(r, spare, sizeof(EventRecord) * size_t(total));
}

// A copy of a text or System Exclusive record's data in a block of its own.
void CopyData(EventRecord& copy) {
    song::EventDataHeap& heap = song::Expanded().heap;
    if (!copy.HasData() || copy.value == 0)
        return;
    size_t size = heap.Size(copy.value);
    song::HeapHandle h = heap.Allocate(size);
    if (!h) {
        copy.value = 0;
        copy.data2 = 0;
        return;
    }
    std::memcpy(heap.Lock(h), heap.Lock(copy.value), size);
    heap.Unlock(h);
    heap.Unlock(copy.value);
    copy.value = h;
}

bool MakeCurrent(TrackIndex track) {
    if (song::SwitchTrack(track)) {
        song::Ui().Report("Out of memory");
        return false;
    }
    return true;
}

// Adds the source row's records to the expanded track in time order; false (the track as it
// was) when they do not fit.
bool MergeInto(song::ExpandedTrack& e, const song::TrackEntry& source) {
    song::NotesLock r;
    if (!r)
        return false;
    const int have = e.eventTotal;
    int copies = 0;
    if (const platform::BlockLock<const uint8_t> bytes(source.packed); bytes) {
        copies = song::ExpandTrack(bytes.get(), source.DataLength(), r.get() + have,
                                   e.capacity - have, e.heap);
        if (copies < 0) {
            FreeData(r.get() + have, e.capacity - have);
            copies = 0;
        }
    }
    if (copies == 0)
        return false;
    RecordBuffer spare;
    if (spare.records.Count() < size_t(have + copies)) {
        FreeData(r.get() + have, copies); // the copies' texts would otherwise stay in the heap
        return false;
    }
    MergeRuns(r.get(), have, have + copies, spare.records.get());
    e.eventTotal = static_cast<int16_t>(have + copies);
    r.MarkChanged();
    return true;
}

} // namespace

int MergeTrack(TrackIndex into, TrackIndex from) {
    if (!MakeCurrent(into))
        return 1;
    song::ExpandedTrack& e = song::Expanded();
    if (e.eventTotal == 0) {
        song::Ui().Report("Destination track is empty");
        return 1;
    }
    const song::TrackEntry& source = song::Song()[from];
    if (!MergeInto(e, source)) {
        song::Ui().Report("Out of memory");
        return 1;
    }
    return 0;
}

int SplitTrack(int mode, int splitKey, TrackIndex track) {
    if (!MakeCurrent(track))
        return -1;
    song::TrackTable& s = song::Song();
    song::ExpandedTrack& e = song::Expanded();
    RecordBuffer moved;
    if (!moved.records) {
        song::Ui().Report("Out of memory");
        return -1;
    }
    song::NotesLock r;
    if (!r)
        return -1;
    const int room = int(moved.records.Count());
    bool outOfMemory = false; // told once the records are unlocked

    std::vector<int> classes;
    if (mode == kSplitChannel)
        for (int c = 0; c < 16; ++c)
            classes.push_back(c);
    else if (mode == kSplitEventType)
        for (int k = 0; k < 16; ++k)
            classes.push_back(k * 16);
    else if (mode == kSplitNote)
        for (int k = 0; k < 128; ++k)
            classes.push_back(k);
    else
        classes.push_back(splitKey);
    auto inClass = [&](const EventRecord& x, int c) {
        switch (mode) {
        case kSplitChannel:
            return x.status >= 0x80 && x.status <= 0xEF && (x.status & 0x0F) == c;
        case kSplitEventType:
            return (x.status & 0xF0) == c;
        case kSplitNote:
            return x.status >= 0x90 && x.status <= 0xAF && x.data1 == c;
        default:
            return x.status >= 0x90 && x.status <= 0xAF && x.data1 < c;
        }
    };

    int made = 0;
    for (int c : classes) {
        // New rows go after every used row and after the source.
        TrackIndex row = std::max<TrackIndex>(s.usedTracks, s.currentTrack + 1);
        if (row >= song::kMaxTracks)
            break;
        int count = 0;
        for (int i = 0; i < e.eventTotal; ++i) {
            if (!inClass(r[i], c))
                continue;
            if (count < room)
                moved.records[size_t(count)] = r[i];
            ++count;
        }
        if (count == 0)
            continue;
        // The last class with records stays in the source. Records outside every class (a
        // tempo when splitting by channel) do not count as what remains; a channel message
        // does (a program change when splitting by note).
        bool remains = false;
        for (int i = 0; i < e.eventTotal && !remains; ++i)
            remains = !inClass(r[i], c) &&
                      (mode == kSplitEventType || (r[i].status >= 0x80 && r[i].status <= 0xEF));
        if (!remains)
            break;
        song::ClearTrackEntry(row);
        song::TrackEntry& entry = s[row];
        entry.port = s[track].port;
        platform::OwnedBlock block(count < room ? song::AllocTrackBuffer() : 0);
        if (!block) {
            outOfMemory = true;
            break;
        }
        size_t bytes = 0;
        song::PackedSummary summary;
        if (platform::BlockLock<> out = block.Lock(); out)
            bytes = song::PackRecords(song::LayoutOf(row), moved.records.get(), count, e.heap,
                                      out.get(), out.Count(), nullptr, &summary);
        if (bytes == 0)
            continue; // the records never left the source
        platform::GlobalReAlloc(block.get(), bytes, 0);
        entry.packed = block.Release();
        entry.packedLength = static_cast<uint32_t>(bytes);
        s.usedTracks = static_cast<int16_t>(row + 1);
        song::StorePackedSummary(row, summary);
        // The new row holds them now: take them (and their texts) out of the source.
        int kept = 0;
        for (int i = 0; i < e.eventTotal; ++i) {
            if (inClass(r[i], c)) {
                if (r[i].HasData())
                    e.heap.Free(r[i].value);
            } else {
                r[kept++] = r[i];
            }
        }
        e.eventTotal = static_cast<int16_t>(kept);
        ++made;
    }
    // Nothing moved: the track is as it was (an empty row must not become a track).
    if (made > 0)
        r.MarkChanged();
    r.Unlock();
    if (outOfMemory)
        song::Ui().Report("Out of memory");
    song::CommitTrack(true);
    song::DiscardExpanded();
    song::SwitchTrack(track);
    return made;
}

ReplicateResult ReplicateSection(TrackIndex track, uint32_t from, uint32_t to, uint32_t start,
                                 uint32_t copies) {
    ReplicateResult result;
    if (!MakeCurrent(track))
        return result;
    song::ExpandedTrack& e = song::Expanded();
    song::NotesLock lock;
    if (!lock)
        return result;
    EventRecord* r = lock.get();
    int have = e.eventTotal;
    int first = 0;
    while (first < have && r[first].Time() < from)
        ++first;
    int last = first;
    while (last < have && r[last].Time() <= to)
        ++last;
    if (first == last || from > to) {
        lock.Unlock();
        song::Ui().Report("No events to Replicate");
        return result;
    }

    // A copy goes in whole or not at all, and none goes where the scan would cut it off.
    const int length = last - first;
    const uint32_t latest = song::LatestTrackTime(song::Song().timebase);
    const uint64_t step = uint64_t(to) - from;
    const uint64_t reach = uint64_t(r[last - 1].Time()) - from; // of a copy's last record
    int total = have;
    const char* stopped = nullptr;
    for (; result.made < copies; ++result.made) {
        const uint64_t offset = uint64_t(start) + result.made * step;
        if (total + length > e.capacity - 1) {
            stopped = "the track has no room for more";
            break;
        }
        if (offset + reach > latest) {
            stopped = "the others would lie past the longest time a track can hold";
            break;
        }
        for (int i = first; i < last; ++i) {
            EventRecord copy = r[i];
            copy.SetTime(static_cast<uint32_t>(r[i].Time() - from + offset));
            CopyData(copy);
            r[total++] = copy;
        }
    }
    auto tell = [&] {
        if (stopped)
            song::Ui().Report(
                song::Format("%u of %u copies were made: %s.", result.made, copies, stopped));
    };
    if (result.made == 0) {
        lock.Unlock();
        tell();
        return result;
    }

    RecordBuffer spare;
    if (spare.records.Count() < size_t(total)) {
        FreeData(r + have, total - have);
        lock.Unlock();
        song::Ui().Report("Out of memory");
        result.made = 0;
        return result;
    }
    MergeRuns(r, have, total, spare.records.get());
    e.eventTotal = static_cast<int16_t>(total);
    lock.MarkChanged();
    lock.Unlock();
    result.status = 0;
    result.copied = total - have;
    tell();
    return result;
}

} // namespace editor::editing
