/*
 * Tests the player's album: a text file of song paths that is loaded, edited, saved and timed.
 * Songs are generated with a chosen length in a temporary folder, which is also made the current
 * folder because relative entries depend on it. Messages meant for the user land in a recording
 * object, so the tests can check their wording and order. The last tests cover time formatting and
 * the line parser without the fixture.
 */
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "player/album.h"
#include "recording_prompts.h"
#include "smf_builder.h"
#include "temp_dir.h"

using namespace player;
using namespace player_test;

namespace {

// A song lasting `ms` milliseconds: 480 ticks per quarter at 480000 us make a tick 1 ms.
std::string SongOfMillis(uint32_t ms) {
    return Song(0, 480, {Tempo(0, 480000) + NoteOn(0) + EndOfTrack(ms)});
}

// Binary mode keeps the CR LF pairs, which the save test compares byte for byte.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class PlayerAlbum : public ::testing::Test {
protected:
    TempDir dir;
    RecordingPrompts prompts;
    Album album;
    // Set while the fixture is being built, before SetUp changes the folder.
    std::string oldCwd = std::filesystem::current_path().string();

    void SetUp() override { std::filesystem::current_path(dir.Path()); }
    // Runs before the members are destroyed, so the process has left the temporary folder by the
    // time dir goes away.
    void TearDown() override { std::filesystem::current_path(oldCwd); }

    // Returns the full path, the form in which the album is expected to hold its entries.
    std::string PutSong(const std::string& name, uint32_t ms) {
        WriteFile(dir / name, SongOfMillis(ms));
        return dir / name;
    }
    std::vector<std::string> Paths() const {
        std::vector<std::string> out;
        for (const SongEntry& e : album.Entries())
            out.push_back(e.path);
        return out;
    }
};

TEST_F(PlayerAlbum, ReadsEntriesSkippingWhatCannotBePlayed) {
    const std::string a = PutSong("A.mid", 1000);
    const std::string b = PutSong("b.MID", 2000);
    const std::string c = PutSong("c.mid", 3000);
    std::filesystem::create_directory(dir / "sub");
    const std::string d = PutSong("sub/D.Mid", 4000);
    WriteFile(dir / "junk.mid", "not a song");
    // A path longer than the old 119-character buffers stays one entry.
    const std::string longDir = dir / std::string(130, 'x');
    std::filesystem::create_directory(longDir);
    const std::string longSong = longDir + "/Long.mid";
    WriteFile(longSong, SongOfMillis(500));

    const std::string text = a + "\r\n" +      // absolute
                             "b\r\n" +         // relative, found with ".MID"
                             "\r\n\n" +        // blank lines are skipped quietly
                             "c\n" +           // found with ".mid", LF only
                             "missing\r\n" +   // reported and skipped
                             "junk.mid\r\n" +  // reported and skipped
                             "slow.mid\r\n" +  // its timebase reported, and skipped
                             "sub/D.Mid\r\n" + // relative to the current folder, case kept
                             longSong;         // last line without a line end
    WriteFile(dir / "slow.mid", Song(0, 100, {NoteOn(0) + EndOfTrack(100)}));
    WriteFile(dir / "x.abm", text);
    album.Load(dir / "x.abm", true, prompts);

    // Entries keep the order of the file and hold full paths, even where the album gave a relative
    // name or left out the extension.
    EXPECT_EQ(Paths(), (std::vector<std::string>{a, b, c, d, longSong}));
    EXPECT_EQ(album.Entries()[1].ms, 2000u);
    // Messages follow the order of the bad lines. junk.mid causes two, one about its header and
    // one naming the file, while slow.mid causes only the timebase message.
    EXPECT_EQ(prompts.messages,
              (std::vector<std::string>{
                  "Cannot find song file: missing.MID",
                  "Missing MIDI file header.  Please load the song into Quaverbox and save it "
                  "again.",
                  "File " + (dir / "junk.mid") + " is not a valid MIDI file.",
                  // A valid MIDI file all the same: no second box calls it invalid.
                  "Sorry but Timebase of 100 cannot be played.\nPlease adjust the song before "
                  "playing."}));
    EXPECT_EQ(album.Path(), dir / "x.abm");
    // Lines skipped during loading do not count as an edit.
    EXPECT_FALSE(album.Changed());
    EXPECT_EQ(album.Title(), "Quaverbox Player - x.abm");
}

