// The Track menu's operations on a whole track: channel changes, filters, transposition,
// quantising, transformations, clearing a section and the track's patch. Each works in place
// on the expanded records of the track it is given (made current first).
#pragma once

#include "song/track_storage.h"

#include <cstdint>
#include <functional>

namespace editor::editing {

using song::TrackIndex;

// --- The arithmetic, apart from any track ---

// The nearest multiple of `interval` (a remainder of at least interval - (interval + 1) / 2
// rounds up). A time whose rounding would not fit 24 bits goes down to the last multiple that
// does, so that it never wraps to the start of the track.
uint32_t QuantizeTime(uint32_t time, uint32_t interval);

enum QuantizeMode : int { kLengthsUnaffected = 0, kLengthsAligned = 1, kLengthsEqual = 2 };
// A note's stored duration (length - 1) after quantising; never the open-note marker.
uint16_t QuantizeDuration(uint16_t duration, uint32_t interval, int mode);

// key + semitones, limited to 0..127.
uint8_t TransposeKey(int key, int semitones);
// `steps` steps of the major scale of key-table entry `key` (0-14, as songKey), whole octaves
// included; limited to 0..127.
uint8_t TransposeKeyInKey(int key, int steps, int songKey);
// The pitch class of key-table entry `key` (C = 0).
int KeyTonic(int key);

// Transform kinds (the event type list, in order).
inline constexpr int kTransformNoteVelocity = 0x90;
inline constexpr int kTransformKeyPressure = 0xA0;
inline constexpr int kTransformControlChange = 0xB0;
inline constexpr int kTransformChannelPressure = 0xD0;
inline constexpr int kTransformPitchWheel = 0xE0;
inline constexpr int kTransformTempo = 0x00;
inline constexpr int kTransformStartTime = 0x100;
inline constexpr int kTransformNoteLength = 0x110;
inline constexpr int kTransformKinds[8] = {kTransformNoteVelocity,  kTransformKeyPressure,
                                           kTransformControlChange, kTransformChannelPressure,
                                           kTransformPitchWheel,    kTransformTempo,
                                           kTransformStartTime,     kTransformNoteLength};
extern const char* const kTransformNames[8];
// ((value + add) * multiply) / divide with a 64-bit intermediate, truncated toward zero, then
// limited to low..high. `divide` must not be 0.
int64_t TransformValue(int64_t value, int32_t add, int32_t multiply, int32_t divide, int64_t low,
                       int64_t high);

// The sharp and flat scale-step tables: semitones for n steps (1-6) above a note d semitones
// (0-11) above the tonic.
extern const uint8_t kSharpSteps[6][12];
extern const uint8_t kFlatSteps[6][12];

// --- The operations; 0 success, 1 failure ("Out of memory" already shown) ---

int ChangeChannel(TrackIndex track, int from, int through, int to); // channels 1-16
int FilterKind(TrackIndex track, int kind);                         // status & 0xF0
int FilterChannel(TrackIndex track, int from, int through);         // channels 0-15
int TransposeSemitones(TrackIndex track, int semitones);
int TransposeInKey(TrackIndex track, int steps, int key);
int Quantize(TrackIndex track, uint32_t interval, int mode);
// Refuses a divisor of 0 (the dialog never offers one).
int TransformTrack(TrackIndex track, int kind, int controller, int32_t add, int32_t multiply,
                   int32_t divide);
int ClearSection(TrackIndex track, uint32_t from, uint32_t to); // both ends included

// What the track list's patch column tells the editing windows: 9004 a record removed, 9005
// a record inserted, with its index.
inline constexpr int kRecordsRemoved = 9004;
inline constexpr int kRecordInserted = 9005;
using RecordNotice = std::function<void(int command, int index)>;
// Gives the row's first program change the row's patch and bank (or adds one at time 0) and
// removes every later one.
int ApplyTrackPatch(TrackIndex row, const RecordNotice& notice = {});

// --- The command frame around an operation on the current track ---

// Packs edits made before the command (keeping the undo slot as it is), runs `operation` on
// the current track, repairs it (ScanExpandedTrack) and packs it again keeping an undo state,
// so that Edit > Undo gives back the track as it was just before the command. True when the
// operation ran.
bool RunOnCurrentTrack(const std::function<int(TrackIndex)>& operation);

} // namespace editor::editing
