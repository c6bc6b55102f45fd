/*
 * Checks how times, note names and tempos turn into text and back, what the track information
 * shows, and how changing the key or the timebase affects a song. The conversion tests run tables
 * or single calls without a song. The others use the fixture, because key, timebase and current
 * track live in one shared song table, which some tests set by hand before the call. Timebase
 * results are read with PackedEvents, since the change has to reach the stored bytes of every row,
 * not just the current one.
 */
#include "editing_test_support.h"

#include "editor/editing/song_dialogs.h"
#include "editor/editing/text_convert.h"
#include "editor/editing/track_info.h"
#include "song/track_scan.h"

using namespace editor::editing;
using namespace editingtest;

namespace {

TEST(EditingTextConvert, BeatTickTimes) {
    // A time is beats * timebase + ticks kept to 24 bits, and fits tells whether it was in range.
    // 2:060 is 2 * 120 + 60 = 300. 139810:15 is exactly 0xFFFFFF, and one tick more wraps to 0. A
    // negative time wraps as well: -120 becomes 0xFFFF88, which is also what the overlong number
    // gives.
    struct Case {
        const char* text;
        int timebase;
        uint32_t time;
        bool fits;
    } cases[] = {
        {"2:060", 120, 300, true},
        {"  3", 120, 360, true},
        {"0:7", 96, 7, true},
        {"-1:000", 120, 0xFFFF88, false},
        {"1:-1", 120, 119, true},
        {"x", 120, 0, true},
        {"139810:15", 120, 0xFFFFFF, true},
        {"139810:16", 120, 0, false},
        {"99999999999999999999", 120, 0xFFFF88, false},
    };
    for (const Case& c : cases) {
        BeatTick t = ParseBeatTick(c.text, c.timebase);
        EXPECT_EQ(t.time, c.time) << c.text;
        EXPECT_EQ(t.fits, c.fits) << c.text;
    }
    EXPECT_EQ(FormatBeatTick(300, 120), "2:060");
    EXPECT_EQ(FormatBeatTick(0, 480), "0:000");
}

TEST(EditingTextConvert, NoteNames) {
    EXPECT_EQ(FormatNoteName(60, song::kSharpNoteNames, 0), "C  5");
    EXPECT_EQ(FormatNoteName(70, song::kFlatNoteNames, 0), "Bb 5");
    // The last argument shifts the octave shown: key 70 lies in octave 70 / 12 = 5, shown as 3
    // with -2. Parsing undoes the shift, so C5 with -2 below is octave 7, key 84.
    EXPECT_EQ(FormatNoteName(70, song::kSharpNoteNames, -2), "A# 3");
    struct Case {
        const char* text;
        int middleC;
        bool ok;
        int key;
    } cases[] = {
        {"c#5", 0, true, 61},   {"Bb4", 0, true, 58}, {"x", 0, false, 99},
        {"  E 3", 0, true, 40}, {"C-5", 0, true, 59}, {"G", 0, true, 7},
        {"C5", -2, true, 84},   {"", 0, false, 99},   {"C  5", 0, true, 60},
    };
    for (const Case& c : cases) {
        // 99 is a marker: a text that cannot be parsed must leave the key as it was.
        uint8_t key = 99;
        EXPECT_EQ(ParseNoteName(c.text, c.middleC, key), c.ok) << c.text;
        EXPECT_EQ(key, c.key) << c.text;
    }
}

TEST(EditingTextConvert, Tempos) {
    // Tempos are in hundredths and held between 800 and 35000, so 350.01 and 7 end at the limits.
    EXPECT_EQ(ParseTempo("350.01"), 35000);
    EXPECT_EQ(ParseTempo("7"), 800);
    EXPECT_EQ(FormatTempo(800), "  8.00");
    // The digits after the point are read as a whole number of hundredths, so .5 adds 5 and .50
    // adds 50.
    EXPECT_EQ(ParseTempo("90.5"), 9005);
    EXPECT_EQ(ParseTempo("120.50"), 12050);
    EXPECT_EQ(ParseTempo("-5"), 800);
}

class EditingTrackInfo : public EditingTest {};

TEST_F(EditingTrackInfo, LinesFromTheScan) {
    MakeTrack(0, {Text(0, "no channel")});
    TrackInfoLines empty = DescribeTrack(song::Song()[0], 120, 1, song::kSharpNoteNames, 0);
    EXPECT_EQ(empty.channel, "No MIDI Events");
    EXPECT_EQ(empty.polyphony, "No notes in track");
    EXPECT_EQ(empty.range, "No notes in track");
    EXPECT_EQ(empty.patch, "No Patches Selected");

    MakeTrack(1, {Msg(0, 0xC2, 4), Note(10, 3, 60, 100, 249)});
    // The note starts at 10 and lasts 249, so the track ends at 259 = 2 * 120 + 19, shown as
    // 2:019. Program 4 is shown as patch 5 with 1 as the third argument.
    TrackInfoLines one = DescribeTrack(song::Song()[1], 120, 1, song::kSharpNoteNames, 0);
    EXPECT_EQ(one.channel, "Events on MIDI Channel: 3");
    EXPECT_EQ(one.length, "Total Track Length is 2:019");
    EXPECT_EQ(one.size,
              song::Format("2 events and %u bytes in track", song::Song()[1].packedLength));
    EXPECT_EQ(one.polyphony, "Monophonic track");
    EXPECT_EQ(one.range, "Notes range from C  5(60) to C  5(60)");
    EXPECT_EQ(one.patch, "Patch: 5");

    MakeTrack(2,
              {Msg(0, 0xC0, 4), Msg(0, 0xC1, 5), Note(0, 1, 40, 100, 9), Note(0, 2, 70, 100, 9)});
    TrackInfoLines many = DescribeTrack(song::Song()[2], 120, 0, song::kFlatNoteNames, 0);
    EXPECT_EQ(many.channel, "MIDI Events on Multiple Channels");
    EXPECT_EQ(many.polyphony, "Polyphonic Track, 2 Simultaneous Notes");
    EXPECT_EQ(many.range, "Notes range from E  3(40) to Bb 5(70)");
    EXPECT_EQ(many.patch, "Multiple Patches Selected");
    EXPECT_EQ(TrackInfoCaption(2), "Track 2 Information");
}

TEST_F(EditingTrackInfo, AppliedNumbersMarkTheTrackForPacking) {
    MakeTrack(0, {Note(0, 1, 60, 100, 9)});
    song::Song().songModified = false;
    ASSERT_EQ(ApplyTrackInformation(-20, 12), 0);
    EXPECT_EQ(song::Song()[0].velocityAdjust, -20);
    EXPECT_EQ(song::Song()[0].transpose, 12);
    // No record changed, but the flag makes the next commit pack the track with the new numbers.
    EXPECT_TRUE(song::Expanded().expandedModified);
    ASSERT_EQ(song::CommitTrack(true), 0);
    EXPECT_TRUE(song::Song().songModified);

    // The empty row after the last track keeps the numbers but does not become a track.
    song::Song().currentTrack = 1;
    ASSERT_EQ(ApplyTrackInformation(5, -5), 0);
    EXPECT_EQ(song::Song()[1].velocityAdjust, 5);
    ASSERT_EQ(song::CommitTrack(true), 0);
    EXPECT_EQ(song::Song().usedTracks, 1);
}

class EditingSongValues : public EditingTest {};

TEST_F(EditingSongValues, SongKeyChangesNamesAndTrackZerosKeySignature) {
    MakeTrack(0, {Note(0, 1, 70, 100, 9)});
    MakeTrack(1, {Note(0, 1, 60, 100, 9)});
    // The key goes into row 0 while row 1 is current, and the current row must still be 1
    // afterwards.
    song::Song().currentTrack = 1;
    SetSongKey(6, 1);
    EXPECT_EQ(song::Song().noteNames, &song::kFlatNoteNames);
    EXPECT_EQ(song::Song().currentTrack, 1);
    // Read back as a loading song reads it.
    song::Song().songKey = -1;
    song::ScanPackedTrack(0);
    EXPECT_EQ(song::Song().songKey, 6);
    EXPECT_EQ(song::Song().minorKey, 1);

    SetSongKey(-1, 0); // no selection keeps the key
    EXPECT_EQ(song::Song().songKey, 6);
    SetSongKey(7, 0);
    EXPECT_EQ(song::Song().noteNames, &song::kSharpNoteNames);
}

TEST_F(EditingSongValues, TimeBaseRescalesEveryTrackWithinTheLimits) {
    MakeTrack(0, {Note(180, 1, 60, 100, 119), Tempo(200, 12000)});
    MakeTrack(1, {Note(5, 1, 60, 100, 5000), Note(0x400000, 1, 61, 100, 9)});
    song::Song().currentTrack = 1;
    ASSERT_EQ(song::SwitchTrack(1), 0);
    ASSERT_EQ(song::CommitTrack(true), 0); // an undo state, which the change empties
    // From 120 to 480 multiplies times and lengths by 4: 180 becomes 720 and 119 becomes 476. The
    // tempo event moves from 200 to 800 but keeps its value.
    ASSERT_EQ(ChangeTimeBase(480), 0);
    EXPECT_EQ(song::Song().timebase, 480);
    EXPECT_FALSE(song::Song().undo.undoValid);
    EXPECT_EQ(song::Song().currentTrack, 1);
    EXPECT_EQ(PackedEvents(0), (Evs{Note(720, 1, 60, 100, 476), Tempo(800, 12000)}));
    // 5000 * 4 stays a length; 0x400000 * 4 is past the largest time and stops there.
    EXPECT_EQ(PackedEvents(1), (Evs{Note(20, 1, 60, 100, 20000), Note(0xFFFFFF, 1, 61, 100, 36)}));

    EXPECT_EQ(ChangeTimeBase(480), 1) << "the same timebase changes nothing";
    ASSERT_EQ(ChangeTimeBase(48), 0);
    // Back down by 10, the length 476 is cut to 47, not rounded to 48.
    EXPECT_EQ(PackedEvents(0), (Evs{Note(72, 1, 60, 100, 47), Tempo(80, 12000)}));
}

TEST_F(EditingSongValues, TimeBaseDownTruncatesAndLengthsKeepOneTick) {
    song::Song().timebase = 480;
    MakeTrack(0, {Note(5, 1, 60, 100, 5)});
    ASSERT_EQ(ChangeTimeBase(48), 0);
    // Time and length are both 5 * 48 / 480, which truncates to 0. The time may be 0, but a note
    // keeps a length of at least 1.
    EXPECT_EQ(PackedEvents(0), (Evs{Note(0, 1, 60, 100, 1)}));
    song::Song().timebase = 48;
    MakeTrack(0, {Note(0, 1, 60, 100, 5000)});
    ASSERT_EQ(ChangeTimeBase(768), 0);
    // 5000 * 16 = 80000 is more than a 16-bit length holds, so it stops at 65534.
    EXPECT_EQ(PackedEvents(0), (Evs{Note(0, 1, 60, 100, 65534)}));
}

// A track whose rescaled times need longer numbers than fit a track: the song keeps its
// timebase and every track as it was, rather than a song of tracks at two timebases.
TEST_F(EditingSongValues, TimeBaseThatDoesNotFitChangesNoTrack) {
    song::TrackTable& s = song::Song();
    s.timebase = 48;
    MakeTrack(0, {Note(0, 1, 60, 100, 10)});
    Evs big;
    for (uint32_t i = 0; i < 7800; ++i) // 100-tick steps take two bytes each once doubled
        big.push_back(Note(200 * i, 1 + int(i % 2), 60, 100, 100));
    // The track that fails sits between two that fit, so both a row handled before it and one
    // after it are checked for being left alone.
    MakeTrack(1, big);
    MakeTrack(2, {Note(100, 1, 60, 100, 10)});
    const Evs zero = PackedEvents(0), two = PackedEvents(2);
    const uint32_t length = s[1].packedLength;
    s.songModified = false;
    EXPECT_EQ(ChangeTimeBase(96), 1);
    EXPECT_EQ(ui.messages, std::vector<std::string>{"Track 1 is too big for Quaverbox to handle."});
    EXPECT_EQ(s.timebase, 48);
    EXPECT_EQ(PackedEvents(0), zero);
    EXPECT_EQ(s[1].packedLength, length);
    EXPECT_EQ(PackedEvents(2), two);
    // The end time belongs to the track entry, not to the events. It would be 20 if row 0 had been
    // rescaled.
    EXPECT_EQ(s[0].endTime, 10);
    EXPECT_FALSE(s.songModified);
}

TEST(EditingRecordFilter, WorkingMaskAndBack) {
    EXPECT_EQ(RecordFilterMask({0, 1}), 0x00);
    // Bit 0x80 of the mask is the reverse of the second value: set when that is 0, clear when it
    // is 1. The other bits pass through unchanged.
    EXPECT_EQ(RecordFilterMask({0x40, 0}), 0xC0);
    RecordFilterValues v = RecordFilterFromMask(0xC0);
    EXPECT_EQ(v.recFltr, 0x40);
    EXPECT_EQ(v.sysExcl, 0);
    v = RecordFilterFromMask(0x02);
    EXPECT_EQ(v.recFltr, 0x02);
    EXPECT_EQ(v.sysExcl, 1);
}

TEST(EditingMetronome, LiveModeAndCountIn) {
    EXPECT_EQ(LiveMetronomeMode(2, true, false), 0);
    EXPECT_EQ(LiveMetronomeMode(2, true, true), 2);
    EXPECT_EQ(LiveMetronomeMode(1, false, false), 1);
    EXPECT_EQ(CountInTicks(2, 480), 960u);
    AdvancedValues a{3, 4, 1, 0, 0, 1, 7};
    // The two ports keep the values given, 3 and 4, while the other settings return to their
    // defaults.
    ResetAdvancedDefaults(a);
    EXPECT_EQ(a.thruPort, 3);
    EXPECT_EQ(a.rtPort, 4);
    EXPECT_EQ(a.realTime, 0);
    EXPECT_EQ(a.sendRT, 1);
    EXPECT_EQ(a.sendClk, 1);
    EXPECT_EQ(a.syncMode, 0);
    EXPECT_EQ(a.timer, 1);
}

} // namespace
