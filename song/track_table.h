// The song: song-wide values and the table of 64 track rows, with the one-level track undo.
#pragma once

#include "platform/memory.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

namespace song {

using Tick = uint32_t;
using MidiByte = uint8_t;
using TrackIndex = int;

inline constexpr int kMaxTracks = 64;
inline constexpr int kNameLength = 32;
inline constexpr TrackIndex kNoTrack = -1;
inline constexpr int kMaxFileNameLength = 119;

struct TrackEntry {
    platform::MemHandle packed = 0; // the row's PackedTrack; 0 = no data
    int32_t eventCount = 0;
    int32_t endTime = 0;
    uint32_t packedLength = 0;
    uint16_t muted = 0;
    uint8_t channel = 255; // 254 = several, 255 = none
    int8_t transpose = 0;
    int8_t velocityAdjust = 0;
    uint8_t patch = 0; // 254 = several, 255 = none
    uint8_t bank = 255;
    uint8_t lowNote = 0;
    uint8_t highNote = 0;
    uint8_t maxPolyphony = 0;
    uint8_t port = 0;
    char name[kNameLength + 1] = {};
    char instrument[kNameLength + 1] = {};

    // The bytes of `packed` that hold the track (never more than the block holds).
    uint32_t DataLength() const {
        return packed ? uint32_t(std::min<size_t>(packedLength, platform::GlobalSize(packed))) : 0;
    }
};

struct UndoSlot {
    TrackEntry entry;
    TrackIndex undoTrack = 0;
    bool undoValid = false;
};

using NoteNameTable = std::array<const char*, 12>;
extern const NoteNameTable kSharpNoteNames;
extern const NoteNameTable kFlatNoteNames;
extern const std::array<const char*, 15> kKeyNames;

struct TrackTable {
    std::array<TrackEntry, kMaxTracks> rows;
    int16_t timebase = 120;
    int16_t songKey = 7; // sharps (+) or flats (-) plus 7; -1 while a file loads
    uint16_t minorKey = 0;
    uint16_t generalMidi = 0; // 2 while a file loads
    int16_t usedTracks = 0;
    uint16_t currentTrack = 0;
    bool songModified = false;
    std::string songFileName;
    const NoteNameTable* noteNames = &kSharpNoteNames;
    UndoSlot undo;

    TrackEntry& operator[](TrackIndex i) { return rows[static_cast<size_t>(i)]; }
};

// The program's one song.
TrackTable& Song();

// Empties the song (and the expanded track and the undo slot). Tests use it as a full reset.
void NewSong();
void ClearTrackEntry(TrackEntry& entry);
void ClearTrackEntry(TrackIndex row);
// Prepares the undo slot before a change to `track` (kNoTrack: the change cannot be undone).
void SaveUndo(TrackIndex track);
// Swaps the undo slot with its row. 0 done, 1 nothing done.
int UndoTrack();
// Sets noteNames from songKey.
void SetNoteNames();
// After generalMidi, songKey or minorKey changed by a command: track 0 carries them, so it is
// packed again; the current track stays current. 0 done, 1 failed (the user has been told).
int RepackTrackZero();

} // namespace song
