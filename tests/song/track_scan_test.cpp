#include "song_test_support.h"

#include "song/track_scan.h"

using namespace song;
using namespace songtest;

namespace {

using SongScanTest = SongTest;

TEST_F(SongScanTest, PackedSummary) {
    struct Case {
        const char* name;
        Bytes body;
        uint8_t channel, patch, low, high, polyphony, port;
        int32_t events, endTime;
    } cases[] = {
        {"end of track only", {0x00, 0xFF, 0x2F, 0x00}, 255, 255, 127, 0, 0, 0, 0, 0},
        {"texts and tempo count, names do not",
         Cat({Meta(0, 0x03, Text("Lead")), Meta(0, 0x01, Text("t")), Meta(0, 0x51, {7, 0xA1, 0x20}),
              Meta(10, 0x21, {2}), kEnd}),
         255, 255, 127, 0, 0, 0, 2, 10},
        {"port at time 0", Cat({Meta(0, 0x21, {3}), kEnd}), 255, 255, 127, 0, 0, 3, 0, 0},
        {"two channels",
         {0x00, 0x90, 60, 1, 0x00, 0x91, 62, 1, 0x05, 0x81, 62, 0, 0x00, 0x80, 60, 0},
         254,
         255,
         60,
         62,
         2,
         0,
         2,
         5},
        {"same program twice",
         {0x00, 0xC3, 5, 0x00, 5, 0x00, 0xFF, 0x2F, 0x00},
         3,
         5,
         127,
         0,
         0,
         0,
         2,
         0},
        {"two programs", {0x00, 0xC3, 5, 0x00, 6}, 3, 254, 127, 0, 0, 0, 2, 0},
        {"three overlapping notes then a fourth",
         {0x00, 0x90, 60, 1, 0x00, 64, 1, 0x00, 67, 1, 0x0A, 60,   0,    0x00, 64,
          0,    0x00, 67, 0, 0x0A, 72, 1, 0x0A, 72, 0, 0x00, 0xFF, 0x2F, 0x00},
         0,
         255,
         60,
         72,
         3,
         0,
         4,
         30},
        {"running status across meta and System Exclusive",
         Cat({{0x00, 0x92, 60, 1},
              Meta(0, 0x01, Text("x")),
              {0x00, 62, 1, 0x00, 0xF0, 0x01, 0xF7, 0x00, 64, 1}}),
         2, 255, 60, 64, 3, 0, 5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetPacked(1, c.body);
        const TrackEntry& t = Song()[1];
        EXPECT_EQ(t.channel, c.channel);
        EXPECT_EQ(t.patch, c.patch);
        EXPECT_EQ(t.lowNote, c.low);
        EXPECT_EQ(t.highNote, c.high);
        EXPECT_EQ(t.maxPolyphony, c.polyphony);
        EXPECT_EQ(t.port, c.port);
        EXPECT_EQ(t.eventCount, c.events);
        EXPECT_EQ(t.endTime, c.endTime);
    }
    SetPacked(1, Cat({Meta(0, 0x03, Text(std::string(40, 'n'))),
                      Meta(0, 0x04, Text(std::string(40, 'i'))), kEnd}));
    EXPECT_EQ(std::string(Song()[1].name), std::string(32, 'n'));
    EXPECT_EQ(std::string(Song()[1].instrument), std::string(24, 'i'));
}

// `n` notes that all sound at once, then end.
Bytes Chord(int n) {
    Bytes body = {0x00, 0x90};
    for (int i = 0; i < n; ++i)
        body.insert(body.end(), {uint8_t(i % 128), 1, 0x00});
    body.back() = 0x0A; // the delta time before the first note ends
    for (int i = 0; i < n; ++i)
        body.insert(body.end(), {uint8_t(i % 128), 0, 0x00});
    return Cat({body, {0xFF, 0x2F, 0x00}});
}

TEST_F(SongScanTest, PolyphonyPastAByteSaturates) {
    const std::pair<int, int> cases[] = {
        {127, 127}, {128, 128}, {200, 200}, {255, 255}, {300, 255}};
    for (auto [notes, polyphony] : cases) {
        SCOPED_TRACE(notes);
        SetPacked(1, Chord(notes));
        EXPECT_EQ(Song()[1].maxPolyphony, polyphony);
    }
}

TEST_F(SongScanTest, BadRunningStatusIsReportedAndStopsTheScan) {
    SetPacked(2, {0x00, 0x90, 60, 1, 0x00, 0xF4, 0x00, 0x90, 70, 1});
    EXPECT_EQ(ui.messages, std::vector<std::string>{"Bad Running Status: F4, Track 2"});
    EXPECT_EQ(Song()[2].highNote, 60);
}

TEST_F(SongScanTest, KeyAndGeneralMidiComeFromTrackZeroWhileLoading) {
    Song().songKey = -1;
    Song().generalMidi = 2;
    SetPacked(1, Cat({Meta(0, 0x7F, {0, 0, 0x41}), kEnd}));
    EXPECT_EQ(Song().generalMidi, 2) << "only track 0 carries the marker";
    SetPacked(0, Cat({Meta(0, 0x7F, {0, 0, 0x41}), Meta(0, 0x59, {0x02, 0x01}),
                      Meta(0, 0x59, {0xFD, 0x00}), kEnd}));
    EXPECT_EQ(Song().generalMidi, 1);
    EXPECT_EQ(Song().songKey, 9);
    EXPECT_EQ(Song().minorKey, 1);
    SetPacked(1, Cat({Meta(0, 0x59, {0x05, 0x00}), kEnd}));
    EXPECT_EQ(Song().songKey, 9) << "a key is taken only while none is known";
}

TEST_F(SongScanTest, ExpandedScanTruncatesPastBeat32767) {
    ASSERT_EQ(SwitchTrack(0), 0);
    AddRecord(MakeRecord(3932040, 0xB0, 1, 1));
    ScanExpandedTrack(0);
    EXPECT_EQ(Expanded().eventTotal, 1);
    EXPECT_TRUE(ui.messages.empty());
    AddRecord(MakeRecord(3932160, 0xB0, 2, 2));
    ScanExpandedTrack(0);
    EXPECT_EQ(Expanded().eventTotal, 1);
    EXPECT_EQ(ui.messages,
              std::vector<std::string>{"Time overflow occured. Track will be truncated."});
    EXPECT_EQ(Song()[0].eventCount, 1);
}

TEST_F(SongScanTest, ExpandedScanSummaryAndStuckNotes) {
    ASSERT_EQ(SwitchTrack(0), 0);
    AddRecord(MakeRecord(0, 0xC1, 5, 2));
    AddRecord(MakeRecord(10, 0x91, 40, 90, 50));
    AddRecord(MakeRecord(20, 0x91, 70, 90, kOpenNote));
    AddRecord(MakeRecord(30, 0xC1, 5, 3)); // same program, other bank
    ScanExpandedTrack(0);
    const TrackEntry& t = Song()[0];
    EXPECT_EQ(t.channel, 1);
    EXPECT_EQ(t.patch, 254);
    EXPECT_EQ(t.bank, 2);
    EXPECT_EQ(t.lowNote, 40);
    EXPECT_EQ(t.highNote, 70);
    EXPECT_EQ(t.endTime, 20 + 0xFFFF);
    EXPECT_EQ(t.eventCount, 4);
    EXPECT_EQ(ui.messages, std::vector<std::string>{"There are one or more stuck notes."});
}

} // namespace
