/*
 * Checks that merging, splitting and replicating tracks give the right records, packed bytes,
 * messages, and undo and modified flags. A typical test builds its rows with MakeTrack, runs one
 * command, then reads the edited row with Records and other rows with PackedEvents. Merged or
 * replicated records sit in the expansion until they are packed, so tests that look at the packed
 * result run the command, or an empty one after it, through RunOnCurrentTrack. Failure tests also
 * compare heap use and flags, since a refused command must leave nothing behind.
 */
#include "editing_test_support.h"

#include "editor/editing/merge_split.h"
#include "editor/editing/track_ops.h"
#include "song/track_scan.h"

using namespace editor::editing;
using namespace editingtest;

namespace {

class EditingMerge : public EditingTest {};

TEST_F(EditingMerge, EveryEventOnceInTimeOrderDestinationFirstAtEqualTimes) {
    MakeTrack(0, {Note(0, 1, 60, 100, 9), Text(10, "dest"), Note(20, 1, 62, 100, 9)});
    MakeTrack(1, {Note(5, 2, 70, 90, 9), Note(10, 2, 71, 90, 9), Text(20, "src"),
                  Note(30, 2, 72, 90, 9)});
    ASSERT_EQ(MergeTrack(0, 1), 0);
    // Both ties put row 0 first whatever the kinds: its text precedes the source note at 10, and
    // its note precedes the source text at 20.
    EXPECT_EQ(Records(0), (Evs{Note(0, 1, 60, 100, 9), Note(5, 2, 70, 90, 9), Text(10, "dest"),
                               Note(10, 2, 71, 90, 9), Note(20, 1, 62, 100, 9), Text(20, "src"),
                               Note(30, 2, 72, 90, 9)}));
    EXPECT_EQ(PackedEvents(1).size(), 4u) << "the source row is not changed";
    // The empty command reports success, which is enough for RunOnCurrentTrack to pack the merged
    // records: 3 + 4 = 7 events.
    ASSERT_EQ(RunOnCurrentTrack([](song::TrackIndex) { return 0; }), true);
    EXPECT_EQ(PackedEvents(0).size(), 7u);
}

TEST_F(EditingMerge, TrackIntoItselfDoublesIt) {
    MakeTrack(0, {Note(0, 1, 60, 100, 9), Text(10, "t")});
    ASSERT_EQ(MergeTrack(0, 0), 0);
    // Each record is followed by its twin, since the two sides tie at each time.
    EXPECT_EQ(Records(0),
              (Evs{Note(0, 1, 60, 100, 9), Note(0, 1, 60, 100, 9), Text(10, "t"), Text(10, "t")}));
}

TEST_F(EditingMerge, EmptySourceOrDestinationChangesNothing) {
    MakeTrack(0, {Note(0, 1, 60, 100, 9)});
    MakeTrack(1, {});
    // Row 1 is the source in the first call and the destination in the second, so the two messages
    // come in that order.
    EXPECT_EQ(MergeTrack(0, 1), 1);
    EXPECT_EQ(MergeTrack(1, 0), 1);
    EXPECT_EQ(ui.messages,
              (std::vector<std::string>{"Out of memory", "Destination track is empty"}));
    EXPECT_EQ(Records(0), (Evs{Note(0, 1, 60, 100, 9)}));
    EXPECT_FALSE(song::Expanded().expandedModified);
}

TEST_F(EditingMerge, SourceThatDoesNotFitLeavesNoDataBehind) {
    Evs many;
    // 5000 records fit in a track, but the 10000 of both rows together do not.
    for (int i = 0; i < 5000; ++i)
        many.push_back(Text(uint32_t(i), "x"));
    MakeTrack(0, many);
    MakeTrack(1, many);
    ASSERT_EQ(song::SwitchTrack(0), 0);
    // Measured once row 0 is expanded, because expanding it puts its own texts on the heap. The
    // same figure after the failed merge shows that no source text was left there.
    size_t heapBefore = song::Expanded().heap.BytesUsed();
    EXPECT_EQ(MergeTrack(0, 1), 1);
    EXPECT_EQ(ui.messages, std::vector<std::string>{"Out of memory"});
    EXPECT_EQ(song::Expanded().eventTotal, 5000);
    EXPECT_EQ(song::Expanded().heap.BytesUsed(), heapBefore);
}

class EditingSplit : public EditingTest {
protected:
    // The channel (1-16) of every channel message in `events`; 0 for none, -1 for several.
    static int ChannelOf(const Evs& events) {
        int channel = 0;
        for (const Ev& e : events)
            if (e.st >= 0x80 && e.st <= 0xEF) {
                int c = (e.st & 0x0F) + 1;
                // c lies between 1 and 16, so once channel is -1 neither test can match and it
                // stays -1.
                channel = channel == 0 || channel == c ? c : -1;
            }
        return channel;
    }
};

TEST_F(EditingSplit, SixteenChannelsMakeSixteenTracksInOrder) {
    Evs in = {Tempo(0, 12000)};
    for (int ch = 1; ch <= 16; ++ch) {
        in.push_back(Note(uint32_t(ch * 10), ch, 60, 100, 9));
        in.push_back(Msg(uint32_t(ch * 10 + 1), 0xB0 | (ch - 1), 7, 100));
    }
    MakeTrack(0, in);
    // Set on the source only, so the loop below can tell that new rows take over its port.
    song::Song()[0].port = 3;
    // Channels 1-15 go to new rows 1-15; channel 16, the last, stays with the tempo.
    ASSERT_EQ(SplitTrack(kSplitChannel, 60, 0), 15);
    EXPECT_EQ(song::Song().usedTracks, 16);
    EXPECT_EQ(Records(0),
              (Evs{Tempo(0, 12000), Note(160, 16, 60, 100, 9), Msg(161, 0xBF, 7, 100)}));
    for (int ch = 1; ch <= 15; ++ch) {
        Evs out = PackedEvents(ch);
        ASSERT_EQ(out.size(), 2u) << "row " << ch;
        EXPECT_EQ(ChannelOf(out), ch);
        EXPECT_EQ(out[0].t, uint32_t(ch * 10));
        // The track entry counts channels from 0 and the tests from 1: row 5 holds channel 5,
        // stored as 4.
        EXPECT_EQ(song::Song()[ch].channel, ch - 1);
        EXPECT_EQ(song::Song()[ch].port, 3);
    }
}

TEST_F(EditingSplit, LastChannelWithRecordsStaysAndUndoGivesBackTheSource) {
    Evs in = {Tempo(0, 12000), Note(0, 1, 60, 100, 9), Note(10, 2, 62, 100, 9),
              Note(20, 10, 36, 100, 9), Note(30, 1, 64, 100, 9)};
    MakeTrack(0, in);
    // Channels 1, 2 and 10 have records. The first two move to new rows, giving 2, and channel 10
    // stays with the tempo.
    ASSERT_EQ(SplitTrack(kSplitChannel, 60, 0), 2);
    EXPECT_EQ(Records(0), (Evs{Tempo(0, 12000), Note(20, 10, 36, 100, 9)}));
    EXPECT_EQ(PackedEvents(1), (Evs{Note(0, 1, 60, 100, 9), Note(30, 1, 64, 100, 9)}));
    EXPECT_EQ(PackedEvents(2), (Evs{Note(10, 2, 62, 100, 9)}));
    // Undo restores the source row only, so the notes of channels 1 and 2 are now in row 0 and in
    // the new rows as well.
    ASSERT_EQ(song::UndoTrack(), 0);
    EXPECT_EQ(PackedEvents(0), in);
    EXPECT_EQ(song::Song().usedTracks, 3) << "the new rows stay";
}

// Nothing to split, on a track or on the empty row after the last: no new row, no undo
// state, and the song is not marked changed.
TEST_F(EditingSplit, OnlyOneChannelChangesNothing) {
    Evs in = {Note(0, 4, 60, 100, 9), Note(10, 4, 62, 100, 9)};
    MakeTrack(0, in);
    song::TrackTable& s = song::Song();
    for (song::TrackIndex row : {0, 1}) {
        SCOPED_TRACE(row);
        // Cleared before each split, so that a set flag afterwards can only come from that call.
        s.songModified = false;
        EXPECT_EQ(SplitTrack(kSplitChannel, 60, row), 0);
        EXPECT_EQ(s.usedTracks, 1);
        EXPECT_FALSE(s.songModified);
        EXPECT_FALSE(s.undo.undoValid);
        EXPECT_EQ(Records(0), in);
    }
}

TEST_F(EditingSplit, AtNoteMovesNotesAndKeyPressureBelowTheKey) {
    MakeTrack(0, {Note(0, 1, 59, 100, 9), Msg(1, 0xA0, 40, 3), Note(2, 1, 60, 100, 9),
                  Msg(3, 0xB0, 1, 1)});
    // Key 59 and the pressure on key 40 lie below 60 and move, while key 60 itself stays. The
    // controller stays too: its first data byte is 1, but that is not a key.
    ASSERT_EQ(SplitTrack(kSplitAtNote, 60, 0), 1);
    EXPECT_EQ(Records(0), (Evs{Note(2, 1, 60, 100, 9), Msg(3, 0xB0, 1, 1)}));
    EXPECT_EQ(PackedEvents(1), (Evs{Note(0, 1, 59, 100, 9), Msg(1, 0xA0, 40, 3)}));

    MakeTrack(0, {Note(0, 1, 40, 100, 9), Note(5, 1, 50, 100, 9)});
    // Moving both notes would leave the source empty, so nothing is split. The two rows counted
    // next are the source and the row made by the first split.
    EXPECT_EQ(SplitTrack(kSplitAtNote, 60, 0), 0) << "nothing but notes below the key";
    EXPECT_EQ(song::Song().usedTracks, 2);
}

TEST_F(EditingSplit, IndividualNotesLastKeyStaysUnlessSomethingElseDoes) {
    Evs drums = {Note(0, 10, 36, 100, 9), Note(0, 10, 42, 100, 9), Note(10, 10, 38, 100, 9)};
    MakeTrack(0, drums);
    // New rows follow the key, not the time: 36 and 38 move, though 38 sounds last, and the
    // highest key, 42, stays.
    ASSERT_EQ(SplitTrack(kSplitNote, 60, 0), 2);
    EXPECT_EQ(Records(0), (Evs{Note(0, 10, 42, 100, 9)}));
    EXPECT_EQ(PackedEvents(1), (Evs{Note(0, 10, 36, 100, 9)}));
    EXPECT_EQ(PackedEvents(2), (Evs{Note(10, 10, 38, 100, 9)}));

    song::NewSong();
    Evs withProgram = drums;
    withProgram.insert(withProgram.begin(), Msg(0, 0xC9, 0));
    MakeTrack(0, withProgram);
    // The program change now stays behind in the source, so all three keys can move and the result
    // is 3 instead of 2.
    ASSERT_EQ(SplitTrack(kSplitNote, 60, 0), 3);
    EXPECT_EQ(Records(0), (Evs{Msg(0, 0xC9, 0)}));
}

TEST_F(EditingSplit, ByEventTypeKeepsTheLastKind) {
    MakeTrack(0, {Tempo(0, 12000), Text(0, "a"), Note(0, 1, 60, 100, 9), Msg(5, 0xB0, 7, 1)});
    // Four kinds of event give three new rows, and the controller, the last kind present, stays in
    // the source.
    ASSERT_EQ(SplitTrack(kSplitEventType, 60, 0), 3);
    EXPECT_EQ(PackedEvents(1), (Evs{Tempo(0, 12000)}));
    EXPECT_EQ(PackedEvents(2), (Evs{Text(0, "a")}));
    EXPECT_EQ(PackedEvents(3), (Evs{Note(0, 1, 60, 100, 9)}));
    EXPECT_EQ(Records(0), (Evs{Msg(5, 0xB0, 7, 1)}));
}

TEST_F(EditingSplit, SixtyThreeRowsInUseMakeOneMore) {
    for (int row = 0; row < 62; ++row)
        MakeTrack(row, {Note(0, 1, 60, 100, 9)});
    MakeTrack(62, {Note(0, 1, 60, 100, 9), Note(1, 2, 60, 100, 9), Note(2, 3, 60, 100, 9)});
    ASSERT_EQ(song::Song().usedTracks, 63);
    // Three channels would need two new rows, but only one is left before 64. Channel 1 takes it,
    // and channels 2 and 3 stay together in the source.
    ASSERT_EQ(SplitTrack(kSplitChannel, 60, 62), 1);
    EXPECT_EQ(song::Song().usedTracks, 64);
    EXPECT_EQ(Records(62), (Evs{Note(1, 2, 60, 100, 9), Note(2, 3, 60, 100, 9)}));
}

class EditingReplicate : public EditingTest {};

TEST_F(EditingReplicate, CopiesStartOneSectionApart) {
    // timebase 120: 0:000 to 4:000 from 8:000 twice.
    MakeTrack(0, {Note(120, 1, 60, 100, 9), Note(600, 1, 62, 100, 9)});
    // The section holds one note, at 120, so two copies add two records. They are shifted by 960
    // and by 960 + 480, landing at 1080 and 1560; the note at 600 is outside.
    ReplicateResult r = ReplicateSection(0, 0, 480, 960, 2);
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.copied, 2);
    EXPECT_EQ(r.made, 2u);
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_EQ(Records(0), (Evs{Note(120, 1, 60, 100, 9), Note(600, 1, 62, 100, 9),
                               Note(1080, 1, 60, 100, 9), Note(1560, 1, 60, 100, 9)}));
}

