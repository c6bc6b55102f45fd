/*
 * Turns the complete messages of a raw System Exclusive file into a new track, each message
 * becoming a record whose bytes sit in a heap block of their own. The image is split first, and a
 * new row is selected only if a message was found. Copying stops at the first message that finds
 * no room; those already added are kept and committed.
 */
#include "editor/import/sysex_import.h"

#include "editor/import/file_image.h"
#include "editor/import/syx_reader.h"
#include "song/song_ui.h"
#include "song/track_storage.h"
#include "song/track_table.h"

#include <cctype>
#include <cstring>

namespace editor::import {

std::string SysExFileFilter(const std::string& ext) {
    std::string lower;
    // The casts matter: tolower() and toupper() are undefined for negative char values.
    for (char c : ext)
        lower += char(std::tolower(static_cast<unsigned char>(c)));
    std::string upper;
    for (char c : ext)
        upper += char(std::toupper(static_cast<unsigned char>(c)));
    return "System Exclusive (*." + lower + " *." + upper + ")";
}

int BuildSysExTrack(const uint8_t* data, size_t size) {
    song::TrackTable& s = song::Song();
    if (s.usedTracks >= song::kMaxTracks) {
        song::Ui().Report(song::Format("The song already has %d tracks.", song::kMaxTracks));
        return 1;
    }
    std::vector<SysExSpan> spans = SplitSysExMessages(data, size);
    if (spans.empty())
        return 1;
    // The track being edited is kept (with its undo) before the new row becomes current.
    if (song::SelectTrack(s.usedTracks) != 0)
        return 1;
    song::NotesLock records;
    if (!records)
        return 1;
    song::ExpandedTrack& e = song::Expanded();
    song::WaitCursor wait;
    int made = 0;
    for (const SysExSpan& span : spans) {
        // Keeps one slot of the track free: with a capacity of 100 the loop stops at 99 events.
        if (e.eventTotal + 1 >= e.capacity)
            break;
        song::HeapHandle h = e.heap.Allocate(span.length);
        if (h == 0)
            break;
        std::memcpy(e.heap.Lock(h), data + span.offset, span.length);
        e.heap.Unlock(h);
        // A block may be larger than asked for, so the record carries the difference: 13 bytes in
        // a block of 16 give a slack of 3.
        uint8_t slack = uint8_t(e.heap.Size(h) - span.length);
        if (song::AddRecord(
                song::MakeRecord(song::Tick(made), song::kSysExRecord, 0xF0, slack, h)) < 0) {
            // No record took the handle, so the block is freed here.
            e.heap.Free(h);
            break;
        }
        ++made;
    }
    records.Unlock();
    e.expandedModified = made > 0;
    if (made < int(spans.size()))
        song::Ui().Report(song::Format(
            "The track has no room for more System Exclusive data: %d of %d messages imported.",
            made, int(spans.size())));
    if (made == 0)
        return 1;
    return song::CommitTrack(false);
}

int ImportSysExFile(const std::string& path) {
    FileImage image;
    if (image.Open(path) != 0 || image.Read() != 0)
        return 1;
    return BuildSysExTrack(image.Data(), image.Size());
}

} // namespace editor::import