TEST_F(PlayerAlbum, RelativeNamesAreAlsoLookedForBesideTheAlbum) {
    // both.mid exists in both folders, so the path that is picked shows which one is searched
    // first; only.mid exists just beside the album.
    std::filesystem::create_directory(dir / "albums");
    std::filesystem::create_directory(dir / "elsewhere");
    const std::string only = PutSong("albums/only.mid", 1000);
    PutSong("albums/both.mid", 2000);
    const std::string both = PutSong("elsewhere/both.mid", 3000);
    WriteFile(dir / "albums/x.abm", "only\r\nboth.mid\r\ngone.mid\r\n");
    std::filesystem::current_path(dir / "elsewhere");
    album.Load(dir / "albums/x.abm", true, prompts);
    // The current folder comes first; a name found in neither is reported as before.
    EXPECT_EQ(Paths(), (std::vector<std::string>{only, both}));
    // The reported name has .MID added even though the entry already had an extension.
    EXPECT_EQ(prompts.messages, std::vector<std::string>{"Cannot find song file: gone.mid.MID"});
}

// The song's name must not become the album's: the title stays (Untitled), whereas an album that
// cannot be read keeps its path.
TEST_F(PlayerAlbum, AMidiFileOpenedAsAnAlbumLeavesItUntitled) {
    const std::string song = PutSong("song.mid", 1000);
    album.Load(song, true, prompts);
    EXPECT_EQ(prompts.messages,
              std::vector<std::string>{"File " + song + " is a MIDI file, not an Album!"});
    EXPECT_EQ(album.Size(), 0u);
    EXPECT_EQ(album.Title(), "Quaverbox Player - (Untitled)");
}

TEST_F(PlayerAlbum, AnAlbumThatCannotBeReadKeepsItsNameWhenReplacing) {
    // One path does not exist and the other is a folder; both count as an album that cannot be
    // found.
    for (const std::string& path : {dir / "none.abm", dir.Path()}) {
        // The recorder is shared by both rounds, so the first message must go before the second is
        // compared.
        prompts.messages.clear();
        album.Load(path, true, prompts);
        EXPECT_EQ(prompts.messages, std::vector<std::string>{"Cannot find Album File: " + path});
        EXPECT_EQ(album.Size(), 0u);
        EXPECT_EQ(album.Path(), path);
    }
}

TEST_F(PlayerAlbum, SavesPathsAsHeldWithCrLfAndReadsThemBack) {
    const std::string a = PutSong("Mixed Case.mid", 1000);
    const std::string b = PutSong("second.mid", 1000);
    ASSERT_TRUE(album.AddDropped(a, prompts));
    ASSERT_TRUE(album.AddDropped(b, prompts));
    EXPECT_TRUE(album.Changed());

    ASSERT_TRUE(album.Save(dir / "out.abm", prompts));
    // Every line ends in CR LF, the last one included.
    EXPECT_EQ(ReadAll(dir / "out.abm"), a + "\r\n" + b + "\r\n");
    EXPECT_FALSE(album.Changed());
    EXPECT_EQ(album.Path(), dir / "out.abm");

    // A fresh album shows that the saved text alone is enough to restore the entries.
    Album again;
    again.Load(dir / "out.abm", true, prompts);
    EXPECT_EQ(again.Entries().size(), 2u);
    EXPECT_EQ(again.Entries()[0].path, a);
    EXPECT_TRUE(prompts.messages.empty());
    // Nothing but the album itself was written.
    size_t files = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir.Path()))
        ++files;
    // Two songs and the album make 3; a leftover temporary file would make 4.
    EXPECT_EQ(files, 3u);
}

TEST_F(PlayerAlbum, AFailedSaveKeepsTheFlagAndTheName) {
    ASSERT_TRUE(album.AddDropped(PutSong("a.mid", 1000), prompts));
    // The parent folders do not exist, so the file cannot be created.
    const std::string target = dir / "no/such/dir/x.abm";
    EXPECT_FALSE(album.Save(target, prompts));
    EXPECT_EQ(prompts.messages, std::vector<std::string>{"Cannot save Album File: " + target});
    // The flag must stay set, or the unsaved songs would pass for saved, and the album must not
    // take the name of a file that was never written.
    EXPECT_TRUE(album.Changed());
    EXPECT_EQ(album.Path(), "");
    // A folder in the way of the album: the save fails and the folder stays.
    std::filesystem::create_directory(dir / "taken.abm");
    EXPECT_FALSE(album.Save(dir / "taken.abm", prompts));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "taken.abm"));
}

