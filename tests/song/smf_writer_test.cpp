/*
 * Saves songs to a real file and compares its bytes with images built from the packed tracks. The
 * failure tests check that a save which cannot finish returns 1, leaves the previous file
 * unchanged and leaves no temporary file behind. They rely on POSIX calls for file modes and size
 * limits.
 */
#include "song_test_support.h"

#include "song/smf_reader.h"
#include "song/smf_writer.h"
#include "song/track_clipboard.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <cstdio>
#include <filesystem>

using namespace song;
using namespace songtest;

namespace {

class SmfWriterTest : public SongTest {
protected:
    // CTest runs each test in a process of its own, side by side: one file each.
    std::string path =
        ::testing::TempDir() + "song_writer_test." + std::to_string(::getpid()) + ".mid";
    // The song file and any temporary file of its saves.
    int FilesOfThisSave() const {
        // Matching by substring also counts a temporary file, provided its name contains the song
        // file's name.
        const std::string name = path.substr(path.rfind('/') + 1);
        int files = 0;
        for (const auto& e : std::filesystem::directory_iterator(::testing::TempDir()))
            if (e.path().filename().string().find(name) != std::string::npos)
                ++files;
        return files;
    }
    void TearDown() override {
        std::remove(path.c_str());
        SongTest::TearDown();
    }
};

TEST_F(SmfWriterTest, HeaderAndChunks) {
    struct Case {
        int tracks;
        // A single track is written as format 0; no tracks or several give format 1.
        uint16_t format;
    } cases[] = {{0, 1}, {1, 0}, {2, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tracks);
        NewSong();
        Song().timebase = 96;
        std::vector<Bytes> bodies;
        for (int i = 0; i < c.tracks; ++i) {
            SetPacked(i, NoteTrack(uint8_t(60 + i)));
            bodies.push_back(Packed(i));
        }
        Song().songModified = true;
        ASSERT_EQ(WriteSongFile(path), 0);
        EXPECT_EQ(ReadBytes(path), SongImage(96, bodies, c.format));
        EXPECT_FALSE(Song().songModified);
    }
}

TEST_F(SmfWriterTest, AClearedRowIsAnEmptyChunk) {
    SetPacked(0, NoteTrack());
    SetPacked(1, NoteTrack());
    Song().currentTrack = 1;
    ASSERT_EQ(ClearTrack(), 0);
    ASSERT_EQ(WriteSongFile(path), 0);
    // The cleared row still counts in the header, and its chunk has length 0 without even an
    // end-of-track event.
    EXPECT_EQ(ReadBytes(path), Cat({Header(1, 2, 120), Chunk(Packed(0)), Chunk({})}));
}

TEST_F(SmfWriterTest, LoadAndSaveGivesTheEditorsLayoutAndIsStable) {
    ASSERT_EQ(OpenSong(FixturePath("format1_three_tracks.mid")), 0);
    ASSERT_EQ(SaveSong(path), 0);
    const Bytes once = ReadBytes(path);
    // The first save may rearrange the fixture's bytes; after that, loading and saving must change
    // nothing.
    EXPECT_NE(once, ReadBytes(FixturePath("format1_three_tracks.mid")));
    ASSERT_EQ(OpenSong(path), 0);
    ASSERT_EQ(SaveSong(), 0);
    EXPECT_EQ(ReadBytes(path), once);
}

TEST_F(SmfWriterTest, AFailedSaveLeavesTheOldFile) {
    SetPacked(0, NoteTrack());
    ASSERT_EQ(WriteSongFile(path), 0);
    const Bytes old = ReadBytes(path);
    SetPacked(1, NoteTrack(70));

    // The disk fills up halfway through the new file (a file size limit stands in for it).
    struct rlimit saved;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default SIGXFSZ kills the process; when it is ignored, the write past the limit fails
    // with an error that the writer can report.
    void (*oldHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // The second track needs more than 10 extra bytes, its chunk header and body, so the write
    // starts but cannot finish. Lowering just the soft limit allows it to be raised again.
    small.rlim_cur = old.size() + 10;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is kept until the limit and handler are restored, so the checks and their output
    // run under normal conditions.
    int result = WriteSongFile(path);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(ReadBytes(path), old);
    const int files = FilesOfThisSave();
    EXPECT_EQ(files, 1) << "the partly written file is gone";

    // A save whose current track cannot be packed is not written at all.
    Song().songFileName = path;
    ASSERT_EQ(SwitchTrack(0), 0);
    AddRecord(MakeRecord(0, 0x30));
    EXPECT_EQ(SaveSong(), 1);
    EXPECT_EQ(ReadBytes(path), old);
    ui.fatals.clear();

    ui.Clear();
    // Drops the track that cannot be packed; otherwise the next save would fail for that reason
    // and not for the missing folder.
    DiscardExpanded();
    Song().songFileName = ::testing::TempDir() + "no/such/folder/x.mid";
    EXPECT_EQ(SaveSong(), 1);
    EXPECT_EQ(ui.messages, std::vector<std::string>{"Error saving song: " + Song().songFileName});
}

TEST_F(SmfWriterTest, SaveKeepsTheFileMode) {
    SetPacked(0, NoteTrack());
    ASSERT_EQ(WriteSongFile(path), 0);
    ::chmod(path.c_str(), 0640);
    ASSERT_EQ(WriteSongFile(path), 0);
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // 0640 differs from the 0644 a new file usually gets, so a replacement that did not take over
    // the old mode would show.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // No temporary file stays behind.
    const int files = FilesOfThisSave();
    EXPECT_EQ(files, 1);
}

} // namespace
