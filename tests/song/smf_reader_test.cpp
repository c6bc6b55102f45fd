/*
 * Loads MIDI files, mostly images built in memory, and checks the return code together with what
 * the user was asked or told and the rows of the shared Song(). Load and OpenSong replace the
 * song, while MergeSong, and ReadSongImage with a later first row, add to it. Answers are queued
 * in ui.answers before a load; a question with none queued counts as accepted. A partly loaded
 * song still returns 0, so the row and message checks are what tell it from a complete one.
 */
#include "song_test_support.h"

#include "song/smf_reader.h"
#include "song/smf_writer.h"

#include <cstdio>

using namespace song;
using namespace songtest;

namespace {

using SmfReaderTest = SongTest;

const char* kSearchHeader =
    "The file doesn't start with a valid MIDI File header.\nContinue to search for header?";

TEST_F(SmfReaderTest, QuestionsAnsweredBothWays) {
    const Bytes good = SongImage(120, {NoteTrack()});
    const Bytes twoTracks = SongImage(120, {NoteTrack(), NoteTrack()}, 2);
    struct Case {
        const char* name;
        // With a stray M the image starts "MMThd": a search that dropped the second M after the
        // first failed to match would miss the header.
        Bytes image;
        std::string question;
        // Rows expected once the user accepts. The last of them is checked for its note, so the
        // 65-track image must really fill row 63.
        int tracksOnOk;
    } cases[] = {
        {"12 bytes of junk", Cat({Bytes(12, 'j'), good}), kSearchHeader, 1},
        {"a stray M before the header", Cat({{'M'}, good}), kSearchHeader, 1},
        {"format 2", twoTracks,
         "Unsupported MIDI file format: 2\nIt may be possible to load the file, however "
         "manual\nediting will probably be needed.  Continue?",
         2},
        {"65 tracks", SongImage(120, std::vector<Bytes>(65, NoteTrack())),
         "Only the first 64 of 65 tracks will be loaded", 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui.Clear();
        ui.answers = {false};
        EXPECT_EQ(Load(c.image), 1);
        EXPECT_EQ(ui.questions, std::vector<std::string>{c.question});
        EXPECT_EQ(Song().usedTracks, 0);
        ui.Clear();
        ui.answers = {true};
        EXPECT_EQ(Load(c.image), 0);
        EXPECT_EQ(ui.questions, std::vector<std::string>{c.question});
        EXPECT_EQ(Song().usedTracks, c.tracksOnOk);
        EXPECT_EQ(Song()[c.tracksOnOk - 1].highNote, 60);
    }
}

// Declining here differs from declining the search for the file header: the load returns 0 and
// keeps the track already read. The question counts tracks from 0, so the gap before the second
// chunk is "track 1".
TEST_F(SmfReaderTest, MissingTrackHeaderIsSearchedAfterAsking) {
    const Bytes image =
        Cat({Header(1, 2, 120), Chunk(NoteTrack(60)), Text("junk"), Chunk(NoteTrack(70))});
    ui.answers = {false};
    EXPECT_EQ(Load(image), 0);
    EXPECT_EQ(ui.questions,
              std::vector<std::string>{
                  "Couldn't find track header for track 1.\nContinue to search for header?"});
    EXPECT_EQ(Song().usedTracks, 1);
    ui.Clear();
    EXPECT_EQ(Load(image), 0);
    EXPECT_EQ(Song().usedTracks, 2);
    EXPECT_EQ(Song()[1].highNote, 70);
}

TEST_F(SmfReaderTest, RefusedFilesSayWhyAndLeaveTheSong) {
    struct Case {
        const char* name;
        Bytes image;
        std::string message;
    } cases[] = {
        {"no header anywhere", Text("no midi here"), "MIDI File Header could not be found."},
        {"header length 4", Cat({{'M', 'T', 'h', 'd'}, U32(4), U16(0), U16(1)}),
         "Track header is too short"},
        {"division 0", SongImage(0, {NoteTrack()}),
         "The MIDI file's division is 0 ticks per quarter note; it cannot be loaded."},
        {"time-code division", SongImage(0xE728, {NoteTrack()}),
         "The MIDI file uses time-code timing (division 0xE728), which Quaverbox cannot load."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui.Clear();
        // A marker value: a refused file must not get as far as storing its own timebase.
        Song().timebase = 96;
        EXPECT_EQ(ReadSongImage(c.image.data(), c.image.size(), 0), 1);
        EXPECT_EQ(ui.messages, std::vector<std::string>{c.message});
        EXPECT_EQ(Song().timebase, 96);
        EXPECT_EQ(Song().usedTracks, 0);
    }
    // A file that ends anywhere inside the header.
    const Bytes header = Cat({Header(1, 1, 120), {0xAB, 0xCD}});
    Bytes longHeader = header;
    // Offset 7 is the low byte of the header's big-endian length, so 8 claims two bytes beyond the
    // usual six and the whole header takes 16. The cuts run from 0 to 15; at 14 and 15 all three
    // numbers are present, yet the file must still be refused.
    longHeader[7] = 8;
    for (size_t cut = 0; cut < longHeader.size(); ++cut) {
        ui.Clear();
        Bytes image(longHeader.begin(), longHeader.begin() + long(cut));
        EXPECT_EQ(Load(image), 1) << cut;
        EXPECT_EQ(ui.messages, std::vector<std::string>{"The MIDI file ends inside its header."})
            << cut;
    }
}

// Two extra bytes stand between the header numbers and the first track. If the stated length were
// not used to skip them, no track header would be found in place and a question would follow,
// hence the check for none.
TEST_F(SmfReaderTest, LongerHeaderIsSkipped) {
    Bytes image = SongImage(120, {NoteTrack(64)});
    image[7] = 8;
    image.insert(image.begin() + 14, {0xAB, 0xCD});
    EXPECT_EQ(Load(image), 0);
    EXPECT_TRUE(ui.questions.empty());
    EXPECT_EQ(Song()[0].highNote, 64);
}

// Each image has two good tracks and a damaged third, row 2. In the 70000 case the body is also
// far shorter than stated, so the size limit has to be checked before the data is read for this
// message to appear.
TEST_F(SmfReaderTest, DamagedTrackKeepsTheTracksBeforeIt) {
    const Bytes first = Chunk(NoteTrack(60));
    struct Case {
        const char* name;
        Bytes image;
        std::string message;
    } cases[] = {
        {"truncated last track",
         Cat({Header(1, 3, 120), first, first, Bytes{'M', 'T', 'r', 'k'}, U32(500), NoteTrack()}),
         "Error reading track 2"},
        {"track of 70 000 bytes",
         Cat({Header(1, 3, 120), first, first, Bytes{'M', 'T', 'r', 'k'}, U32(70000), NoteTrack()}),
         "Track 2 is too big to load.\nLength required is 70000"},
        {"file ends inside a track length",
         Cat({Header(1, 3, 120), first, first, Bytes{'M', 'T', 'r', 'k', 0}}),
         "Error reading track 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui.Clear();
        EXPECT_EQ(Load(c.image), 0);
        EXPECT_EQ(ui.messages, std::vector<std::string>{c.message});
        EXPECT_EQ(Song().usedTracks, 2);
        EXPECT_NE(Song()[1].packed, 0u);
        EXPECT_EQ(Song()[2].packed, 0u);
    }
    ui.Clear();
    // The data ends exactly between two chunks, so the missing tracks pass without a message,
    // unlike a file cut inside a chunk.
    EXPECT_EQ(Load(Cat({Header(1, 3, 120), first})), 0) << "fewer tracks than the header says";
    EXPECT_EQ(Song().usedTracks, 1);
    EXPECT_TRUE(ui.messages.empty());
}

TEST_F(SmfReaderTest, LoadTakesTheSongValuesFromTrackZero) {
    // Meta event 0x59 holds the number of sharps as a signed byte, then 1 for minor. songKey is
    // that number plus 7: 2 gives 9, no key gives 7, and the 0xFE (-2) of the second track would
    // give 5 if it counted.
    const Bytes t0 = Cat({Meta(0, 0x7F, {0, 0, 0x41}), Meta(0, 0x59, {0x02, 0x01}), kEnd});
    const Bytes t1 = Cat({Meta(0, 0x59, {0xFE, 0x00}), NoteTrack()});
    Song().songModified = true;
    ASSERT_EQ(Load(SongImage(96, {t0, t1})), 0);
    EXPECT_EQ(Song().timebase, 96);
    EXPECT_EQ(Song().songKey, 9);
    EXPECT_EQ(Song().minorKey, 1);
    EXPECT_STREQ(kKeyNames[9], "D Major/B Minor (2#)");
    EXPECT_EQ(Song().generalMidi, 1);
    EXPECT_FALSE(Song().songModified);
    EXPECT_EQ(Song().currentTrack, 1) << "the last track read is current";

    ASSERT_EQ(Load(SongImage(96, {NoteTrack(), t1})), 0);
    EXPECT_EQ(Song().songKey, 7) << "a key in a later track does not count";
    EXPECT_EQ(Song().generalMidi, 0);
}

TEST_F(SmfReaderTest, MergeAppendsAndRescales) {
    std::string path = ::testing::TempDir() + "song_merge_480.mid";
    // Ticks shrink by four, from 480 to the song's 120. Note 60 lasts 480, which becomes 120. Note
    // 61 starts at 481, which becomes 120, and lasts 2, which is held at 1. The controller at 1443
    // lands on 360. A release is folded into its note's record, so five events make three records.
    const Bytes merged = Cat({{0x00, 0x90, 60, 100},
                              Vlq(480),
                              {60, 0},
                              Vlq(1),
                              {0x90, 61, 100},
                              Vlq(2),
                              {61, 0},
                              Vlq(960),
                              {0xB0, 7, 100},
                              kEnd});
    {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        Bytes image = SongImage(480, {merged});
        std::fwrite(image.data(), 1, image.size(), f);
        std::fclose(f);
    }
    SetPacked(0, NoteTrack());
    Song().songModified = false;
    ASSERT_EQ(MergeSong(path), 0);
    EXPECT_EQ(Song().usedTracks, 2);
    EXPECT_EQ(Song().timebase, 120);
    EXPECT_TRUE(Song()[0].packed);
    EXPECT_TRUE(Song().songModified);
    ASSERT_EQ(SwitchTrack(1), 0);
    auto r = Records();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].Time(), 0u);
    EXPECT_EQ(r[0].value, 120);
    EXPECT_EQ(r[1].Time(), 120u);
    EXPECT_EQ(r[1].value, 1) << "a duration never becomes 0";
    EXPECT_EQ(r[2].Time(), 360u);

    // 60 tracks and a file of 10: the first 4 are appended after the question.
    NewSong();
    for (int i = 0; i < 60; ++i)
        SetPacked(i, NoteTrack());
    {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        Bytes image = SongImage(120, std::vector<Bytes>(10, NoteTrack(70)));
        std::fwrite(image.data(), 1, image.size(), f);
        std::fclose(f);
    }
    ui.Clear();
    ASSERT_EQ(MergeSong(path), 0);
    EXPECT_EQ(ui.questions,
              std::vector<std::string>{"Only the first 64 of 70 tracks will be loaded"});
    EXPECT_EQ(Song().usedTracks, 64);
    // Note 70 marks the file's tracks, so row 63 shows that they follow the 60 already there.
    EXPECT_EQ(Song()[63].highNote, 70);
    std::remove(path.c_str());

    ui.Clear();
    EXPECT_EQ(MergeSong(path), 1);
    EXPECT_EQ(ui.messages, std::vector<std::string>{"Cannot open file: " + path});
    EXPECT_EQ(Song().usedTracks, 64);
}

// The limit applies after scaling: 2400000 fits in 24 bits, but times 8 it is 19200000, past
// 16777215. The load still returns 0 and keeps the event at time 0.
TEST_F(SmfReaderTest, RescaleUpTruncatesWhatNoLongerFits) {
    // Division 120 into timebase 960: beat 20 000 would pass 24 bits.
    const Bytes t = Cat({{0x00, 0xB0, 1, 1}, Vlq(2400000), {0xB0, 2, 2}, kEnd});
    SetPacked(0, NoteTrack());
    Song().timebase = 960;
    const Bytes image = SongImage(120, {t});
    ASSERT_EQ(ReadSongImage(image.data(), image.size(), 1), 0);
    EXPECT_EQ(ui.messages,
              std::vector<std::string>{"Time overflow occured. Track will be truncated."});
    EXPECT_EQ(Song()[1].eventCount, 1);
}

// 0x1000000 is the first time that needs a 25th bit, though still a valid four-byte delta. The
// song takes its timebase of 960 from the file, so no scaling is involved.
TEST_F(SmfReaderTest, EventsPast24BitsAreTruncatedWithTheMessage) {
    const Bytes t = Cat({{0x00, 0xB0, 1, 1}, Vlq(0x1000000), {0xB0, 2, 2}, kEnd});
    ASSERT_EQ(Load(SongImage(960, {t})), 0);
    EXPECT_EQ(ui.messages,
              std::vector<std::string>{"Time overflow occured. Track will be truncated."});
    EXPECT_EQ(Song()[0].eventCount, 1);
    EXPECT_EQ(Song()[0].endTime, 0);
}

// Unlike a failed merge, which keeps the rows, a failed open drops the song that was there. The
// next open must work from that empty state.
TEST_F(SmfReaderTest, OpenThatFailsLeavesAnEmptyUntitledSong) {
    SetPacked(0, NoteTrack());
    EXPECT_EQ(OpenSong(FixturePath("refused_division0.mid")), 1);
    EXPECT_EQ(Song().usedTracks, 0);
    EXPECT_TRUE(Song().songFileName.empty());
    EXPECT_EQ(OpenSong(FixturePath("format1_three_tracks.mid")), 0);
    EXPECT_EQ(Song().usedTracks, 3);
    EXPECT_EQ(Song().songFileName, FixturePath("format1_three_tracks.mid"));
    EXPECT_STREQ(Song()[1].name, "Piano");
    EXPECT_STREQ(Song()[1].instrument, "Grand");
    EXPECT_EQ(Song()[1].port, 1);
    EXPECT_EQ(Song()[2].channel, 9);
}

} // namespace