TEST_F(PlayerAlbum, DeletingMovesTheSelection) {
    const std::string s = PutSong("s.mid", 1000);
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(album.AddDropped(s, prompts));
    // The result is the index to select next. Deleting the last of five entries selects the new
    // last one, 3; deleting index 1 keeps 1, now the entry that moved up.
    EXPECT_EQ(album.DeleteAt(4), 3);
    EXPECT_EQ(album.DeleteAt(1), 1);
    // An index past the end deletes nothing and gives -1, so three entries remain.
    EXPECT_EQ(album.DeleteAt(9), -1);
    EXPECT_EQ(album.Size(), 3u);
    album.DeleteAt(0);
    album.DeleteAt(0);
    // Removing the only entry left gives -1 too, as there is nothing to select.
    EXPECT_EQ(album.DeleteAt(0), -1);
    EXPECT_EQ(album.Size(), 0u);
}

// Delays count only between songs, so three songs have two and an empty album has none. All three
// songs reuse one file name, so the total is right only if each length was kept when its song was
// added.
TEST_F(PlayerAlbum, TotalTimeRoundsEachSongAndAddsTheDelays) {
    EXPECT_EQ(album.TotalTimeText(30), "Total Time: 0:00 ");
    for (uint32_t ms : {61400u, 59500u, 1600u})
        ASSERT_TRUE(album.AddDropped(PutSong("t.mid", ms), prompts));
    // 61 + 60 + 2 seconds, and two delays of 2 seconds.
    EXPECT_EQ(album.TotalTimeText(2), "Total Time: 2:07 ");
    // 123 seconds of music and two delays of 1800 make 3723 seconds, enough for the hours to
    // appear.
    EXPECT_EQ(album.TotalTimeText(1800), "Total Time: 1:02:03 ");
}

// The shipped fixture album, relative entries and all; each song's tempo map worked out by hand
// from make_songs.py.
TEST_F(PlayerAlbum, FixtureSongsMeasureTheirTempoMaps) {
    // The album lists its songs by relative name, so its own folder must be the current one.
    std::filesystem::current_path(QVBX_PLAYER_FIXTURES);
    album.Load("demo.abm", true, prompts);
    EXPECT_TRUE(prompts.messages.empty());
    ASSERT_EQ(album.Size(), 3u);
    // waltz, 96 per quarter: 1152 ticks at 500000 us, 288 at 600000, 287 at 750000
    //   = 6000 + 1800 + 2242 (2242.19)
    // march, 480 per quarter: 3840 ticks at 461538 us, 3839 at 400000 = 3692 (3692.30) + 3199
    // chorale, 120 per quarter: 1440 ticks at 857142 us, 240 at 1500000 = 10285 (10285.70) + 3000
    EXPECT_EQ(album.Entries()[0].ms, 10042u);
    EXPECT_EQ(album.Entries()[1].ms, 6891u);
    // The fraction of 13285.70 is dropped; rounding would give 13286.
    EXPECT_EQ(album.Entries()[2].ms, 13285u);
    EXPECT_EQ(FileNameOf(album.Entries()[2].path), "chorale.mid");
    // Rounded to seconds the songs last 10, 7 and 13, and two delays of 3 bring 30 to 36.
    EXPECT_EQ(album.TotalTimeText(3), "Total Time: 0:36 ");
}

TEST(PlayerAlbumText, EntryTimesRoundToSeconds) {
    // Half a second rounds up: 3599500 ms becomes 3600 seconds and gains an hours field, while 100
    // ms less stays at 59:59.
    EXPECT_EQ(EntryTimeText(3599500), "1:00:00 ");
    EXPECT_EQ(EntryTimeText(3599400), "59:59 ");
    EXPECT_EQ(EntryTimeText(61400), "1:01 ");
    // The largest value must not wrap while rounding: adding 500 in 32 bits would leave 499 and
    // show no time at all. The right answer is 4294967 seconds.
    EXPECT_EQ(EntryTimeText(0xFFFFFFFF), "1193:02:47 ");
}

TEST(PlayerAlbumText, SplitsLinesAndStopsAtAMidiHeader) {
    AlbumText t = ParseAlbumText("a\r\nb\n\nMThd\x00\x00\x00\x06\r\nc\r\n");
    // The parser keeps the blank line as an empty string, though loading an album skips such
    // lines. What follows the MThd header is not taken as entries.
    EXPECT_EQ(t.lines, (std::vector<std::string>{"a", "b", ""}));
    EXPECT_TRUE(t.isMidi);
    t = ParseAlbumText(std::string(300, 'y') + "\r\nz");
    // A line of 300 characters comes back whole, neither cut nor split.
    EXPECT_EQ(t.lines, (std::vector<std::string>{std::string(300, 'y'), "z"}));
    EXPECT_FALSE(t.isMidi);
}

} // namespace
