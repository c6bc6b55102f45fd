/*
 * Checks the track editing operations at three levels: the bare arithmetic on times, lengths, keys
 * and values, then a table of whole operations, then single cases with a setup of their own. Each
 * table row runs twice: called directly on track 0, where the records are read back, and through
 * RunOnCurrentTrack on track 1, where the packed events are compared after the command, after undo
 * and after a second undo. A new row in the table is thus covered by both. Operations take a track
 * index and return 0 when they succeed.
 */
#include "editing_test_support.h"

#include "editor/editing/track_ops.h"
#include "song/track_scan.h"

#include <functional>

using namespace editor::editing;
using namespace editingtest;

namespace {

// A remainder of at least half the interval goes up, and the half is itself cut to a whole number.
// With 120, 59 goes down to 0 and 60 goes up to 120; with 3 the half is 1, so time 1 already moves
// to 3. At the top, 16777200 is 139810 * 120, the last grid point that fits in 24 bits.
TEST(EditingQuantizeArithmetic, TimesGoToTheNearestGridPointWithoutWrapping) {
    struct Case {
        uint32_t time, interval, want;
    } cases[] = {
        {59, 120, 0},
        {60, 120, 120},
        {179, 120, 120},
        {180, 120, 240},
        {1, 3, 3},
        {7, 7, 7},
        // An interval of 1 moves every time one tick on, as the rounding rule has it.
        {0, 1, 1},
        // Rounding up past the largest time would wrap to the start of the track.
        {0xFFFFFF, 120, 16777200},
        {0xFFFFF0, 120, 16777200},
        {0xFFFFFF, 1, 0xFFFFFF},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QuantizeTime(c.time, c.interval), c.want) << c.time << " / " << c.interval;
}

// Grid lengths are stored one tick short of the grid. Aligned rounds the length first: 179 goes to
// 120 and is stored as 119, 180 goes to 240 and is stored as 239. A length that would round to 0,
// such as 5, gets one whole interval instead. Equal ignores the old length and gives interval - 1,
// which is 0 for an interval of 1.
TEST(EditingQuantizeArithmetic, NoteLengthsByMode) {
    struct Case {
        uint16_t duration;
        uint32_t interval;
        int mode;
        uint16_t want;
    } cases[] = {
        {100, 120, kLengthsAligned, 119},
        {179, 120, kLengthsAligned, 119},
        {180, 120, kLengthsAligned, 239},
        {5, 120, kLengthsAligned, 119}, // grid above the note
        {500, 120, kLengthsEqual, 119},
        {500, 120, kLengthsUnaffected, 500},
        {0, 1, kLengthsEqual, 0},
        // 256 * 256 - 1 in 16 bits is the open-note marker: the longest length instead.
        {65534, 256, kLengthsAligned, 65534},
        {65000, 768, kLengthsAligned, 65279},
        {65534, 1000, kLengthsAligned, 65534}, // 66 000 - 1 would wrap in 16 bits
    };
    for (const Case& c : cases)
        EXPECT_EQ(QuantizeDuration(c.duration, c.interval, c.mode), c.want)
            << c.duration << " / " << c.interval << " mode " << c.mode;
}

// Both ways of transposing stop at 0 and 127 instead of wrapping. In a key the steps count notes
// of the major scale, so 7 steps are an octave (60 to 72), and -8 steps from 60 are an octave and
// one scale note down, 47. In F major one step from 69 is 70, but from 70 it is 72.
TEST(EditingTransposeArithmetic, SemitonesAndScaleSteps) {
    EXPECT_EQ(TransposeKey(125, 5), 127);
    EXPECT_EQ(TransposeKey(3, -5), 0);
    EXPECT_EQ(TransposeKey(60, 127), 127);
    struct Case {
        int key, steps, songKey, want;
    } cases[] = {
        {60, 7, 7, 72},  {62, 7, 7, 74},  {60, -1, 7, 59},  {72, -1, 7, 71}, // C major
        {69, 1, 6, 70},  {70, 1, 6, 72},  {64, 1, 6, 65},                    // F major
        {67, 1, 8, 69},  {69, 1, 8, 71},  {71, 1, 8, 72},   {66, 1, 8, 67},  {64, 1, 8, 66}, // G
        {60, 14, 7, 84}, {60, -8, 7, 47}, {126, 3, 7, 127}, {1, -7, 7, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TransposeKeyInKey(c.key, c.steps, c.songKey), c.want)
            << c.key << " by " << c.steps << " in key " << c.songKey;
    // Key 7 is C, and one number up is a fifth up: 8 gives tonic 7 (G) and 6 gives tonic 5 (F),
    // counted in semitones above C.
    EXPECT_EQ(KeyTonic(7), 0);
    EXPECT_EQ(KeyTonic(8), 7);
    EXPECT_EQ(KeyTonic(6), 5);
}

// The arguments are value, add, multiply, divide, lowest and highest, applied in that order. The
// limits come last: 100 * 3 / 2 is 150 and becomes 127, and 1000 / 2 is 500 and becomes 800.
TEST(EditingTransformArithmetic, SixtyFourBitIntermediateThenLimits) {
    EXPECT_EQ(TransformValue(100, -200, 1, 1, 1, 127), 1);
    EXPECT_EQ(TransformValue(100, 0, 3, 2, 1, 127), 127);
    EXPECT_EQ(TransformValue(12000, 0, 1, 2, 800, 35000), 6000);
    EXPECT_EQ(TransformValue(1000, 0, 1, 2, 800, 35000), 800);
    EXPECT_EQ(TransformValue(-7, 0, 1, 2, -100, 100), -3); // truncates toward zero
    // (v + add) * multiply past 32 bits: a 32-bit product would wrap to a small or negative value.
    EXPECT_EQ(TransformValue(0xFFFFFF, 0, 768, 48, 0, 0xFFFFFF), 0xFFFFFF);
    // The product is 10 000 000 000, past 32 bits, yet the division brings it back to the value it
    // started from, so no limit hides a wrapped product here.
    EXPECT_EQ(TransformValue(10000000, 0, 1000, 1000, 0, 0xFFFFFF), 10000000);
    // The sum alone is 2 164 260 862, more than a signed 32-bit number holds, so the value has to
    // be widened before the addition and not just before the multiplication. The product, about
    // 4.6e18, still fits in signed 64 bits.
    EXPECT_EQ(TransformValue(0xFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 1, 0, 0xFFFFFF), 0xFFFFFF);
    EXPECT_EQ(TransformValue(0xFFFFFF, 0x7FFFFFFF, -0x7FFFFFFF, 1, 0, 0xFFFFFF), 0);
}

using Op = std::function<int(song::TrackIndex)>;
// One row of the table: op is applied to a track holding the records of in and must leave exactly
// those of out. The name ends up in the test's name, so it has to be unique and made of letters,
// digits and underscores.
struct OpCase {
    const char* name;
    Evs in;
    Op op;
    Evs out;
};
// Googletest finds this overload through the argument's namespace and prints the row's name in its
// messages, where it would otherwise dump the bytes of the object.
void PrintTo(const OpCase& c, std::ostream* os) {
    *os << c.name;
}

// Note takes channels from 1, while the low digit of a Msg status counts from 0, so 0xB3 is on
// channel 4. The operations differ in the same way. ChangeChannel(t, 3, 5, 10) counts from 1: it
// moves notes 3 and 5 and turns 0xB3 into 0xB9, but leaves 0xC5. FilterChannel(t, 2, 4) counts
// from 0, so it removes the notes on 3 and 5 as well as 0xB3.
const Evs kChannels = {Tempo(0, 12000),      Note(0, 1, 60, 100, 59),  Note(0, 3, 61, 100, 59),
                       Msg(10, 0xB3, 7, 90), Note(20, 5, 62, 100, 59), Msg(30, 0xC5, 4),
                       Text(40, "verse"),    Note(50, 8, 63, 100, 59)};

// Each operation on a small track: the records it leaves.
const OpCase kOpCases[] = {
    {"ChangeChannel3to5",
     kChannels,
     [](song::TrackIndex t) { return ChangeChannel(t, 3, 5, 10); },
     {Tempo(0, 12000), Note(0, 1, 60, 100, 59), Note(0, 10, 61, 100, 59), Msg(10, 0xB9, 7, 90),
      Note(20, 10, 62, 100, 59), Msg(30, 0xC5, 4), Text(40, "verse"), Note(50, 8, 63, 100, 59)}},
    {"FilterChannel2to4",
     kChannels,
     [](song::TrackIndex t) { return FilterChannel(t, 2, 4); },
     {Tempo(0, 12000), Note(0, 1, 60, 100, 59), Msg(30, 0xC5, 4), Text(40, "verse"),
      Note(50, 8, 63, 100, 59)}},
    {"FilterChannelBackwards", kChannels, [](song::TrackIndex t) { return FilterChannel(t, 4, 2); },
     kChannels},
    {"FilterKindNotes",
     kChannels,
     [](song::TrackIndex t) { return FilterKind(t, 0x90); },
     {Tempo(0, 12000), Msg(10, 0xB3, 7, 90), Msg(30, 0xC5, 4), Text(40, "verse")}},
    {"FilterKindText",
     kChannels,
     [](song::TrackIndex t) { return FilterKind(t, 0x20); },
     {Tempo(0, 12000), Note(0, 1, 60, 100, 59), Note(0, 3, 61, 100, 59), Msg(10, 0xB3, 7, 90),
      Note(20, 5, 62, 100, 59), Msg(30, 0xC5, 4), Note(50, 8, 63, 100, 59)}},
    {"TransposeUpToTheTop",
     {Note(0, 1, 125, 100, 9), Msg(5, 0xA0, 124, 30), Msg(6, 0xB0, 124, 30)},
     [](song::TrackIndex t) { return TransposeSemitones(t, 5); },
     {Note(0, 1, 127, 100, 9), Msg(5, 0xA0, 127, 30), Msg(6, 0xB0, 124, 30)}},
    {"TransposeDownToTheBottom",
     {Note(0, 1, 2, 100, 9)},
     [](song::TrackIndex t) { return TransposeSemitones(t, -127); },
     {Note(0, 1, 0, 100, 9)}},
    {"TransposeInGMajor",
     {Note(0, 1, 67, 100, 9), Note(10, 1, 66, 100, 9), Note(20, 1, 64, 100, 9)},
     [](song::TrackIndex t) { return TransposeInKey(t, 1, 8); },
     {Note(0, 1, 69, 100, 9), Note(10, 1, 67, 100, 9), Note(20, 1, 66, 100, 9)}},
    {"QuantizeAligned",
     {Note(59, 1, 60, 100, 100), Note(60, 1, 62, 100, 179), Msg(179, 0xB0, 1, 2),
      Note(180, 1, 64, 100, 180)},
     [](song::TrackIndex t) { return Quantize(t, 120, kLengthsAligned); },
     {Note(0, 1, 60, 100, 119), Note(120, 1, 62, 100, 119), Msg(120, 0xB0, 1, 2),
      Note(240, 1, 64, 100, 239)}},
    {"QuantizeGridLargerThanTheNotes",
     {Note(10, 1, 60, 100, 4), Note(70, 1, 62, 100, 4)},
     [](song::TrackIndex t) { return Quantize(t, 120, kLengthsEqual); },
     {Note(0, 1, 60, 100, 119), Note(120, 1, 62, 100, 119)}},
    {"TransformVelocity",
     {Note(0, 1, 60, 100, 9), Note(5, 1, 61, 10, 9), Msg(6, 0xA0, 60, 100)},
     [](song::TrackIndex t) { return TransformTrack(t, kTransformNoteVelocity, 0, 0, 3, 2); },
     {Note(0, 1, 60, 127, 9), Note(5, 1, 61, 15, 9), Msg(6, 0xA0, 60, 100)}},
    {"TransformVelocityDown",
     {Note(0, 1, 60, 100, 9)},
     [](song::TrackIndex t) { return TransformTrack(t, kTransformNoteVelocity, 0, -200, 1, 1); },
     {Note(0, 1, 60, 1, 9)}},
    {"TransformOneController",
     {Msg(0, 0xB0, 7, 100), Msg(0, 0xB0, 10, 100)},
     [](song::TrackIndex t) { return TransformTrack(t, kTransformControlChange, 7, -50, 1, 1); },
     {Msg(0, 0xB0, 7, 50), Msg(0, 0xB0, 10, 100)}},
    {"TransformPitchWheel",
     {Msg(0, 0xE0, 0, 64), Msg(1, 0xE0, 127, 127)},
     [](song::TrackIndex t) { return TransformTrack(t, kTransformPitchWheel, 0, 100, 1, 1); },
     {Msg(0, 0xE0, 100, 64), Msg(1, 0xE0, 127, 127)}},
    {"TransformTempoHalved",
     {Tempo(0, 12000), Tempo(10, 1000)},
     [](song::TrackIndex t) { return TransformTrack(t, kTransformTempo, 0, 0, 1, 2); },
     {Tempo(0, 6000), Tempo(10, 800)}},
    {"TransformLengthsToTheirLimits",
     {Note(0, 1, 60, 100, 5000), Note(1, 1, 61, 100, 2)},
     [](song::TrackIndex t) { return TransformTrack(t, kTransformNoteLength, 0, -3, 16, 1); },
     {Note(0, 1, 60, 100, 65534), Note(1, 1, 61, 100, 1)}},
    {"ClearSectionBothEdges",
     {Note(119, 1, 60, 100, 9), Note(120, 1, 61, 100, 9), Text(180, "gone"),
      Note(240, 1, 62, 100, 9), Note(241, 1, 63, 100, 9)},
     [](song::TrackIndex t) { return ClearSection(t, 120, 240); },
     {Note(119, 1, 60, 100, 9), Note(241, 1, 63, 100, 9)}},
};

class EditingTrackOps : public EditingTest, public ::testing::WithParamInterface<OpCase> {};

TEST_P(EditingTrackOps, RecordsAfterTheOperation) {
    const OpCase& c = GetParam();
    MakeTrack(0, c.in);
    ASSERT_EQ(c.op(0), 0);
    EXPECT_EQ(Records(0), c.out);
    // The flag is expected after every row, including FilterChannelBackwards, whose records stay
    // as they were.
    EXPECT_TRUE(song::Expanded().expandedModified);
}

TEST_P(EditingTrackOps, UndoGivesBackTheTrack) {
    const OpCase& c = GetParam();
    // A different track stands in front, so a command that worked on track 0 instead of the
    // current one would leave track 1 unchanged and fail in the rows that change something.
    MakeTrack(0, {Note(0, 1, 40, 90, 10)});
    MakeTrack(1, c.in);
    song::Song().currentTrack = 1;
    ASSERT_TRUE(RunOnCurrentTrack(c.op));
    EXPECT_EQ(PackedEvents(1), c.out) << "the change is packed";
    EXPECT_TRUE(song::Song().undo.undoValid);
    ASSERT_EQ(song::UndoTrack(), 0);
    EXPECT_EQ(PackedEvents(1), c.in);
    // The row's count has to come back along with the events: ClearSectionBothEdges goes from five
    // records to two, and after the undo the count must be 5 again.
    EXPECT_EQ(song::Song()[1].eventCount, int(c.in.size()));
    // Undo exchanges the saved track with the present one, so the second call brings the edited
    // events back.
    ASSERT_EQ(song::UndoTrack(), 0);
    EXPECT_EQ(PackedEvents(1), c.out) << "undo again redoes";
}

INSTANTIATE_TEST_SUITE_P(Table, EditingTrackOps, ::testing::ValuesIn(kOpCases),
                         [](const auto& info) { return std::string(info.param.name); });

class EditingTrackOpsTrack : public EditingTest {};

// The second note is added to the open track and is not packed when the command starts. The copy
// kept for undo must include it, or undoing the transposition would also lose the note.
TEST_F(EditingTrackOpsTrack, EditsBeforeTheCommandAreKeptByItsUndo) {
    MakeTrack(0, {Note(0, 1, 60, 100, 9)});
    ASSERT_EQ(song::SwitchTrack(0), 0);
    ASSERT_GE(song::AddRecord(song::MakeRecord(30, 0x90, 64, 80, 9)), 0); // not yet packed
    ASSERT_TRUE(RunOnCurrentTrack([](song::TrackIndex t) { return TransposeSemitones(t, 12); }));
    ASSERT_EQ(song::UndoTrack(), 0);
    EXPECT_EQ(PackedEvents(0), (Evs{Note(0, 1, 60, 100, 9), Note(30, 1, 64, 80, 9)}));
}

TEST_F(EditingTrackOpsTrack, QuantizedTimesNearTheEndStayInOrder) {
    MakeTrack(0, {Note(100, 1, 60, 100, 9), Msg(0xFFFFF0, 0xB0, 1, 1), Msg(0xFFFFFF, 0xB0, 2, 2)});
    song::Song().timebase = 768; // so that the scan's beat limit is not what ends the track
    // Time 100 goes up to 120, and 0xFFFFFF, 15 ticks past the last grid point, goes back to
    // 16777200. That is also the time of the record before it; equal times count as in order, so
    // nothing is cut off.
    ASSERT_TRUE(RunOnCurrentTrack([](song::TrackIndex t) { return Quantize(t, 120, 0); }));
    EXPECT_EQ(Records(0), (Evs{Note(120, 1, 60, 100, 9), Msg(16777200, 0xB0, 1, 1),
                               Msg(16777200, 0xB0, 2, 2)}));
    // The streamed part is evaluated only when the expectation fails, so front() is not called on
    // an empty list.
    EXPECT_TRUE(ui.messages.empty()) << ui.messages.front();
}

TEST_F(EditingTrackOpsTrack, StartTimesOutOfOrderAreTruncatedByTheScan) {
    MakeTrack(0, {Note(0, 1, 60, 100, 9), Note(100, 1, 61, 100, 9), Note(200, 1, 62, 100, 9)});
    // The new times are 0 - 150 and 100 - 150, both held at 0, and 200 - 150 = 50. They are still
    // in order, so all three notes remain.
    ASSERT_TRUE(RunOnCurrentTrack(
        [](song::TrackIndex t) { return TransformTrack(t, kTransformStartTime, 0, -150, 1, 1); }));
    EXPECT_EQ(Records(0),
              (Evs{Note(0, 1, 60, 100, 9), Note(0, 1, 61, 100, 9), Note(50, 1, 62, 100, 9)}));
    // Mirrored: 100, 100, 50.
    ASSERT_TRUE(RunOnCurrentTrack(
        [](song::TrackIndex t) { return TransformTrack(t, kTransformStartTime, 0, -100, -1, 1); }));
    // The times 0, 0 and 50 became (0 - 100) * -1 = 100 twice and (50 - 100) * -1 = 50. The third
    // note now lies before the second, and the track ends there.
    EXPECT_EQ(Records(0), (Evs{Note(100, 1, 60, 100, 9), Note(100, 1, 61, 100, 9)}));
    // There is exactly one message for the two commands, so the first one gave none.
    EXPECT_EQ(ui.messages,
              std::vector<std::string>{"Time overflow occured. Track will be truncated."});
}

// The current track may be the row just past the last used one. The command must then fail without
// creating a track there and without leaving an undo behind.
TEST_F(EditingTrackOpsTrack, TheEmptyRowAfterTheLastTrackStaysEmpty) {
    MakeTrack(0, {Note(0, 1, 60, 100, 9)});
    song::Song().currentTrack = 1;
    EXPECT_FALSE(RunOnCurrentTrack([](song::TrackIndex t) { return TransposeSemitones(t, 3); }));
    EXPECT_EQ(song::Song().usedTracks, 1);
    EXPECT_FALSE(song::Song().undo.undoValid);
}

// The last argument is the divisor. With 0 the operation returns 1, its sign of failure, before
// any record is changed.
TEST_F(EditingTrackOpsTrack, ZeroDivisorIsRefused) {
    MakeTrack(0, {Note(0, 1, 60, 100, 9)});
    EXPECT_EQ(TransformTrack(0, kTransformNoteVelocity, 0, 0, 1, 0), 1);
    EXPECT_EQ(Records(0), (Evs{Note(0, 1, 60, 100, 9)}));
}

TEST_F(EditingTrackOpsTrack, PatchGoesIntoTheFirstProgramChangeAndLaterOnesGo) {
    MakeTrack(0, {Msg(0, 0xC2, 5), Note(0, 3, 60, 100, 9), Msg(50, 0xC2, 9), Msg(60, 0xC2, 7)});
    song::Song()[0].patch = 20;
    song::Song()[0].bank = 3;
    std::vector<std::pair<int, int>> notices;
    ASSERT_EQ(ApplyTrackPatch(0, [&](int c, int i) { notices.push_back({c, i}); }), 0);
    EXPECT_EQ(Records(0), (Evs{Msg(0, 0xC2, 20, 3), Note(0, 3, 60, 100, 9)}));
    // There is one notice for each program change removed. Both carry 2, which matches the
    // record's position: once the one at time 50 is gone, the one at 60 has moved from 3 to 2.
    EXPECT_EQ(notices, (std::vector<std::pair<int, int>>{{9004, 2}, {9004, 2}}));
}

TEST_F(EditingTrackOpsTrack, PatchWithoutProgramChangeAddsOneAtTheStart) {
    MakeTrack(0, {Note(0, 4, 60, 100, 9)});
    song::Song()[0].patch = 20;
    song::Song()[0].bank = 255;
    std::vector<std::pair<int, int>> notices;
    ASSERT_EQ(ApplyTrackPatch(0, [&](int c, int i) { notices.push_back({c, i}); }), 0);
    // The new record takes its channel from the track's note, channel 4 and so 0xC3, and stands
    // before the note at the same time. The bank goes into the second data byte unchanged, here
    // 255.
    EXPECT_EQ(Records(0), (Evs{Msg(0, 0xC3, 20, 255), Note(0, 4, 60, 100, 9)}));
    EXPECT_EQ(notices, (std::vector<std::pair<int, int>>{{9005, 0}}));
}

} // namespace