TEST_F(EditingReplicate, EachCopyHasItsOwnTextAndSectionEdgesCount) {
    MakeTrack(0, {Text(0, "one"), Note(120, 1, 60, 100, 9), Note(240, 1, 62, 100, 9),
                  Note(241, 1, 64, 100, 9)});
    // Both edges belong to the section: the text at 0 and the note at 240 are copied, the note at
    // 241 is not. Copies start 240 ticks apart, so the last note of one falls on the text of the
    // next, and the earlier copy's note comes first.
    ReplicateResult r = ReplicateSection(0, 0, 240, 240, 3);
    ASSERT_EQ(r.status, 0);
    Evs want = {Text(0, "one"),           Note(120, 1, 60, 100, 9), Note(240, 1, 62, 100, 9),
                Text(240, "one"),         Note(241, 1, 64, 100, 9), Note(360, 1, 60, 100, 9),
                Note(480, 1, 62, 100, 9), Text(480, "one"),         Note(600, 1, 60, 100, 9),
                Note(720, 1, 62, 100, 9), Text(720, "one"),         Note(840, 1, 60, 100, 9),
                Note(960, 1, 62, 100, 9)};
    EXPECT_EQ(Records(0), want);
    // Each text its own block: freeing one leaves the others.
    song::EventRecord* rec = song::LockNotes();
    // Records 0 and 3 are the text at 0 and its first copy at 240.
    EXPECT_NE(rec[0].value, rec[3].value);
    song::UnlockNotes(false);
    // Takes the notes out, leaving the four texts to be read once more.
    ASSERT_EQ(FilterKind(0, 0x90), 0);
    EXPECT_EQ(Records(0),
              (Evs{Text(0, "one"), Text(240, "one"), Text(480, "one"), Text(720, "one")}));
}

