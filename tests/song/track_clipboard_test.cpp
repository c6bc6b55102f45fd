/*
 * Drives copy, cut, paste, clear, delete and undo of whole tracks against a clipboard held in
 * memory. Tests fill rows with one-note tracks, pick the current row, run a command, then read the
 * row order back from the highest note in each used row. The clipboard's flags stand for another
 * program holding it, for a refused write and for having contents. Where a command's result is
 * checked, 0 means done and 1 refused.
 */
#include "song_test_support.h"

#include "song/track_clipboard.h"

using namespace song;
using namespace songtest;

namespace {

class SongClipboardTest : public SongTest {
protected:
    // A song of `n` tracks whose notes are 60, 61, ... so that rows can be told apart.
    void Tracks(int n) {
        // At most 64 rows are filled, so the highest key is 60 + 63 = 123, still a valid data
        // byte. Rows beyond n are not emptied, which is why a test that fills a song repeatedly
        // starts with NewSong.
        for (int i = 0; i < n; ++i)
            SetPacked(i, NoteTrack(uint8_t(60 + i)));
    }
    // With one note per track, highNote equals that note's key, so a row that moved without its
    // summary would show up here as well.
    std::vector<int> Keys() {
        std::vector<int> keys;
        for (int i = 0; i < Song().usedTracks; ++i)
            keys.push_back(Song()[i].highNote);
        return keys;
    }
};

TEST_F(SongClipboardTest, CopyPutsAOneTrackImage) {
    Tracks(2);
    Song().timebase = 96;
    Song().currentTrack = 1;
    CopyTrack();
    ASSERT_TRUE(clipboard.holds);
    EXPECT_EQ(clipboard.data, Cat({Header(1, 1, 96), Chunk(Packed(1))}));
    clipboard.holds = false;
    Song().currentTrack = 2; // the empty row after the last track
    CopyTrack();
    EXPECT_FALSE(clipboard.holds);
}

TEST_F(SongClipboardTest, CutThenPasteMovesARow) {
    Tracks(5);
    Song().currentTrack = 2;
    ASSERT_EQ(CutTrack(), 0);
    EXPECT_EQ(Keys(), (std::vector<int>{60, 61, 63, 64}));
    EXPECT_EQ(Song()[4].packed, 0u);
    Song().currentTrack = 0;
    ASSERT_EQ(PasteTracks(), 0);
    // Paste inserts before the current row: 62 takes row 0 and the others move down by one.
    EXPECT_EQ(Keys(), (std::vector<int>{62, 60, 61, 63, 64}));
    EXPECT_TRUE(Song().songModified);
    EXPECT_EQ(Song().currentTrack, 0);
    Song().currentTrack = 5; // the empty row: append
    ASSERT_EQ(PasteTracks(), 0);
    EXPECT_EQ(Keys(), (std::vector<int>{62, 60, 61, 63, 64, 62}));
}

TEST_F(SongClipboardTest, PasteOfSeveralTracksKeepsTheirOrderAndRescales) {
    Tracks(2);
    clipboard.holds = true;
    clipboard.data = SongImage(480, {NoteTrack(80, 480), NoteTrack(81, 480), NoteTrack(82, 480)});
    Song().currentTrack = 1;
    ASSERT_EQ(PasteTracks(), 0);
    EXPECT_EQ(Keys(), (std::vector<int>{60, 80, 81, 82, 61}));
    // One beat stays one beat: 480 ticks at 480 per beat become 480 * 120 / 480 = 120. The pasted
    // tracks are converted; the song's timebase is left alone.
    EXPECT_EQ(Song()[1].endTime, 120);
    EXPECT_EQ(Song().timebase, 120);
}

TEST_F(SongClipboardTest, PasteFailures) {
    Tracks(1);
    clipboard.busy = true;
    EXPECT_EQ(PasteTracks(), 1);
    clipboard.busy = false;
    EXPECT_EQ(PasteTracks(), 1);
    clipboard.holds = true;
    clipboard.data = Text("not midi");
    ui.answers = {false};
    EXPECT_EQ(PasteTracks(), 1);
    // The list is not cleared in between, so it gathers the three failures in order: clipboard
    // busy, nothing on it, bytes that are no MIDI file.
    EXPECT_EQ(ui.messages,
              (std::vector<std::string>{"Another program has the clipboard open",
                                        "Cannot get clipboard data", "Error doing paste"}));
    EXPECT_EQ(Keys(), std::vector<int>{60});
}

// A track the clipboard does not take is not cut: it stays, with its undo state.
TEST_F(SongClipboardTest, CutThatTheClipboardRefusesKeepsTheTrack) {
    struct Case {
        bool busy, refuses;
        const char* message;
    } cases[] = {{true, false, "Another program has the clipboard open"},
                 {false, true, "Cannot put the track on the clipboard"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        NewSong();
        Tracks(3);
        Song().currentTrack = 1;
        ASSERT_EQ(ClearTrack(), 0);
        ASSERT_EQ(UndoTrack(), 0); // an undo state for track 1
        Song().songModified = false;
        ui.messages.clear();
        clipboard.holds = false;
        clipboard.busy = c.busy;
        clipboard.refuses = c.refuses;
        EXPECT_EQ(CutTrack(), 1);
        EXPECT_EQ(ui.messages, std::vector<std::string>{c.message});
        EXPECT_EQ(Keys(), (std::vector<int>{60, 61, 62}));
        EXPECT_FALSE(Song().songModified);
        EXPECT_TRUE(Song().undo.undoValid);
        EXPECT_FALSE(clipboard.holds);
    }
    clipboard.busy = clipboard.refuses = false;
}

TEST_F(SongClipboardTest, ClearCanBeUndoneDeleteCannot) {
    Tracks(3);
    const Bytes track1 = Packed(1);
    Song().currentTrack = 1;
    ASSERT_EQ(ClearTrack(), 0);
    // Clear empties the row in place; the rows below do not move up as they do for delete.
    EXPECT_EQ(Song().usedTracks, 3);
    EXPECT_EQ(Song()[1].packed, 0u);
    ASSERT_EQ(UndoTrack(), 0);
    EXPECT_EQ(Packed(1), track1);
    EXPECT_EQ(Song()[1].highNote, 61);

    ASSERT_EQ(DeleteTrack(), 0);
    EXPECT_EQ(Keys(), (std::vector<int>{60, 62}));
    EXPECT_FALSE(Song().undo.undoValid);
    EXPECT_EQ(UndoTrack(), 1);
    // Two tracks remain, in rows 0 and 1, so row 2 is the empty row, with nothing to delete or
    // cut.
    Song().currentTrack = 2;
    EXPECT_EQ(DeleteTrack(), 1);
    EXPECT_EQ(CutTrack(), 1);
}

TEST_F(SongClipboardTest, WithSixtyFourTracksCutAndDeleteEmptyTheLastRow) {
    Tracks(64);
    Song().currentTrack = 10;
    ASSERT_EQ(CutTrack(), 0);
    EXPECT_EQ(Song().usedTracks, 63);
    // The track of row 63 is now in row 62, and there is no row below to overwrite row 63, so it
    // has to be emptied by itself.
    EXPECT_EQ(Song()[63].packed, 0u);
    ASSERT_EQ(PasteTracks(), 0);
    EXPECT_EQ(Song().usedTracks, 64);
    EXPECT_EQ(Song()[10].highNote, 70);
    // A full song has no room for another track: Paste changes nothing and says why.
    EXPECT_FALSE(RoomToPaste());
    Song().songModified = false;
    ui.messages.clear();
    EXPECT_EQ(PasteTracks(), 1);
    EXPECT_EQ(ui.messages, std::vector<std::string>{
                               "The song already has 64 tracks: there is no room to paste."});
    EXPECT_EQ(Song().usedTracks, 64);
    EXPECT_FALSE(Song().songModified);
    EXPECT_EQ(Song()[10].highNote, 70);
    ASSERT_EQ(DeleteTrack(), 0);
    EXPECT_EQ(Song()[63].packed, 0u);
    EXPECT_EQ(Song()[10].highNote, 71);
    NewSong();
    // After the cut, paste and delete, a new song must bring memory use back to where the test
    // began.
    EXPECT_EQ(platform::GlobalBytesInUse(), blocksAtStart);
}

} // namespace
