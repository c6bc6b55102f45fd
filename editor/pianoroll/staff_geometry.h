// Where the piano roll puts things: staff positions of keys, the layout of the window's client
// area, the rectangle of a note and, the other way round, the time and staff position under a
// point. Plain arithmetic, so that the mapping can be checked without a window.
#pragma once

#include "song/track_storage.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace editor::pianoroll {

// The song key (0-14) decides the spelling: sharps from G major up, flats below.
inline bool SharpSpelling(int songKey) {
    return songKey >= 7;
}

struct Spelling {
    int step = 0; // 0 = C ... 6 = B within an octave
    bool accidental = false;
};
Spelling SpellPitchClass(int pitchClass, bool sharps);

// 7 per octave: key 60 is position 35.
int StaffPosition(int key, bool sharps);
// The natural key drawn at a staff position (C D E F G A B), in every key.
int NaturalKey(int position);
// Whether the key belongs to the song's key (its major scale).
bool InSongKey(int key, int songKey);
// Whether a click on the staff position whose natural key is `natural` finds a note of `key`:
// the same key, or a black key one semitone either side.
bool KeyMatchesPosition(int key, int natural);

// The settings the picture depends on.
struct RollOptions {
    int noteX = 16; // beats across the screen
    int noteY = 5;  // pixels per staff position, odd, at least 3
    int veloc = 4;  // velocity scale
    bool velocity = false;
};
// NoteY forced to at least 3 and to an odd number.
int NormalNoteY(int noteY);

struct RollLayout {
    int width = 0;       // W
    int height = 0;      // H
    int labelHeight = 0; // Hl: the beat numbers under the staff
    int staff = 0;       // S: the staff area is 0..S
    int middleC = 0;     // yC
    int pixelsPerBeat = 1;
    int noteY = 5;
    int veloc = 4;
    bool velocity = false;
    int timebase = 120;
    int scrollBeats = 0;
    int ScrollPixels() const { return scrollBeats * pixelsPerBeat; }
    // Whole beats that fit the width less one pixel: a page.
    int PageBeats() const { return (width - 1) / pixelsPerBeat; }
};
RollLayout MakeLayout(int width, int height, int labelHeight, int screenWidth,
                      const RollOptions& options, int timebase, int scrollBeats);

struct Box {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const Box&) const = default;
};

// The rectangle of a note record; none for other records and notes outside the window.
std::optional<Box> NoteRect(const RollLayout& layout, const song::EventRecord& record, bool sharps);
// The same for a key at a time with a stored duration.
std::optional<Box> NoteRect(const RollLayout& layout, song::Tick time, uint32_t duration, int key,
                            bool sharps);
// A note whose highlight cannot show it whole.
bool OffScreen(const RollLayout& layout, const std::optional<Box>& box);
// The time (ticks) under x and the staff position under y.
song::Tick TimeAt(const RollLayout& layout, int x);
int PositionAt(const RollLayout& layout, int y);
// The other way: the x of a time, and the y of a staff position's centre.
int XOf(const RollLayout& layout, song::Tick time);
int YOf(const RollLayout& layout, int position);

// --- Mouse edits ---

// The highest staff position a key reaches (key 127, G).
inline constexpr int kTopPosition = 74;
// The key a note takes when it is dropped on a staff position: the natural key there, or its
// black neighbour in the spelling's direction when the note had an accidental and one lies
// there. `oldKey` -1: a new note, the natural key. Positions are limited to 0..kTopPosition.
int KeyAtPosition(int position, int oldKey, bool sharps);
// A start moved by `delta` ticks in whole steps of `grid` (the nearest step), so that a note
// keeps its place against the beat; never before 0 nor past the last time a record holds.
song::Tick SnapMove(song::Tick start, int64_t delta, uint32_t grid);
// A length in ticks as the nearest whole number of `grid`s, at least one, at most 65 535.
uint32_t SnapLength(int64_t length, uint32_t grid);
// The start of the grid step that holds `time`.
song::Tick SnapDown(song::Tick time, uint32_t grid);
// Whether x lies on the right end of a note's box, where a drag changes the length; a box too
// narrow to have one is only moved.
bool OnLengthHandle(const Box& box, int x);

// Clef bits of the "Clef" setting.
enum Clef : unsigned { kTreble = 1, kBass = 2, kAlto = 4 };
// The stored value as drawn: alto only without treble and bass.
unsigned NormalClef(unsigned clef);
// The Options menu's clef commands (2003 treble, 2004 bass, 2005 alto).
unsigned ToggleClef(unsigned clef, int command);

struct StaffLine {
    int y = 0;
    bool dotted = false;
};
// The horizontal lines of the staff area (solid clef lines, the bottom line, the dotted
// ledger lines), top to bottom in drawing order. Velocity lines are not included.
std::vector<StaffLine> StaffLines(const RollLayout& layout, unsigned clef, bool dashes);

} // namespace editor::pianoroll