// Copies go in whole, only as far as the track has room and the scan keeps them, and the
// user hears how many were made and why no more.
TEST_F(EditingReplicate, StopsAtTheLatestTimeAndSaysHowManyWereMade) {
    const uint32_t latest = song::LatestTrackTime(song::Song().timebase);
    const Evs notes = {Note(0, 1, 60, 100, 9), Note(100, 1, 62, 100, 9)};
    MakeTrack(0, notes);
    // Copy k lies at latest - 350 + 100k up to 100 ticks later: three fit.
    EXPECT_TRUE(RunOnCurrentTrack(
        [&](song::TrackIndex t) { return ReplicateSection(t, 0, 100, latest - 350, 10).status; }));
    EXPECT_EQ(ui.messages, std::vector<std::string>{"3 of 10 copies were made: the others would "
                                                    "lie past the longest time a track can hold."});
    Evs got = PackedEvents(0);
    ASSERT_EQ(got.size(), 8u) << "the scan cut nothing";
    // The third copy starts at latest - 150 and its second note lies 100 later. A fourth would end
    // at latest + 50.
    EXPECT_EQ(got.back().t, latest - 50);

    // None fits: nothing changes.
    ui.Clear();
    // One tick too late: the note at 100 would land at latest + 1, so not even the first copy is
    // made.
    EXPECT_EQ(ReplicateSection(0, 0, 100, latest - 99, 5).status, 1);
    EXPECT_EQ(ui.messages, std::vector<std::string>{"0 of 5 copies were made: the others would "
                                                    "lie past the longest time a track can hold."});
    EXPECT_EQ(Records(0).size(), 8u);
    EXPECT_FALSE(song::Expanded().expandedModified);
}

