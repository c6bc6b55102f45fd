// Where the piano roll draws a note and what lies under a point: both directions of the mapping
// at several zooms, the staff spelling, the key colours and the clef lines.
#include "editor/pianoroll/staff_geometry.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace editor::pianoroll {
namespace {

// A 320 x 200 client area with a 20-pixel label strip.
RollLayout Layout(int screen, int noteX, int noteY, int scroll = 0, bool velocity = false,
                  int timebase = 120) {
    RollOptions o;
    o.noteX = noteX;
    o.noteY = noteY;
    o.velocity = velocity;
    return MakeLayout(320, 200, 20, screen, o, timebase, scroll);
}

TEST(PianoRollGeometry, LayoutOfTheClientArea) {
    struct Case {
        int screen, noteX, noteY;
        bool velocity;
        int pixelsPerBeat, staff, middleC;
    };
    const Case cases[] = {
        {640, 16, 5, false, 40, 180, 90},
        {640, 8, 5, false, 80, 180, 90},
        {640, 32, 3, false, 20, 180, 90},
        {1024, 16, 11, false, 64, 176, 88},
        // 128 / 4 - 1 pixels go to the velocity bars, then down to a multiple of 2 x 5.
        {640, 16, 5, true, 40, 140, 70},
    };
    for (const Case& c : cases) {
        const RollLayout l = Layout(c.screen, c.noteX, c.noteY, 0, c.velocity);
        EXPECT_EQ(l.pixelsPerBeat, c.pixelsPerBeat) << c.screen << "/" << c.noteX;
        EXPECT_EQ(l.staff, c.staff) << c.noteY;
        EXPECT_EQ(l.middleC, c.middleC) << c.noteY;
    }
    // 16 beats across a 640-pixel screen, a window half as wide: 8 beats of 40 pixels.
    EXPECT_EQ(Layout(640, 16, 5).PageBeats(), 7);
}

TEST(PianoRollGeometry, NoteRectanglesAtSeveralZooms) {
    struct Case {
        int noteX, noteY, scroll;
        song::Tick time;
        uint32_t duration;
        int key;
        bool sharps;
        std::optional<Box> box;
    };
    const Case cases[] = {
        // Middle C is centred on the middle line.
        {16, 5, 0, 120, 59, 60, true, Box{40, 88, 59, 93}},
        {8, 5, 0, 120, 59, 60, true, Box{80, 88, 119, 93}},
        {32, 5, 0, 120, 59, 60, true, Box{20, 88, 29, 93}},
        {16, 11, 0, 120, 59, 60, true, Box{40, 83, 59, 94}},
        // E above is two positions up; C# shares C's line with sharps, D's with flats.
        {16, 5, 0, 0, 119, 64, true, Box{0, 78, 39, 83}},
        {16, 5, 0, 0, 119, 61, true, Box{0, 88, 39, 93}},
        {16, 5, 0, 0, 119, 61, false, Box{0, 83, 39, 88}},
        // An octave is seven positions.
        {16, 5, 0, 0, 119, 48, true, Box{0, 123, 39, 128}},
        // A note of stored duration 0 is one pixel wide.
        {16, 5, 0, 240, 0, 60, true, Box{80, 88, 81, 93}},
        // Scrolled two beats: what started before moves left, what ended before is gone.
        {16, 5, 2, 360, 119, 60, true, Box{40, 88, 79, 93}},
        {16, 5, 2, 200, 119, 60, true, Box{-14, 88, 26, 93}},
        {16, 5, 2, 120, 59, 60, true, std::nullopt},
        // Past the right edge.
        {16, 5, 0, 120 * 9, 10, 60, true, std::nullopt},
    };
    for (const Case& c : cases) {
        const RollLayout l = Layout(640, c.noteX, c.noteY, c.scroll);
        EXPECT_EQ(NoteRect(l, c.time, c.duration, c.key, c.sharps), c.box)
            << "noteX " << c.noteX << " noteY " << c.noteY << " key " << c.key << " at " << c.time;
    }
    // Only notes have rectangles.
    EXPECT_FALSE(NoteRect(Layout(640, 16, 5), song::MakeRecord(0, 0xB0, 60, 1, 100), true));
    EXPECT_TRUE(NoteRect(Layout(640, 16, 5), song::MakeRecord(0, 0x93, 60, 1, 100), true));
}

TEST(PianoRollGeometry, PointsMapBackToTimeAndStaffPosition) {
    for (int noteX : {8, 16, 32})
        for (int noteY : {3, 5, 11})
            for (int scroll : {0, 3}) {
                const RollLayout l = Layout(640, noteX, noteY, scroll);
                for (int key : {48, 55, 60, 64, 71, 72}) {
                    const song::Tick time = song::Tick(scroll * 120 + 90);
                    const std::optional<Box> box = NoteRect(l, time, 60, key, true);
                    ASSERT_TRUE(box);
                    // Every pixel of the note's row maps back to its position.
                    for (int y = box->top; y < box->bottom; ++y)
                        EXPECT_EQ(PositionAt(l, y), StaffPosition(key, true))
                            << noteX << "/" << noteY << " key " << key << " y " << y;
                    EXPECT_EQ(YOf(l, StaffPosition(key, true)), (box->top + box->bottom) / 2);
                    EXPECT_EQ(NaturalKey(PositionAt(l, box->top)), key);
                    // The left edge is the note's start to within a pixel's worth of ticks.
                    const song::Tick at = TimeAt(l, box->left);
                    EXPECT_LE(at, time);
                    EXPECT_GT(at + song::Tick(120 / l.pixelsPerBeat + 1), time);
                    EXPECT_EQ(XOf(l, time), box->left);
                    EXPECT_GE(TimeAt(l, box->right - 1), time);
                }
            }
}

TEST(PianoRollGeometry, StaffSpellingAndKeyColours) {
    // F major: flats; B and Bb share the sixth position of the octave, B is out of the key.
    EXPECT_FALSE(SharpSpelling(6));
    EXPECT_EQ(StaffPosition(70, false), 41);
    EXPECT_EQ(StaffPosition(71, false), 41);
    EXPECT_TRUE(InSongKey(70, 6));
    EXPECT_FALSE(InSongKey(71, 6));
    // G major: F# belongs, F does not; C major has no black keys.
    EXPECT_TRUE(InSongKey(66, 8));
    EXPECT_FALSE(InSongKey(65, 8));
    for (int key = 0; key < 128; ++key) {
        const int pc = key % 12;
        const bool black = pc == 1 || pc == 3 || pc == 6 || pc == 8 || pc == 10;
        EXPECT_EQ(InSongKey(key, 7), !black) << key;
        EXPECT_EQ(SpellPitchClass(pc, true).accidental, black);
        EXPECT_EQ(SpellPitchClass(pc, false).accidental, black);
    }
    EXPECT_EQ(StaffPosition(60, true), 35);
    EXPECT_EQ(NaturalKey(35), 60);
    EXPECT_EQ(NaturalKey(41), 71);
    EXPECT_EQ(NaturalKey(-1), -1); // below the lowest C: no key there
}

TEST(PianoRollGeometry, ClickedPositionFindsNaturalsAndTheirAccidentals) {
    struct Case {
        int key, natural;
        bool found;
    };
    const Case cases[] = {
        {62, 62, true},  {61, 62, true},  {61, 60, true},  {63, 64, true},
        {64, 65, false}, {60, 62, false}, {66, 67, true},  {70, 71, true},
        {71, 72, false}, {59, 60, false}, {65, 64, false}, {68, 67, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KeyMatchesPosition(c.key, c.natural), c.found) << c.key << " at " << c.natural;
}

TEST(PianoRollGeometry, DroppedNotesLandOnTheirStaffPosition) {
    struct Case {
        int position, oldKey;
        bool sharps;
        int key;
    };
    const Case cases[] = {
        {35, -1, true, 60},  // a new note: the natural key
        {36, 60, true, 62},  // C moved a position up: D
        {36, 61, true, 63},  // C# up a position keeps its sharp: D#
        {37, 61, true, 64},  // ... but no E#: E
        {37, 63, false, 63}, // Eb stays Eb on the E position
        {38, 63, false, 65}, // ... no Fb: F
        {39, 66, false, 66}, // Gb on the G position
        {-3, 60, true, 0},   // below the lowest position: C-1's C
        {80, 60, true, 127}, // above the highest: G
        {74, 66, true, 127}, // no G# above key 127
    };
    for (const Case& c : cases)
        EXPECT_EQ(KeyAtPosition(c.position, c.oldKey, c.sharps), c.key)
            << c.position << " " << c.oldKey;
}

TEST(PianoRollGeometry, DragsSnapToTheNoteValue) {
    struct Move {
        song::Tick start;
        int64_t delta;
        uint32_t grid;
        song::Tick result;
    };
    const Move moves[] = {
        {240, 50, 120, 240},   // less than half a step: stays
        {240, 70, 120, 360},   // more: a whole step
        {250, 130, 120, 370},  // off the grid stays off it by the same amount
        {240, -300, 120, 0},   // never before 0 ...
        {100, -300, 120, 100}, // ... even when a step would only go part of the way
        {song::kMaxRecordTime - 10, 500, 120, song::kMaxRecordTime - 10}, // nor past the end
        {0, 45, 40, 40}, // a triplet eighth at timebase 120
    };
    for (const Move& m : moves)
        EXPECT_EQ(SnapMove(m.start, m.delta, m.grid), m.result) << m.start << " " << m.delta;
    EXPECT_EQ(SnapLength(100, 120), 120u);
    EXPECT_EQ(SnapLength(200, 120), 240u);
    EXPECT_EQ(SnapLength(-500, 120), 120u); // at least one step
    EXPECT_EQ(SnapLength(1 << 20, 480), 65535u);
    EXPECT_EQ(SnapDown(359, 120), 240u);
    EXPECT_EQ(SnapDown(360, 120), 360u);
    EXPECT_EQ(SnapDown(77, 0), 77u);
    // The length handle is the box's last three pixels; a narrow box has none.
    EXPECT_TRUE(OnLengthHandle(Box{10, 0, 30, 5}, 28));
    EXPECT_FALSE(OnLengthHandle(Box{10, 0, 30, 5}, 26));
    EXPECT_FALSE(OnLengthHandle(Box{10, 0, 15, 5}, 14));
}

TEST(PianoRollGeometry, NoteHeightIsOddAndAtLeastThree) {
    const std::pair<int, int> cases[] = {{4, 5}, {2, 3}, {0, 3}, {5, 5}, {6, 7}, {11, 11}};
    for (auto [in, out] : cases)
        EXPECT_EQ(NormalNoteY(in), out) << in;
}

TEST(PianoRollGeometry, ClefTogglesAndTheirLines) {
    const RollLayout l = Layout(640, 16, 5);
    auto solid = [&](unsigned clef) {
        std::vector<int> ys;
        for (const StaffLine& line : StaffLines(l, clef, false))
            ys.push_back(line.y);
        std::sort(ys.begin(), ys.end());
        return ys;
    };
    // The stored default 7 is treble and bass.
    EXPECT_EQ(NormalClef(7), kTreble | kBass);
    EXPECT_EQ(solid(7), (std::vector<int>{40, 50, 60, 70, 80, 100, 110, 120, 130, 140, 180}));
    EXPECT_EQ(solid(kTreble), (std::vector<int>{40, 50, 60, 70, 80, 180}));
    // Alto on: treble and bass go, the alto staff is centred on middle C.
    const unsigned alto = ToggleClef(kTreble | kBass, 2005);
    EXPECT_EQ(alto, unsigned(kAlto));
    EXPECT_EQ(solid(alto), (std::vector<int>{70, 80, 90, 100, 110, 180}));
    // Treble on again takes alto off; so does bass staying on.
    EXPECT_EQ(ToggleClef(alto, 2003), unsigned(kTreble));
    EXPECT_EQ(ToggleClef(alto, 2004), unsigned(kBass));
    EXPECT_EQ(ToggleClef(kTreble | kBass, 2003), unsigned(kBass));
    EXPECT_EQ(ToggleClef(kBass, 2004), 0u);

    // Dotted ledger lines: middle C always; the empty clef's place and beyond the staves.
    auto dotted = [&](unsigned clef) {
        std::vector<int> ys;
        for (const StaffLine& line : StaffLines(l, clef, true))
            if (line.dotted)
                ys.push_back(line.y);
        std::sort(ys.begin(), ys.end());
        return ys;
    };
    EXPECT_EQ(dotted(kTreble | kBass), (std::vector<int>{10, 20, 30, 90, 150, 160, 170}));
    EXPECT_EQ(dotted(kTreble),
              (std::vector<int>{10, 20, 30, 90, 100, 110, 120, 130, 140, 150, 160, 170}));
    EXPECT_EQ(dotted(kAlto),
              (std::vector<int>{10, 20, 30, 40, 50, 60, 120, 130, 140, 150, 160, 170}));
}

} // namespace
} // namespace editor::pianoroll
