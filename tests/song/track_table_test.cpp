/*
 * Drives the song's track table, from packed rows to the expanded current track and back. The
 * tests put packed tracks into rows, choose one with SwitchTrack and add records to its expanded
 * form. An edit reaches the row's packed bytes and its summary, such as highNote, when CommitTrack
 * runs, or when an undo or RepackTrackZero commits on its own. The song, the expanded track and
 * the undo copy are shared state, so the order of calls within a test matters.
 */
#include "song_test_support.h"

#include "song/track_clipboard.h"

using namespace song;
using namespace songtest;

namespace {

using SongTableTest = SongTest;

TEST_F(SongTableTest, NewSongEmptiesEverything) {
    SetPacked(0, NoteTrack());
    SetPacked(1, NoteTrack());
    Song().timebase = 480;
    Song().songKey = 3;
    Song().generalMidi = 1;
    Song().songModified = true;
    Song().songFileName = "/tmp/x.mid";
    ASSERT_EQ(SwitchTrack(1), 0);
    // With track 1 expanded and an undo copy taken, NewSong has both to release as well as the
    // packed rows before the byte count at the end can match.
    SaveUndo(0);
    NewSong();
    const TrackTable& s = Song();
    EXPECT_EQ(s.timebase, 120);
    EXPECT_EQ(s.songKey, 7);
    EXPECT_STREQ(kKeyNames[size_t(s.songKey)], "C Major/A Minor");
    EXPECT_EQ(s.noteNames, &kSharpNoteNames);
    EXPECT_EQ(s.usedTracks, 0);
    EXPECT_EQ(s.currentTrack, 0);
    EXPECT_EQ(s.generalMidi, 0);
    EXPECT_FALSE(s.songModified);
    EXPECT_TRUE(s.songFileName.empty());
    EXPECT_FALSE(s.undo.undoValid);
    EXPECT_FALSE(Expanded().expanded);
    // A cleared row is not all zeros: channel and bank go to 255.
    for (const TrackEntry& row : s.rows) {
        EXPECT_EQ(row.packed, 0u);
        EXPECT_EQ(row.channel, 255);
        EXPECT_EQ(row.bank, 255);
        EXPECT_EQ(row.eventCount, 0);
    }
    EXPECT_EQ(platform::GlobalBytesInUse(), blocksAtStart) << "every block freed";
}

TEST_F(SongTableTest, NoteNamesFollowTheKey) {
    struct Case {
        int16_t key;
        const char* aSharp;
    } cases[] = {{0, "Bb"}, {6, "Bb"}, {7, "A#"}, {14, "A#"}};
    // Names turn from flats to sharps between keys 6 and 7, and 7 is C major. Entry 10 is the
    // black key between A and B, which shows the difference.
    for (const Case& c : cases) {
        Song().songKey = c.key;
        SetNoteNames();
        EXPECT_STREQ((*Song().noteNames)[10], c.aSharp) << c.key;
    }
}

TEST_F(SongTableTest, SaveUndoOfARowWithoutDataLeavesNothingToUndo) {
    SaveUndo(0);
    EXPECT_FALSE(Song().undo.undoValid);
    EXPECT_EQ(UndoTrack(), 1);
    SetPacked(0, NoteTrack());
    SaveUndo(0);
    EXPECT_TRUE(Song().undo.undoValid);
    // An undo copy exists at this point, so kNoTrack has to discard it.
    SaveUndo(kNoTrack);
    EXPECT_FALSE(Song().undo.undoValid);
}

TEST_F(SongTableTest, UndoTwiceGivesBackTheStateBeforeTheFirst) {
    SetPacked(0, NoteTrack(60));
    SetPacked(1, NoteTrack(60));
    const Bytes original = Packed(1);
    ASSERT_EQ(SwitchTrack(1), 0);
    AddRecord(MakeRecord(100, 0x90, 72, 90, 30));
    ASSERT_EQ(CommitTrack(true), 0);
    const Bytes edited = Packed(1);
    ASSERT_NE(edited, original);
    EXPECT_EQ(Song()[1].highNote, 72);
    Song().songModified = false;

    // Undo exchanges the row with the saved copy, so repeated calls alternate: original, edited,
    // original.
    ASSERT_EQ(UndoTrack(), 0);
    EXPECT_EQ(Packed(1), original);
    EXPECT_EQ(Song()[1].highNote, 60) << "the summary is scanned again";
    EXPECT_TRUE(Song().songModified);
    ASSERT_EQ(UndoTrack(), 0);
    EXPECT_EQ(Packed(1), edited);
    ASSERT_EQ(UndoTrack(), 0);
    EXPECT_EQ(Packed(1), original);
}

TEST_F(SongTableTest, UndoKeepsUncommittedEditsForRedo) {
    SetPacked(0, NoteTrack(60));
    ASSERT_EQ(SwitchTrack(0), 0);
    AddRecord(MakeRecord(100, 0x90, 70, 90, 30));
    ASSERT_EQ(CommitTrack(true), 0);
    const Bytes first = Packed(0);
    // The first undo has to save this record too: the redo then reaches 71, where the committed
    // bytes alone would give 70.
    AddRecord(MakeRecord(200, 0x90, 71, 90, 30)); // not committed yet
    ASSERT_EQ(UndoTrack(), 0);
    EXPECT_EQ(Song()[0].highNote, 60);
    ASSERT_EQ(UndoTrack(), 0);
    EXPECT_EQ(Song()[0].highNote, 71);
    EXPECT_NE(Packed(0), first);
}

TEST_F(SongTableTest, SongValuesChangedByACommandGoIntoTrackZero) {
    SetPacked(0, NoteTrack(60));
    SetPacked(1, NoteTrack(62));
    ASSERT_EQ(SwitchTrack(1), 0);
    AddRecord(MakeRecord(100, 0x90, 70, 90, 30)); // an edit of the current track
    Song().songKey = 9;
    Song().minorKey = 1;
    Song().generalMidi = 1;
    ASSERT_EQ(RepackTrackZero(), 0);
    // The key signature event holds the key less 7, so 9 is written as two sharps (0x02), and the
    // byte after it is minorKey.
    const Bytes zero = Packed(0);
    EXPECT_EQ(Bytes(zero.begin(), zero.begin() + 12),
              (Bytes{0x00, 0xFF, 0x7F, 0x03, 0x00, 0x00, 0x41, 0x00, 0xFF, 0x59, 0x02, 0x02}));
    EXPECT_EQ(zero[12], 0x01);
    EXPECT_EQ(Song().currentTrack, 1);
    EXPECT_TRUE(Expanded().expanded);
    EXPECT_EQ(Song()[1].highNote, 70) << "the current track's edits were committed first";
}

TEST_F(SongTableTest, CurrentTrackNeverPassesTheLastRow) {
    for (int i = 0; i < kMaxTracks; ++i)
        SetPacked(i, NoteTrack());
    // With all rows filled, -1 wraps to the last row, while 70 goes to row 0 and not to 70 - 64 =
    // 6.
    ASSERT_EQ(SwitchTrack(-1), 0);
    EXPECT_EQ(Song().currentTrack, 63);
    ASSERT_EQ(SwitchTrack(70), 0);
    EXPECT_EQ(Song().currentTrack, 0);
}

} // namespace