TEST_F(EditingReplicate, EmptySectionAndFailuresChangeNothing) {
    MakeTrack(0, {Text(0, "a"), Note(500, 1, 60, 100, 9)});
    // The section from 100 to 400 lies between the text at 0 and the note at 500, so it has
    // nothing to copy.
    EXPECT_EQ(ReplicateSection(0, 100, 400, 0, 2).status, 1);
    EXPECT_EQ(ui.messages, std::vector<std::string>{"No events to Replicate"});
    EXPECT_FALSE(song::Expanded().expandedModified);

    ui.Clear();
    size_t heapBefore = song::Expanded().heap.BytesUsed();
    platform::GlobalFailNextAllocations(100); // no second buffer
    EXPECT_EQ(ReplicateSection(0, 0, 500, 1000, 5).status, 1);
    // Switched off before the checks, so that reading the track back does not run into the same
    // failures.
    platform::GlobalFailNextAllocations(0);
    EXPECT_EQ(ui.messages, std::vector<std::string>{"Out of memory"});
    EXPECT_EQ(song::Expanded().heap.BytesUsed(), heapBefore) << "the copies' texts were freed";
    EXPECT_EQ(Records(0), (Evs{Text(0, "a"), Note(500, 1, 60, 100, 9)}));
}

TEST_F(EditingReplicate, StopsWhenTheTrackIsFull) {
    // Three records a copy: the last copy that would not fit whole is not begun.
    MakeTrack(0, {Note(0, 1, 60, 100, 9), Note(1, 1, 61, 100, 9), Note(2, 1, 62, 100, 9)});
    ReplicateResult r = ReplicateSection(0, 0, 2, 10, 10000);
    ASSERT_EQ(r.status, 0);
    // One slot of the buffer stays unused and three hold the source notes. Only whole copies
    // count, hence the integer division: a capacity of 11 would leave room for 7 records, so 2
    // copies and 9 records in all.
    const int room = song::Expanded().capacity - 1 - 3;
    EXPECT_EQ(r.made, uint32_t(room / 3));
    EXPECT_EQ(song::Expanded().eventTotal, 3 + room / 3 * 3);
    EXPECT_EQ(ui.messages,
              std::vector<std::string>{song::Format(
                  "%d of 10000 copies were made: the track has no room for more.", room / 3)});
}

