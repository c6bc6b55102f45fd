// The texts the editing dialogs show and read: beat:tick times, note names with an octave,
// and tempos in hundredths of beats per minute.
#pragma once

#include "song/track_table.h"

#include <cstdint>
#include <string>

namespace editor::editing {

// "%ld:%03ld": beats from 0, then ticks.
std::string FormatBeatTick(int64_t time, int timebase);

struct BeatTick {
    uint32_t time = 0; // the low 24 bits of what was typed
    bool fits = true;  // the typed time lies within 0..0xFFFFFF
};
// Beats up to an optional ":", then ticks; each part read like strtol (blanks and a sign
// allowed, reading stops at the first non-digit).
BeatTick ParseBeatTick(const std::string& text, int timebase);

// "%s%2d": the two-character name of the key's pitch class, then the octave, where middle C
// lies in octave 5 + middleC.
std::string FormatNoteName(int key, const song::NoteNameTable& names, int middleC);
// A letter A-G (either case), blanks, an optional "#", "+", "-" or "b", then the octave.
// False (and `key` unchanged) when the text does not start with a note letter.
bool ParseNoteName(const std::string& text, int middleC, uint8_t& key);

inline constexpr uint16_t kMinTempo = 800;   // 8.00 beats per minute
inline constexpr uint16_t kMaxTempo = 35000; // 350.00
// A whole number, optionally "." and a count of hundredths; limited to 800..35000.
uint16_t ParseTempo(const std::string& text);
// "%3lu.%02lu".
std::string FormatTempo(uint16_t tempo);

} // namespace editor::editing
