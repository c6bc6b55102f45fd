/*
 * Converts between song data (ticks, keys, lengths) and pixels on the staff, and decides which
 * staff lines to draw. MakeLayout comes first: its RollLayout holds the nonzero divisors and the
 * row alignment that the drawing and mouse conversions depend on. Keys become staff positions,
 * seven to an octave, and positions become rows counted from middle C; mouse points take the same
 * path backward and are then snapped to a grid. Nothing here keeps state between calls.
 */
#include "editor/pianoroll/staff_geometry.h"

#include <algorithm>
#include <array>

namespace editor::pianoroll {
namespace {

// Each entry is the letter step within the octave (0 is C, 6 is B) and whether it needs an
// accidental. Pitch class 1 is step 0 raised here, but step 1 lowered in the flat table.
constexpr std::array<Spelling, 12> kSharpSpelling = {{{0, false},
                                                      {0, true},
                                                      {1, false},
                                                      {1, true},
                                                      {2, false},
                                                      {3, false},
                                                      {3, true},
                                                      {4, false},
                                                      {4, true},
                                                      {5, false},
                                                      {5, true},
                                                      {6, false}}};
constexpr std::array<Spelling, 12> kFlatSpelling = {{{0, false},
                                                     {1, true},
                                                     {1, false},
                                                     {2, true},
                                                     {2, false},
                                                     {3, false},
                                                     {4, true},
                                                     {4, false},
                                                     {5, true},
                                                     {5, false},
                                                     {6, true},
                                                     {6, false}}};
constexpr std::array<int, 7> kNaturals = {0, 2, 4, 5, 7, 9, 11};
// Key 60 is octave 5, step 0, so 7 * 5 + 0.
constexpr int kMiddleCPosition = 35;

// Division rounding toward minus infinity, for positions below the lowest octave.
int FloorDiv(int a, int b) {
    // Plain division would turn -1 / 7 into 0; this gives -1. The divisor must be positive.
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// Expects a key of 0 or more: a negative remainder matches no case and reads as white.
bool BlackKey(int key) {
    switch (key % 12) {
    case 1:
    case 3:
    case 6:
    case 8:
    case 10:
        return true;
    default:
        return false;
    }
}

} // namespace

Spelling SpellPitchClass(int pitchClass, bool sharps) {
    const size_t pc = size_t(((pitchClass % 12) + 12) % 12);
    return sharps ? kSharpSpelling[pc] : kFlatSpelling[pc];
}

// A black key shares the row of the letter it is spelled with: key 61 is at 35 with sharps, 36
// with flats.
int StaffPosition(int key, bool sharps) {
    return 7 * (key / 12) + SpellPitchClass(key % 12, sharps).step;
}

// The inverse of StaffPosition for white keys: position 36 is octave 5, step 1, so key 62.
int NaturalKey(int position) {
    const int octave = FloorDiv(position, 7);
    return 12 * octave + kNaturals[size_t(position - 7 * octave)];
}

bool InSongKey(int key, int songKey) {
    // Each step of songKey raises the tonic by a fifth; 7 gives 60 % 12 = 0, C major, and 8 gives
    // G. The test below is for the major scale on that tonic.
    const int tonic = (7 * songKey + 11) % 12;
    switch (((key - tonic) % 12 + 12) % 12) {
    case 0:
    case 2:
    case 4:
    case 5:
    case 7:
    case 9:
    case 11:
        return true;
    default:
        return false;
    }
}

bool KeyMatchesPosition(int key, int natural) {
    if (key == natural)
        return true;
    // The black key test keeps white neighbours apart: 64 is one below 65 but has its own
    // position.
    return (key == natural + 1 || key == natural - 1) && BlackKey(key);
}

// Forces an odd row height of at least 3, so a row has a middle pixel line: 4 becomes 5.
int NormalNoteY(int noteY) {
    if (noteY < 3)
        noteY = 3;
    return noteY % 2 == 0 ? noteY + 1 : noteY;
}

RollLayout MakeLayout(int width, int height, int labelHeight, int screenWidth,
                      const RollOptions& options, int timebase, int scrollBeats) {
    RollLayout l;
    l.width = width;
    l.height = height;
    l.labelHeight = labelHeight;
    l.noteY = options.noteY > 0 ? options.noteY : 1;
    l.veloc = options.veloc > 0 ? options.veloc : 1;
    l.velocity = options.velocity;
    l.timebase = timebase > 0 ? timebase : 1;
    l.scrollBeats = scrollBeats;
    // The beat width comes from the screen, not the window, so resizing the window doesn't stretch
    // the notes.
    l.pixelsPerBeat = options.noteX > 0 ? screenWidth / options.noteX : screenWidth;
    if (l.pixelsPerBeat < 1)
        l.pixelsPerBeat = 1;
    int s = height - labelHeight;
    if (l.velocity)
        s = s - 128 / l.veloc + 1;
    // Rounds down to an even number of rows, which makes middleC a whole multiple of noteY, as
    // PositionAt requires. With 307 pixels and noteY 5, 61 rows become 60, staff is 300 and
    // middleC 150.
    s = ((s / l.noteY) / 2) * 2 * l.noteY;
    l.staff = s < 0 ? 0 : s;
    l.middleC = l.staff / 2;
    return l;
}

std::optional<Box> NoteRect(const RollLayout& l, song::Tick time, uint32_t duration, int key,
                            bool sharps) {
    // 64 bits keep the products of ticks and pixels below from overflowing.
    const int64_t t = time;
    const int64_t end = t + duration;
    if (t / l.timebase > l.width / l.pixelsPerBeat + l.scrollBeats ||
        end / l.timebase < l.scrollBeats)
        return std::nullopt;
    Box b;
    b.left = int(t * l.pixelsPerBeat / l.timebase - l.ScrollPixels());
    b.right = int(end * l.pixelsPerBeat / l.timebase - l.ScrollPixels());
    // A note too short to cover a pixel still gets one, so it stays visible.
    if (b.left == b.right)
        b.right = b.left + 1;
    const int row = kMiddleCPosition - StaffPosition(key, sharps);
    // Centres the row on its line: with noteY 5 and middleC 150, middle C covers 148 up to 153.
    b.top = row * l.noteY + l.middleC - l.noteY / 2;
    b.bottom = b.top + l.noteY;
    // The earlier test works in whole beats and lets through notes just outside; this one is exact
    // to the pixel.
    if (b.left > l.width || b.right < 0)
        return std::nullopt;
    return b;
}

std::optional<Box> NoteRect(const RollLayout& layout, const song::EventRecord& record,
                            bool sharps) {
    if (!record.IsNote())
        return std::nullopt;
    return NoteRect(layout, record.Time(), record.value, record.data1, sharps);
}

// A partly cut note counts as off screen too, so one wider than the window always does.
bool OffScreen(const RollLayout& layout, const std::optional<Box>& box) {
    return !box || box->left < 0 || box->right > layout.width;
}

song::Tick TimeAt(const RollLayout& l, int x) {
    const int64_t px = int64_t(x) + l.ScrollPixels();
    return px <= 0 ? 0 : song::Tick(px * l.timebase / l.pixelsPerBeat);
}

int PositionAt(const RollLayout& l, int y) {
    // Undoes NoteRect's centring: y 148 to 152 all give 35 in that example. FloorDiv keeps rows
    // even when y is above the canvas.
    return l.middleC / l.noteY - FloorDiv(y + l.noteY / 2, l.noteY) + kMiddleCPosition;
}

int XOf(const RollLayout& l, song::Tick time) {
    return int(int64_t(time) * l.pixelsPerBeat / l.timebase - l.ScrollPixels());
}

int YOf(const RollLayout& l, int position) {
    return (kMiddleCPosition - position) * l.noteY + l.middleC;
}

int KeyAtPosition(int position, int oldKey, bool sharps) {
    const int natural = NaturalKey(std::clamp(position, 0, kTopPosition));
    if (oldKey < 0 || !BlackKey(oldKey))
        return natural;
    // A black key stays black where the new position has one: with sharps, 61 moved to position 36
    // becomes 63, but at 37 it becomes 64, as 65 is white.
    const int accidental = natural + (sharps ? 1 : -1);
    return accidental >= 0 && accidental <= 127 && BlackKey(accidental) ? accidental : natural;
}

song::Tick SnapMove(song::Tick start, int64_t delta, uint32_t grid) {
    const int64_t g = std::max<int64_t>(grid, 1);
    const int64_t s = int64_t(start);
    // Moves by whole grid steps, keeping the note's offset from the grid: start 100, delta 30,
    // grid 48 gives 148. Limiting the steps rather than the result preserves that offset at both
    // ends; a far left move stops at 4.
    const int64_t steps = std::clamp<int64_t>((delta >= 0 ? delta + g / 2 : delta - g / 2) / g,
                                              -(s / g), (int64_t(song::kMaxRecordTime) - s) / g);
    return song::Tick(s + steps * g);
}

uint32_t SnapLength(int64_t length, uint32_t grid) {
    const int64_t g = std::max<int64_t>(grid, 1);
    // Rounds to the nearest step but never below one, even for a negative length. The 65535 cap
    // may fall off the grid.
    const int64_t steps = std::max<int64_t>(1, (length + g / 2) / g);
    return uint32_t(std::min<int64_t>(steps * g, 65535));
}

song::Tick SnapDown(song::Tick time, uint32_t grid) {
    const uint32_t g = std::max<uint32_t>(grid, 1);
    return time / g * g;
}

bool OnLengthHandle(const Box& box, int x) {
    constexpr int kHandle = 3;
    // Boxes narrower than 6 pixels have no handle, which leaves room to grab them for a move.
    return box.right - box.left >= 2 * kHandle && x >= box.right - kHandle && x <= box.right;
}

unsigned NormalClef(unsigned clef) {
    if ((clef & kAlto) && (clef & (kTreble | kBass)))
        clef &= ~unsigned(kAlto);
    return clef & (kTreble | kBass | kAlto);
}

unsigned ToggleClef(unsigned clef, int command) {
    // These numbers are Treble, Bass and Alto in roll_commands.h and must change with them. Treble
    // and bass can be on together, but switching either on drops alto, and the reverse; all may be
    // off.
    switch (command) {
    case 2003:
    case 2004:
        clef ^= command == 2003 ? kTreble : kBass;
        if (clef & (kTreble | kBass))
            clef &= ~unsigned(kAlto);
        break;
    case 2005:
        clef ^= kAlto;
        if (clef & kAlto)
            clef &= ~unsigned(kTreble | kBass);
        break;
    default:
        break;
    }
    return clef;
}

std::vector<StaffLine> StaffLines(const RollLayout& l, unsigned clef, bool dashes) {
    std::vector<StaffLine> lines;
    const int yc = l.middleC;
    const int s = l.staff;
    const int ny = l.noteY;
    const bool treble = clef & kTreble;
    const bool bass = clef & kBass;
    const bool alto = !treble && !bass && (clef & kAlto);
    if (treble || bass)
        for (int n = 10; n >= 2; n -= 2) {
            const int a = n * ny;
            // Since middleC is half the staff, a line that fits below it also fits above, so one
            // test covers both.
            if (yc + a >= s)
                continue;
            if (treble)
                lines.push_back({yc - a, false});
            if (bass)
                lines.push_back({yc + a, false});
        }
    if (alto)
        for (int n = 4; n >= -4; n -= 2)
            if (yc + n * ny < s)
                lines.push_back({yc + n * ny, false});
    lines.push_back({s, false});
    if (!dashes)
        return lines;
    if (alto) {
        // Continues outward from the alto staff, whose solid lines end at 4 rows from the centre.
        for (int a = 6 * ny; yc + a < s; a += 2 * ny) {
            lines.push_back({yc - a, true});
            lines.push_back({yc + a, true});
        }
        return lines;
    }
    lines.push_back({yc, true});
    for (int n = 2; n <= 10; n += 2) {
        const int a = n * ny;
        if (yc + a >= s)
            continue;
        // A staff that isn't drawn solid gets its five lines dashed instead, so no line is added
        // twice.
        if (!treble)
            lines.push_back({yc - a, true});
        if (!bass)
            lines.push_back({yc + a, true});
    }
    for (int a = 12 * ny; yc + a < s; a += 2 * ny) {
        lines.push_back({yc - a, true});
        lines.push_back({yc + a, true});
    }
    return lines;
}

} // namespace editor::pianoroll
