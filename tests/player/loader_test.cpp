/*
 * Writes small MIDI files to a temporary directory, loads them with LoadSong and checks the
 * result, the recorded prompts and the bytes held in global memory. A refused file has to leave
 * that byte count where it was. An accepted one leaves a block for each track, which the tests
 * lock to read and then unlock. The fixture's song owns those blocks until TearDown releases them.
 * PlayableDivision is tested directly, without a file.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "player/song_loader.h"
#include "recording_prompts.h"
#include "smf_builder.h"
#include "temp_dir.h"

using namespace player;
using namespace player_test;

namespace {

const std::string kUnknownChunk =
    "Unknown file chunk found.  Please use load the song into Quaverbox and save it again.";

std::string SimpleTrack() {
    // A note held for 96 ticks: Running reuses the note-on status, and its velocity of 0 ends the
    // note.
    return NoteOn(0) + Running(96, 60, 0) + EndOfTrack(0);
}

struct Refusal {
    const char* name;
    std::string bytes;
    std::string message;
};

class PlayerLoader : public ::testing::Test {
protected:
    TempDir dir;
    RecordingPrompts prompts;
    LoadedSong song;

    std::string Put(const std::string& bytes, const std::string& name = "song.mid") {
        // Without a name the same path is used again, so each refusal case replaces the file of
        // the one before.
        WriteFile(dir / name, bytes);
        return dir / name;
    }
    void TearDown() override { ReleaseSong(song); }
};

TEST_F(PlayerLoader, RefusesDamagedAndUnsupportedFilesWithoutKeepingBlocks) {
    const std::string track = Track(SimpleTrack());
    // The SMPTE case shows the division taken as a signed 16-bit number: 0xE728 is 59176, and
    // 59176 - 65536 = -6360.
    const std::vector<Refusal> cases = {
        {"not a MIDI file", "RIFF....",
         "Missing MIDI file header.  Please load the song into Quaverbox and save it again."},
        {"short header", Header(1, 1, 96, 4), "Track header is too short."},
        {"format 2", Header(2, 1, 96) + track, "Unsupported MIDI file format: 2"},
        {"division 100", Header(0, 1, 100) + track,
         "Sorry but Timebase of 100 cannot be played.\nPlease adjust the song before playing."},
        {"division 1000", Header(0, 1, 1000) + track,
         "Sorry but Timebase of 1000 cannot be played.\nPlease adjust the song before playing."},
        {"SMPTE division", Header(0, 1, 0xE728) + track,
         "Sorry but Timebase of -6360 cannot be played.\nPlease adjust the song before playing."},
        {"unknown chunk first", Header(1, 1, 96) + Chunk("XFIH", "abc") + track, kUnknownChunk},
        {"unknown chunk second", Header(1, 2, 96) + track + Chunk("XFIH", "abc"), kUnknownChunk},
        {"fewer chunks than declared", Header(1, 3, 96) + track + track, kUnknownChunk},
        {"length beyond the file", Header(0, 1, 96) + "MTrk" + Be32(0x7FFFFFF0) + SimpleTrack(),
         "Error reading track."},
        {"second track cut short", Header(1, 2, 96) + track + "MTrk" + Be32(100) + "\x00\x90",
         "Error reading track."},
    };
    size_t before = platform::GlobalBytesInUse();
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.name);
        prompts.messages.clear();
        EXPECT_FALSE(LoadSong(Put(c.bytes), song, prompts));
        EXPECT_EQ(prompts.messages, std::vector<std::string>{c.message});
        // One `song` serves all the cases with no release between them, so a refusal has to leave
        // it empty. The byte count below would also show a first track kept after a later chunk
        // was refused.
        EXPECT_EQ(song.trackCount, 0);
        EXPECT_EQ(platform::GlobalBytesInUse(), before);
    }
}

TEST_F(PlayerLoader, OpensOnlyRegularFiles) {
    const std::string fifo = dir / "fifo.mid";
    // Opening a FIFO for reading normally blocks until a writer appears, so a loader that did so
    // without checking the file type could hang here.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {dir / "missing.mid", dir.Path(), fifo}) {
        prompts.messages.clear();
        EXPECT_FALSE(LoadSong(path, song, prompts));
        EXPECT_EQ(prompts.messages, std::vector<std::string>{"Cannot open file: " + path});
    }
}

TEST_F(PlayerLoader, CopiesEachTrackChunkAsStored) {
    const std::string first = Tempo(0, 400000) + SimpleTrack();
    const std::string second =
        Program(0, 5) + SysEx(10, std::string("\x41\x10\xF7", 3)) + EndOfTrack(0);
    // A header of 10 bytes: the 4 extra bytes are skipped.
    const std::string bytes = Header(1, 2, 480, 10) + Track(first) + Track(second);
    ASSERT_TRUE(LoadSong(Put(bytes), song, prompts));
    EXPECT_TRUE(prompts.messages.empty());
    EXPECT_EQ(song.division, 480);
    ASSERT_EQ(song.trackCount, 2);
    for (int i = 0; i < 2; ++i) {
        const std::string& want = i == 0 ? first : second;
        const TrackBlock& t = song.tracks[size_t(i)];
        // Fatal on a mismatch, because the copy below reads t.length bytes from the block.
        ASSERT_EQ(t.length, want.size());
        const char* data = static_cast<const char*>(platform::GlobalLock(t.block));
        EXPECT_EQ(std::string(data, t.length), want);
        platform::GlobalUnlock(t.block);
    }
}

TEST_F(PlayerLoader, SixtyFiveTracksAskBeforeLoadingTheFirstSixtyFour) {
    std::vector<std::string> bodies;
    for (int i = 0; i < 65; ++i)
        bodies.push_back(Program(0, i) + EndOfTrack(0));
    const std::string path = Put(Song(1, 96, bodies));

    // Declining the question has to abandon the load and leave no block behind.
    prompts.okAnswer = false;
    size_t before = platform::GlobalBytesInUse();
    EXPECT_FALSE(LoadSong(path, song, prompts));
    EXPECT_EQ(platform::GlobalBytesInUse(), before);

    prompts.messages.clear();
    prompts.okAnswer = true;
    ASSERT_TRUE(LoadSong(path, song, prompts));
    EXPECT_EQ(prompts.messages,
              std::vector<std::string>{"Only the first 64 of 65 tracks will be loaded"});
    EXPECT_EQ(song.trackCount, 64);
    // Each track's program number is its index, so program 63 in the last slot shows that the
    // first 64 tracks were kept and the 65th dropped. The three bytes compared are the delta, the
    // status and the program.
    const char* last = static_cast<const char*>(platform::GlobalLock(song.tracks[63].block));
    EXPECT_EQ(std::string(last, 3), Program(0, 63));
    platform::GlobalUnlock(song.tracks[63].block);
}

TEST_F(PlayerLoader, ReportsOutOfMemoryAndReleasesEarlierTracks) {
    const std::string path = Put(Song(1, 96, {SimpleTrack(), SimpleTrack()}));
    // Both tracks are the same size, so the first block uses up the budget and the second
    // allocation fails. The final byte count then shows that the first block was given back.
    size_t before = platform::GlobalBytesInUse();
    // Room for the first track only.
    platform::GlobalSetBudget(before + SimpleTrack().size());
    bool loaded = LoadSong(path, song, prompts);
    // The budget is platform state that TearDown does not restore, so it is reset here to keep it
    // from reaching later tests.
    platform::GlobalSetBudget(0);
    EXPECT_FALSE(loaded);
    EXPECT_EQ(prompts.messages, std::vector<std::string>{"Out of memory."});
    EXPECT_EQ(platform::GlobalBytesInUse(), before);
}

TEST(PlayerLoaderDivision, AcceptsTheDivisionsTheLibraryCanPlay) {
    // These are all multiples of 24 from 48 to 768, but 24 itself and 960 are refused below, as is
    // 64, which lies inside the range. Streaming `d` names the value that failed.
    for (int d : {48, 72, 96, 120, 144, 168, 192, 240, 288, 336, 384, 480, 576, 672, 768})
        EXPECT_TRUE(PlayableDivision(d)) << d;
    for (int d : {0, -1, 24, 100, 200, 1000, 960, 64, 390, -96})
        EXPECT_FALSE(PlayableDivision(d)) << d;
}

} // namespace