// Records that fit the track but whose bytes do not: the command says so and the track is as
// it was, in its bytes and in the records the editing windows see.
TEST_F(EditingReplicate, CopiesTooBigToPackLeaveTheTrackAsItWas) {
    Evs notes;
    // Nine bytes a note: alternate channels give each note-on its status byte, and each step
    // of 150 ticks takes two.
    for (uint32_t i = 0; i < 4000; ++i)
        notes.push_back(Note(300 * i, 1 + int(i % 2), 60, 100, 150));
    MakeTrack(0, notes);
    song::Song().songModified = false;
    // The last note starts at 1199700, so the section takes in all 4000. The copy makes 8000
    // notes, about 72000 bytes at nine each, and it is the packing after the command that refuses
    // them.
    EXPECT_FALSE(RunOnCurrentTrack(
        [](TrackIndex t) { return ReplicateSection(t, 0, 1200000, 1200300, 1).status; }));
    EXPECT_EQ(ui.messages, std::vector<std::string>{"Track 0 is too big for Quaverbox to handle."});
    EXPECT_EQ(PackedEvents(0), notes);
    EXPECT_EQ(Records(0), notes);
    // Nothing was committed, so there is no earlier state to go back to.
    EXPECT_FALSE(song::Song().undo.undoValid);
}

} // namespace
