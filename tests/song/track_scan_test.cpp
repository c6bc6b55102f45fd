/*
 * Checks what the scans leave in a track's row: channel, patch, note range, polyphony, port, event
 * count, end time and names. One scan reads a row's packed bytes, which SetPacked starts; the
 * other reads expanded records, built here with SwitchTrack and AddRecord. Later tests join the
 * two: a commit must leave the same row that a scan of its bytes would, and a load takes its
 * results from both.
 */
#include "song_test_support.h"

#include "song/track_scan.h"

#include <cstdio>
#include <string>

using namespace song;
using namespace songtest;

namespace {

using SongScanTest = SongTest;

TEST_F(SongScanTest, PackedSummary) {
    // For channel and patch, 255 means none seen and 254 more than one. Without notes, low stays
    // at 127 and high at 0, so low above high marks a track with no notes.
    struct Case {
        const char* name;
        Bytes body;
        uint8_t channel, patch, low, high, polyphony, port;
        // A note counts once, at its start, and the end is the time of the last event. With three
        // overlapping notes the deltas 10 + 10 + 10 give 30, and polyphony is 3 because 60, 64 and
        // 67 close at tick 10, before 72 starts at 20.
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
        // One row serves for every case, so the scan has to reset what the case before left: port
        // 3 must be 0 again for the two-channel track.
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
    // Each pass adds key, velocity and the delta time of the next event, under one running status.
    // Keys start over after 127, so 300 notes sound 0 to 127 twice and 0 to 43 a third time.
    for (int i = 0; i < n; ++i)
        body.insert(body.end(), {uint8_t(i % 128), 1, 0x00});
    body.back() = 0x0A; // the delta time before the first note ends
    for (int i = 0; i < n; ++i)
        body.insert(body.end(), {uint8_t(i % 128), 0, 0x00});
    // The last delta time is already in body, so kEnd, which brings its own, would not fit here.
    return Cat({body, {0xFF, 0x2F, 0x00}});
}

TEST_F(SongScanTest, PolyphonyPastAByteSaturates) {
    // In the last pair, a byte that wrapped would give 300 - 256 = 44 instead of 255.
    const std::pair<int, int> cases[] = {
        {127, 127}, {128, 128}, {200, 200}, {255, 255}, {300, 255}};
    for (auto [notes, polyphony] : cases) {
        SCOPED_TRACE(notes);
        SetPacked(1, Chord(notes));
        EXPECT_EQ(Song()[1].maxPolyphony, polyphony);
    }
}

TEST_F(SongScanTest, BadRunningStatusIsReportedAndStopsTheScan) {
    // The scan stops at F4 and does not reach key 70, which would have raised highNote from 60.
    SetPacked(2, {0x00, 0x90, 60, 1, 0x00, 0xF4, 0x00, 0x90, 70, 1});
    EXPECT_EQ(ui.messages, std::vector<std::string>{"Bad Running Status: F4, Track 2"});
    EXPECT_EQ(Song()[2].highNote, 60);
}

TEST_F(SongScanTest, KeyAndGeneralMidiComeFromTrackZeroWhileLoading) {
    Song().songKey = -1;
    Song().generalMidi = 2;
    SetPacked(1, Cat({Meta(0, 0x7F, {0, 0, 0x41}), kEnd}));
    EXPECT_EQ(Song().generalMidi, 2) << "only track 0 carries the marker";
    // Two key signatures in one track: 02 01 is taken as key 9, minor 1, and FD 00 behind it comes
    // too late.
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
    // At the 120 ticks per beat of a new song, 3932040 is exactly beat 32767 and stays; 3932160
    // below is beat 32768 and goes.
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
    // kOpenNote is 0xFFFF in the duration field, and the scan adds it like a real duration: 20 +
    // 65535 = 65555, later than the last record at 30.
    AddRecord(MakeRecord(20, 0x91, 70, 90, kOpenNote));
    AddRecord(MakeRecord(30, 0xC1, 5, 3)); // same program, other bank
    ScanExpandedTrack(0);
    const TrackEntry& t = Song()[0];
    EXPECT_EQ(t.channel, 1);
    // Program and bank are compared together: 5 in bank 2 and 5 in bank 3 differ, hence 254, while
    // bank keeps the first one, 2.
    EXPECT_EQ(t.patch, 254);
    EXPECT_EQ(t.bank, 2);
    EXPECT_EQ(t.lowNote, 40);
    EXPECT_EQ(t.highNote, 70);
    EXPECT_EQ(t.endTime, 20 + 0xFFFF);
    EXPECT_EQ(t.eventCount, 4);
    EXPECT_EQ(ui.messages, std::vector<std::string>{"There are one or more stuck notes."});
}

// What a scan stores in a row, as one line.
std::string Counts(const TrackEntry& t) {
    char line[200];
    std::snprintf(line, sizeof line, "events %d end %d ch %u patch %u bank %u notes %u-%u poly %u "
                  "port %u name [%s] instrument [%s]",
                  t.eventCount, t.endTime, t.channel, t.patch, t.bank, t.lowNote, t.highNote,
                  t.maxPolyphony, t.port, t.name, t.instrument);
    return line;
}

// A commit counts the track from what it writes; the row must read as a scan of the bytes
// written would leave it, also for records a scan reads differently from the packer (where
// the commit has to scan).
TEST_F(SongScanTest, ACommitCountsAsAScanOfTheBytesWritten) {
    // Keys 60 and 64 sound from 0 to 10, 67 from 10 to 30, and 72 starts and ends at 30. The two
    // names become no records, so the list below starts with the tempo.
    const Bytes body = Cat({Meta(0, 0x03, Text("Lead")), Meta(0, 0x04, Text("Horn")),
                            Meta(0, 0x51, {7, 0xA1, 0x20}), Meta(0, 0x58, {3, 2, 24, 8}),
                            Meta(0, 0x01, Text("one")), {0x00, 0xF0, 0x02, 0x43, 0xF7},
                            {0x00, 0xC2, 5, 0x00, 0xB2, 7, 100, 0x00, 0x92, 60, 90, 0x00, 64, 90,
                             0x0A, 60, 0, 0x00, 67, 80, 0x00, 64, 0, 0x00, 0xC2, 6, 0x14, 0x92, 67, 0,
                             0x00, 0x93, 72, 70, 0x00, 72, 0},
                            kEnd});
    // Records in load order: tempo 0, time signature 1, text 2, System Exclusive 3, program 4,
    // controller 5, notes 6 (60) 7 (64) 8 (67), program 9, note 10 (72, no length).
    struct Case {
        const char* name;
        void (*edit)(EventRecord* r);
        // The test writes this straight into the row before the commit. Its long case has 28
        // characters against the 24 a scan takes.
        const char* instrument;
    } cases[] = {
        {"as loaded", [](EventRecord*) {}, "Horn"},
        {"a note of velocity 0, and a note of no length", [](EventRecord* r) {
             // A scan reads velocity 0 as the end of a note, and the packer ends a note of no
             // length one tick later, here at 11 instead of 10, so both records read back
             // differently from how they stand.
             r[7].data2 = 0;
             r[8].value = 0;
         }, "Horn"},
        {"notes ending together", [](EventRecord* r) {
             // Keys 60 and 64 now end at 30 and 67 at 10 + 20 = 30, the tick where 72 starts.
             r[6].value = 30;
             r[7].value = 30;
             r[8].value = 20;
         }, "Horn"},
        {"a note-off kept as a record", [](EventRecord* r) { r[5].status = 0x82; }, "Horn"},
        {"another channel", [](EventRecord* r) { r[5].status = 0xB5; }, "Horn"},
        {"an instrument longer than a scan takes", [](EventRecord*) {},
         "An instrument name of thirty"},
        {"a text of a kind that names the track", [](EventRecord* r) { r[2].data1 = 0x03; }, "Horn"},
        {"a text of a kind nobody counts", [](EventRecord* r) { r[2].data1 = 0x09; }, "Horn"},
        {"a text that sets the port", [](EventRecord* r) { r[2].data1 = 0x21; }, "Horn"},
        {"a System Exclusive status no message has", [](EventRecord* r) { r[3].data1 = 0xF8; },
         "Horn"},
        {"a data byte past 0x7F", [](EventRecord* r) { r[5].data2 = 0x90; }, "Horn"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Load(SongImage(120, {body})), 0);
        ASSERT_EQ(SwitchTrack(0), 0);
        ASSERT_EQ(Expanded().eventTotal, 11);
        EventRecord* r = LockNotes();
        ASSERT_TRUE(r);
        c.edit(r);
        UnlockNotes(true);
        std::snprintf(Song()[0].instrument, sizeof Song()[0].instrument, "%s", c.instrument);
        ASSERT_EQ(CommitTrack(false), 0);
        // Taken as a copy first, since the scan below overwrites the same row.
        const std::string committed = Counts(Song()[0]);
        ScanPackedTrack(0);
        EXPECT_EQ(committed, Counts(Song()[0]));
    }
}

// A load expands each track and scans its bytes in the same pass; the scan goes on where the
// records stop (a stray byte, a time past what a record holds), and a load whose commit fails
// keeps the counts of the expanded records.
TEST_F(SongScanTest, ALoadScansPastWhereTheRecordsStop) {
    // A data byte before any status: the records end there, the scan skips it.
    const Bytes stray = Cat({{0x00, 0x41, 0x00, 0x90, 60, 90, 0x0A, 60, 0},
                             Meta(0, 0x03, Text("After")), kEnd});
    ASSERT_EQ(Load(SongImage(120, {stray})), 0);
    EXPECT_STREQ(Song()[0].name, "After");
    // The note behind the stray byte became no record, while the name behind it was still read.
    EXPECT_EQ(Song()[0].eventCount, 0);

    // The controller falls at 10 + 16777215 = 16777225, later than a record can hold.
    const Bytes late = Cat({{0x00, 0x90, 60, 90, 0x0A, 60, 0}, Vlq(0xFFFFFF), {0xB0, 7, 1},
                            Meta(0, 0x03, Text("Late")), kEnd});
    ui.Clear();
    ASSERT_EQ(Load(SongImage(120, {late})), 0);
    EXPECT_STREQ(Song()[0].name, "Late");
    EXPECT_EQ(ui.messages,
              std::vector<std::string>{"Time overflow occured. Track will be truncated."});

    // Written out again (running status after each text), this passes the largest track. Notes
    // of no length (which the failed packing lengthened) must count as they were read.
    for (uint8_t length : {1, 0}) {
        SCOPED_TRACE(length);
        Bytes big = {0x00, 0xC0, 0x05, 0x00, 0x90, 0x3C, 0x40, length, 0x3C, 0x00};
        // The notes carry no status byte of their own. big comes to 10 + 3500 * 18 + 4 = 63014
        // bytes; written out again, a status after each of the 3500 texts makes it at least 66514.
        const Bytes unit =
            Cat({Meta(0, 0x01, Text("12345678")), {0x00, 0x3C, 0x40, length, 0x3C, 0x00}});
        for (int i = 0; i < 3500; ++i)
            big.insert(big.end(), unit.begin(), unit.end());
        big.insert(big.end(), kEnd.begin(), kEnd.end());
        ui.Clear();
        ASSERT_EQ(Load(SongImage(120, {big})), 0);
        ASSERT_EQ(ui.messages,
                  std::vector<std::string>{"Track 0 is too big for Quaverbox to handle."});
        const TrackEntry& t = Song()[0];
        EXPECT_EQ(t.eventCount, 7002) << "the expanded records: a program, 3 501 notes, 3 500 texts";
        EXPECT_EQ(t.bank, 0) << "the program's bank, as the expanded scan counts it";
        // Just the note lengths move time on, so lengths of 1 add up to 3501 and lengths of 0 to
        // 0; a last note left lengthened would end at 1.
        EXPECT_EQ(t.endTime, 3501 * length);
        EXPECT_EQ(t.lowNote, 0x3C);
        EXPECT_EQ(t.maxPolyphony, 1) << "from the scan of the bytes as read";
    }
}

} // namespace
