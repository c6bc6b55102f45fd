/*
 * Holds the arithmetic of the track operations, the operations that apply it to a track's records,
 * and the frame that runs one as a command. EditRecords is the way in for each operation on a
 * track: it makes the track current, locks its records and marks them changed. ForEachRecord edits
 * records in place and RemoveWhere closes the gaps left by dropped ones. RunOnCurrentTrack packs
 * earlier edits first, then runs the operation, then scans and packs the result, so the operations
 * themselves neither scan nor pack.
 */
#include "editor/editing/track_ops.h"

#include "song/song_ui.h"
#include "song/track_scan.h"

#include <algorithm>

namespace editor::editing {

using song::EventRecord;

// The order matches kTransformKinds, because the dialog uses one index for both.
const char* const kTransformNames[8] = {"Note Velocity",       "Key Pressure", "Control Change",
                                        "Channel Pressure",    "Pitch Wheel",  "Song Tempo",
                                        "Event Starting Time", "Note Length"};

// Row n - 1 serves n steps. TransposeKeyInKey deals with zero steps and whole octaves before it
// looks here.
const uint8_t kSharpSteps[6][12] = {
    {2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1}, {4, 4, 3, 3, 3, 4, 4, 4, 4, 3, 3, 3},
    {5, 5, 5, 5, 5, 6, 6, 5, 5, 5, 5, 5}, {7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 6},
    {9, 9, 9, 9, 8, 9, 9, 9, 9, 8, 8, 8}, {11, 11, 10, 10, 10, 11, 11, 10, 10, 10, 10, 10}};
const uint8_t kFlatSteps[6][12] = {
    {2, 2, 2, 1, 1, 2, 2, 2, 2, 2, 1, 1}, {4, 3, 3, 3, 3, 4, 4, 4, 3, 3, 3, 3},
    {5, 5, 5, 5, 5, 6, 5, 5, 5, 5, 5, 5}, {7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 6, 6},
    {9, 9, 9, 8, 8, 9, 9, 9, 8, 8, 8, 8}, {11, 10, 10, 10, 10, 11, 10, 10, 10, 10, 10, 10}};

uint32_t QuantizeTime(uint32_t time, uint32_t interval) {
    if (interval == 0)
        return time;
    // Half is rounded up and added before the division. With an interval of 48, time 71 goes to 48
    // and time 72 goes to 96.
    uint64_t half = (uint64_t(interval) + 1) / 2;
    uint64_t q = (uint64_t(time) + half) / interval * interval;
    // Rounding up near the end can pass the 24-bit limit; with 48 the last usable multiple is
    // 16777200.
    if (q > song::kMaxRecordTime)
        q = uint64_t(song::kMaxRecordTime) / interval * interval;
    return static_cast<uint32_t>(q);
}

uint16_t QuantizeDuration(uint16_t duration, uint32_t interval, int mode) {
    if (interval == 0 || mode == kLengthsUnaffected)
        return duration;
    uint32_t c = interval;
    uint32_t s;
    // Notes shorter than the interval take the other branch and become one interval long. Rounding
    // them here could give 0, and subtracting 1 from that would wrap.
    if (mode == kLengthsAligned && duration >= c) {
        uint32_t half = (c + 1) / 2;
        // The stored value is the length minus 1: with an interval of 48, a stored 100 becomes 2 *
        // 48 - 1 = 95.
        s = (duration + half) / c * c - 1;
    } else {
        s = c - 1;
    }
    // 0xFFFF would read as a note never closed.
    return static_cast<uint16_t>(std::min<uint32_t>(s, song::kMaxNoteDuration));
}

uint8_t TransposeKey(int key, int semitones) {
    return static_cast<uint8_t>(std::clamp(key + semitones, 0, 127));
}

int KeyTonic(int key) {
    // Each entry lies a fifth above the one before, with entry 7 on C: 6 gives 5 (F), 7 gives 0
    // and 8 gives 7 (G).
    return (7 * key + 11) % 12;
}

uint8_t TransposeKeyInKey(int key, int steps, int songKey) {
    int octaves = 0;
    // The two loops reduce the steps to 0..6 and carry the rest as octaves, so -1 step becomes 6
    // steps up and one octave down.
    while (steps < 0) {
        steps += 7;
        --octaves;
    }
    while (steps >= 7) {
        steps -= 7;
        ++octaves;
    }
    int shift = 12 * octaves;
    if (steps == 0)
        return TransposeKey(key, shift);
    // In entry 7, key 60 moved by 2 steps reads 4 and gives 64. Moved by -1 step it reads 11, less
    // 12 for the octave, and gives 59.
    const uint8_t* row = songKey < 7 ? kFlatSteps[steps - 1] : kSharpSteps[steps - 1];
    // The added 12 keeps the distance in 0..11 for keys below the tonic, where the remainder is
    // negative; it indexes the table row.
    int d = ((key - KeyTonic(songKey)) % 12 + 12) % 12;
    return TransposeKey(key, row[d] + shift);
}

int64_t TransformValue(int64_t value, int32_t add, int32_t multiply, int32_t divide, int64_t low,
                       int64_t high) {
    if (divide == 0)
        return low;
    // Every operand fits 33 bits before the product, so 64 bits hold it exactly.
    int64_t v = (value + add) * int64_t(multiply) / divide;
    return std::clamp(v, low, high);
}

namespace {

bool IsChannelMessage(const EventRecord& r) {
    // Outside this range the low four bits of the status are not a channel, so channel edits must
    // leave such records alone.
    return r.status >= 0x80 && r.status <= 0xEF;
}

// Makes the track current and hands its locked records to `edit`, which changes them; 1 (and
// the message, once nothing is locked) when the track cannot be expanded.
template <typename Edit> int EditRecords(TrackIndex track, Edit edit) {
    if (!song::SwitchTrack(track)) {
        song::NotesLock r;
        if (r) {
            edit(r.get());
            r.MarkChanged();
            return 0;
        }
    }
    song::Ui().Report("Out of memory");
    return 1;
}

// Removes the records `drop` picks, keeping the others in order; frees their data.
template <typename Pred> void RemoveWhere(EventRecord* r, Pred drop) {
    song::ExpandedTrack& e = song::Expanded();
    int kept = 0;
    for (int i = 0; i < e.eventTotal; ++i) {
        if (drop(r[i])) {
            // The data block goes with its record, since `value` is the only handle used here to
            // free it and the slot may be overwritten next.
            if (r[i].HasData())
                e.heap.Free(r[i].value);
        } else {
            // `kept` never passes `i`, so a copy cannot overwrite a record that has not been
            // tested yet.
            r[kept++] = r[i];
        }
    }
    e.eventTotal = static_cast<int16_t>(kept);
}

template <typename Fn> int ForEachRecord(TrackIndex track, Fn fn) {
    return EditRecords(track, [&](EventRecord* r) {
        for (int i = 0; i < song::Expanded().eventTotal; ++i)
            fn(r[i]);
    });
}

} // namespace

int ChangeChannel(TrackIndex track, int from, int through, int to) {
    return ForEachRecord(track, [&](EventRecord& r) {
        // Channels count from 1 here: status 0x93 is channel 4, and moving it to channel 10 gives
        // 0x99. A `from` above `through` matches nothing.
        int channel = (r.status & 0x0F) + 1;
        if (IsChannelMessage(r) && channel >= from && channel <= through)
            r.status = static_cast<uint8_t>((r.status & 0xF0) | ((to - 1) & 0x0F));
    });
}

int FilterKind(TrackIndex track, int kind) {
    return EditRecords(track, [&](EventRecord* r) {
        // Only the upper four bits are compared, so kind 0xF0 removes every status from 0xF0 to
        // 0xFF, and kind 0 those from 0x00 to 0x0F.
        RemoveWhere(r, [&](const EventRecord& x) { return (x.status & 0xF0) == kind; });
    });
}

int FilterChannel(TrackIndex track, int from, int through) {
    return EditRecords(track, [&](EventRecord* r) {
        RemoveWhere(r, [&](const EventRecord& x) {
            // Channels count from 0 here, unlike in ChangeChannel.
            int channel = x.status & 0x0F;
            return IsChannelMessage(x) && channel >= from && channel <= through;
        });
    });
}

int TransposeSemitones(TrackIndex track, int semitones) {
    return ForEachRecord(track, [&](EventRecord& r) {
        // Note off, note on and key pressure are the messages that carry a key in data1; in the
        // others it means something else.
        if (r.status >= 0x80 && r.status <= 0xAF)
            r.data1 = TransposeKey(r.data1, semitones);
    });
}

int TransposeInKey(TrackIndex track, int steps, int key) {
    return ForEachRecord(track, [&](EventRecord& r) {
        if (r.status >= 0x80 && r.status <= 0xAF)
            r.data1 = TransposeKeyInKey(r.data1, steps, key);
    });
}

int Quantize(TrackIndex track, uint32_t interval, int mode) {
    // Refused before the track is touched, and without a message.
    if (interval == 0)
        return 1;
    return ForEachRecord(track, [&](EventRecord& r) {
        r.SetTime(QuantizeTime(r.Time(), interval));
        // In a record with data, `value` is the handle of its block, so only notes may have it
        // rewritten as a duration.
        if (r.IsNote())
            r.value = QuantizeDuration(r.value, interval, mode);
    });
}

int TransformTrack(TrackIndex track, int kind, int controller, int32_t add, int32_t multiply,
                   int32_t divide) {
    if (divide == 0)
        return 1;
    auto apply = [&](int64_t v, int64_t low, int64_t high) {
        return TransformValue(v, add, multiply, divide, low, high);
    };
    return ForEachRecord(track, [&](EventRecord& r) {
        int high4 = r.status & 0xF0;
        switch (kind) {
        case kTransformNoteVelocity:
        case kTransformKeyPressure:
            // These two kinds equal the status bits they select, so one comparison serves both.
            // The lower limit of 1 matters for notes, as a note on with velocity 0 means note off
            // in MIDI.
            if (high4 == kind)
                r.data2 = static_cast<uint8_t>(apply(r.data2, 1, 127));
            break;
        case kTransformControlChange:
            if (high4 == 0xB0 && r.data1 == controller)
                r.data2 = static_cast<uint8_t>(apply(r.data2, 1, 127));
            break;
        case kTransformChannelPressure:
            if (high4 == 0xD0)
                r.data1 = static_cast<uint8_t>(apply(r.data1, 1, 127));
            break;
        case kTransformPitchWheel:
            if (high4 == 0xE0) {
                // The wheel is one 14-bit number with its upper seven bits in data2: 64 and 0 make
                // 8192. It is transformed as a whole and split again, so carries between the
                // halves are kept.
                int64_t v = apply((r.data2 & 0x7F) * 128 + (r.data1 & 0x7F), 1, 16383);
                r.data1 = static_cast<uint8_t>(v & 0x7F);
                r.data2 = static_cast<uint8_t>(v >> 7);
            }
            break;
        case kTransformTempo:
            // The limits equal kMinTempo and kMaxTempo of the text conversion and should change
            // together with them.
            if (r.status == song::kTempoRecord)
                r.value = static_cast<uint16_t>(apply(r.value, 800, 35000));
            break;
        case kTransformStartTime:
            // Every record's time is transformed, not only those of notes. The records keep their
            // places in the list here.
            r.SetTime(static_cast<uint32_t>(apply(r.Time(), 0, song::kMaxRecordTime)));
            break;
        case kTransformNoteLength:
            if (r.IsNote())
                r.value = static_cast<uint16_t>(apply(r.value, 1, song::kMaxNoteDuration));
            break;
        default:
            break;
        }
    });
}

int ClearSection(TrackIndex track, uint32_t from, uint32_t to) {
    return EditRecords(track, [&](EventRecord* r) {
        RemoveWhere(r, [&](const EventRecord& x) { return x.Time() >= from && x.Time() <= to; });
    });
}

int ApplyTrackPatch(TrackIndex row, const RecordNotice& notice) {
    return EditRecords(row, [&](EventRecord* r) {
        song::ExpandedTrack& e = song::Expanded();
        const song::TrackEntry& entry = song::Song()[row];
        int first = -1;
        // The first program change is rewritten in place and later ones are removed. `first` stays
        // -1 if none turns up, which leads to the insertion below.
        for (int i = 0; i < e.eventTotal; ++i) {
            if ((r[i].status & 0xF0) != 0xC0)
                continue;
            if (first < 0) {
                first = i;
                r[i].data1 = entry.patch;
                r[i].data2 = entry.bank;
                continue;
            }
            song::RemoveRecord(i);
            if (notice)
                notice(kRecordsRemoved, i);
            // The next record has moved into slot `i`, so the index steps back to avoid skipping
            // it.
            --i;
        }
        if (first < 0) {
            // A track on several channels or none gets its program change on the first channel.
            uint8_t channel = entry.channel < 16 ? entry.channel : 0;
            int index = song::AddRecord(
                song::MakeRecord(0, static_cast<uint8_t>(0xC0 | channel), entry.patch, entry.bank));
            // A negative index means nothing was added, so no notice goes out.
            if (index >= 0 && notice)
                notice(kRecordInserted, index);
        }
    });
}

bool RunOnCurrentTrack(const std::function<int(TrackIndex)>& operation) {
    song::TrackTable& s = song::Song();
    // Earlier edits are packed first, so that they are not mixed into what undoing this command
    // takes back.
    if (song::CommitTrack(false))
        return false;
    TrackIndex track = s.currentTrack;
    // A failed operation ends the command before the scan and the packing.
    if (operation(track))
        return false;
    // The empty row after the last track stays empty rather than becoming a track of nothing.
    if (track == s.usedTracks && song::Expanded().eventTotal == 0) {
        song::DiscardExpanded();
        return false;
    }
    song::WaitCursor wait;
    // The scan must precede the packing, so that what gets packed is the repaired track.
    song::ScanExpandedTrack(s.currentTrack);
    if (song::CommitTrack(true)) {
        // Too big to pack (and said so): the track stays as it was before the command rather
        // than showing records that would never play or save.
        song::DiscardExpanded();
        return false;
    }
    return true;
}

} // namespace editor::editing
