/*
 * Follows a track between its two forms: packed bytes as a MIDI file has them, and expanded
 * records with a time, a status, two data bytes and a value. SwitchTrack expands a row, tests add,
 * remove or retime records, and CommitTrack packs them back into the row. Bytes after that cycle
 * are in the editor's own layout, so they can differ from those read. The tests of limits and
 * failures check that a refused step leaves the row, the records or the flags as they were.
 */
#include "song_test_support.h"

#include "song/smf_reader.h"
#include "song/track_scan.h"

using namespace song;
using namespace songtest;

namespace {

// Port 0, as a commit writes it ahead of the events of row 1; row 0 gets a key signature in front
// of it as well.
const Bytes kPortMeta = {0x00, 0xFF, 0x21, 0x01, 0x00};

class SongStorageTest : public SongTest {
protected:
    // Row 1 (no name, port 0): the track's bytes through the editor's full cycle.
    Bytes Cycle(const Bytes& body) {
        NewSong();
        SetPacked(0, NoteTrack());
        SetPacked(1, body);
        EXPECT_EQ(SwitchTrack(1), 0);
        // Nothing was edited, so the flag is raised by hand to have the commit pack the records.
        Expanded().expandedModified = true;
        EXPECT_EQ(CommitTrack(false), 0);
        return Packed(1);
    }
};

TEST(SongMulDiv32, ProductIn64BitsQuotientTruncated) {
    // 60000000 * 100 is 6000000000, more than 32 bits hold, so the product needs 64. The quotient
    // is cut, not rounded (21 / 2 = 10), and a divisor of 0 gives all ones instead of a division
    // fault.
    struct Case {
        uint32_t a, b, c, want;
    } cases[] = {
        {60000000, 100, 500000, 12000},
        {60000000, 100, 12000, 500000},
        {7, 3, 2, 10},
        {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF},
        {0xFFFFFFFF, 0xFFFFFFFF, 1, 1}, // the low 32 bits of the quotient
        {5, 5, 0, 0xFFFFFFFF},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MulDiv32(c.a, c.b, c.c), c.want) << c.a << "*" << c.b << "/" << c.c;
}

TEST_F(SongStorageTest, NoteExpandsToOneRecordAndPacksInTheEditorsLayout) {
    const Bytes in = {0x00, 0x90, 0x3C, 0x40, 0x60, 0x80, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00};
    SetPacked(0, NoteTrack());
    SetPacked(1, in);
    ASSERT_EQ(SwitchTrack(1), 0);
    auto r = Records();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].Time(), 0u);
    EXPECT_EQ(r[0].status, 0x90);
    EXPECT_EQ(r[0].data1, 0x3C);
    EXPECT_EQ(r[0].data2, 0x40);
    // One record holds the whole note: value is the time from note-on to note-off, 0x60 = 96
    // ticks.
    EXPECT_EQ(r[0].value, 0x60);
    Expanded().expandedModified = true;
    ASSERT_EQ(CommitTrack(false), 0);
    // The note-off 80 3C 00 comes back as 3C 00 under running status, a note-on of velocity 0,
    // which saves a byte.
    EXPECT_EQ(Packed(1), (Bytes{0x00, 0xFF, 0x21, 0x01, 0x00, 0x00, 0x90, 0x3C, 0x40, 0x60, 0x3C,
                                0x00, 0x00, 0xFF, 0x2F, 0x00}));
}

// A tempo is kept in hundredths of a beat per minute, in 16 bits. 16 us would be 6000000000 / 16 =
// 375000000, so it saturates at 65535, and 6000000000 / 65535 = 91554 = 01 65 A2 is written.
TEST_F(SongStorageTest, PackedBytesAfterTheCycle) {
    const Bytes text200 = Bytes(200, 'x');
    // The slowest tempo, FF FF FF, becomes 6000000000 / 16777215 = 357, and turned back that is
    // 16806722 us, too large for three bytes. Without the cap at FF FF FF the top bit would be
    // lost and leave 29506 us, a very fast tempo.
    struct Case {
        const char* name;
        // An event that is dropped still moves time on: in the last case the port event at delta 5
        // goes, and the program after it is written with delta 5.
        Bytes in;
        Bytes out; // after the port meta event
    } cases[] = {
        {"overlapping notes of one key close first in first out",
         {0x00, 0x90, 0x3C, 0x40, 0x0A, 0x3C, 0x50, 0x0A, 0x3C, 0x00, 0x0A, 0x3C, 0x00, 0x00, 0xFF,
          0x2F, 0x00},
         {0x00, 0x90, 0x3C, 0x40, 0x0A, 0x3C, 0x50, 0x0A, 0x3C, 0x00, 0x0A, 0x3C, 0x00, 0x00, 0xFF,
          0x2F, 0x00}},
        {"a note of duration 0 ends one tick later",
         {0x00, 0x90, 0x3C, 0x40, 0x00, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00},
         {0x00, 0x90, 0x3C, 0x40, 0x01, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00}},
        {"running status read across a meta event, written again after it",
         {0x00, 0x90, 0x3C, 0x40, 0x0A, 0xFF, 0x01, 0x01, 'a', 0x00, 0x3E, 0x40, 0x0A, 0x3C, 0x00,
          0x00, 0x3E, 0x00},
         {0x00, 0x90, 0x3C, 0x40, 0x0A, 0xFF, 0x01, 0x01, 'a',  0x00, 0x90, 0x3E,
          0x40, 0x0A, 0x3C, 0x00, 0x00, 0x3E, 0x00, 0x00, 0xFF, 0x2F, 0x00}},
        {"running status read across System Exclusive, written again after it",
         {0x00, 0xB0, 0x07, 0x64, 0x00, 0xF0, 0x02, 0x7E, 0xF7, 0x00, 0x0A, 0x50, 0x00, 0xF7, 0x01,
          0x42},
         {0x00, 0xB0, 0x07, 0x64, 0x00, 0xF0, 0x02, 0x7E, 0xF7, 0x00, 0xB0,
          0x0A, 0x50, 0x00, 0xF7, 0x01, 0x42, 0x00, 0xFF, 0x2F, 0x00}},
        {"note-offs come before other events of their tick; note-off velocity dropped",
         {0x00, 0x91, 0x30, 0x40, 0x0A, 0xB1, 0x40, 0x7F, 0x00, 0x81, 0x30, 0x22},
         {0x00, 0x91, 0x30, 0x40, 0x0A, 0x30, 0x00, 0x00, 0xB1, 0x40, 0x7F, 0x00, 0xFF, 0x2F,
          0x00}},
        {"a data byte with bit 7 set ends the readable events",
         {0x00, 0x90, 0x3C, 0x40, 0x0A, 0x3C, 0x00, 0x00, 0xB0, 0x07, 0xFF, 0x00, 0xB0, 0x07, 0x10},
         {0x00, 0x90, 0x3C, 0x40, 0x0A, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00}},
        {"tempo 500 000 us", Cat({Meta(0, 0x51, {0x07, 0xA1, 0x20}), kEnd}),
         Cat({Meta(0, 0x51, {0x07, 0xA1, 0x20}), kEnd})},
        {"slowest tempo stays slow", Cat({Meta(0, 0x51, {0xFF, 0xFF, 0xFF}), kEnd}),
         Cat({Meta(0, 0x51, {0xFF, 0xFF, 0xFF}), kEnd})},
        {"tempo above 655.35 bpm saturates", Cat({Meta(0, 0x51, {0x00, 0x00, 0x10}), kEnd}),
         Cat({Meta(0, 0x51, {0x01, 0x65, 0xA2}), kEnd})},
        {"6/8", Cat({Meta(0, 0x58, {0x06, 0x03, 0x18, 0x0C}), kEnd}),
         Cat({Meta(0, 0x58, {0x06, 0x03, 0x18, 0x0C}), kEnd})},
        {"4/4", Cat({Meta(0, 0x58, {0x04, 0x02, 0x30, 0x10}), kEnd}),
         Cat({Meta(0, 0x58, {0x04, 0x02, 0x18, 0x08}), kEnd})},
        {"text of 200 characters has a two-byte length", Cat({Meta(0, 0x05, text200), kEnd}),
         Cat({{0x00, 0xFF, 0x05, 0x81, 0x48}, text200, kEnd})},
        {"other meta events and track-0-only data are dropped",
         Cat({Meta(0, 0x00, {0x00, 0x01}),
              Meta(0, 0x59, {0x01, 0x00}),
              Meta(5, 0x21, {0x03}),
              Meta(0, 0x7F, {0x00, 0x00, 0x41}),
              {0x00, 0xC2, 0x05},
              kEnd}),
         {0x05, 0xC2, 0x05, 0x00, 0xFF, 0x2F, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Cycle(c.in), Cat({kPortMeta, c.out}));
    }
}

TEST_F(SongStorageTest, RecordValuesOfTemposAndLongNotes) {
    // 70000 passes the 65535 that 16 bits hold, and 65535 itself marks an open note, so a long
    // note needs a limit of its own. The last note starts at 70000 and the data ends at 70100,
    // which gives 100.
    const Bytes in = Cat({Meta(0, 0x51, {0x07, 0xA1, 0x20}),
                          Meta(0, 0x51, {0x00, 0x00, 0x10}),
                          {0x00, 0x90, 0x30, 0x40},
                          Vlq(70000),
                          {0x30, 0x00},
                          {0x00, 0x90, 0x31, 0x40},
                          Vlq(100),
                          {0xFF, 0x2F, 0x00}});
    SetPacked(0, in);
    ASSERT_EQ(SwitchTrack(0), 0);
    auto r = Records();
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[0].value, 12000);
    EXPECT_EQ(r[1].value, 0xFFFF) << "a saturated tempo is not an open note";
    EXPECT_EQ(r[2].value, kMaxNoteDuration) << "a long note keeps the longest duration";
    EXPECT_EQ(r[3].value, 100) << "a note never closed ends at the end of the data";
}

TEST_F(SongStorageTest, CapacityMinusOneRecordsExpandCapacityDoNot) {
    EventDataHeap heap;
    heap.Create();
    EventRecord buffer[5];
    auto programs = [](int n) {
        Bytes t = {0x00, 0xC0, 0x01};
        for (int i = 1; i < n; ++i)
            t.insert(t.end(), {0x00, 0x01});
        return Cat({t, kEnd});
    };
    // One slot stays free: five slots take four records, and a fifth record makes the call return
    // -1.
    EXPECT_EQ(ExpandTrack(programs(4).data(), programs(4).size(), buffer, 5, heap), 4);
    EXPECT_EQ(ExpandTrack(programs(5).data(), programs(5).size(), buffer, 5, heap), -1);

    // Through the reader with a full-size buffer: the track too big is emptied, with the message.
    const int capacity = int(kTrackBufferSize / 8);
    ASSERT_EQ(Load(SongImage(120, {programs(capacity - 1), programs(capacity)})), 0);
    // The track that is too big keeps its row, empty, and still counts as used.
    EXPECT_EQ(Song().usedTracks, 2);
    EXPECT_EQ(Song()[0].eventCount, capacity - 1);
    EXPECT_EQ(Song()[1].eventCount, 0);
    EXPECT_EQ(ui.messages, std::vector<std::string>{"Track 1 is too big for Quaverbox to handle."});

    // A full track takes no more records.
    ASSERT_EQ(SwitchTrack(0), 0);
    EXPECT_EQ(AddRecord(MakeRecord(5, 0xC0, 2)), -1);
    EXPECT_EQ(Expanded().eventTotal, capacity - 1);
    EXPECT_FALSE(Expanded().expandedModified);
}

// The record buffer is kept from one expansion to the next; past the records it must read as
// a fresh one does, whatever the track before left there.
TEST_F(SongStorageTest, AKeptBufferIsClearPastTheRecords) {
    Bytes many = {0x00, 0xB0, 0x07, 0x01};
    for (int i = 0; i < 500; ++i)
        many.insert(many.end(), {0x01, 0x07, uint8_t(i & 0x7F)});
    ASSERT_EQ(Load(SongImage(120, {Cat({many, kEnd}), NoteTrack()})), 0);
    // Going from 501 records to 1 would leave 500 old ones behind; going back to row 0 tries a
    // buffer last used by the short track.
    for (TrackIndex row : {0, 1, 0}) {
        SCOPED_TRACE(row);
        ASSERT_EQ(SelectTrack(row), 0);
        ASSERT_EQ(SwitchTrack(row), 0);
        EventRecord* r = LockNotes();
        ASSERT_TRUE(r);
        const int total = Expanded().eventTotal;
        EXPECT_EQ(total, row == 0 ? 501 : 1);
        bool clear = true;
        for (int i = total; i < Expanded().capacity; ++i)
            clear = clear && r[i].Time() == 0 && r[i].status == 0 && r[i].value == 0;
        UnlockNotes(false);
        EXPECT_TRUE(clear);
    }
}

TEST_F(SongStorageTest, RecordsKeepTimeOrder) {
    ASSERT_EQ(SwitchTrack(0), 0);
    EXPECT_EQ(AddRecord(MakeRecord(10, 0xB0, 1, 1)), 0);
    EXPECT_EQ(Song()[0].endTime, 10);
    EXPECT_EQ(AddRecord(MakeRecord(30, 0x90, 60, 100, 50)), 1);
    EXPECT_EQ(AddRecord(MakeRecord(10, 0xB0, 2, 2)), 0) << "goes before the records of its time";
    EXPECT_EQ(AddRecord(MakeRecord(40, 0xB0, 3, 3)), 3);
    auto r = Records();
    EXPECT_EQ(r[0].data1, 2);
    EXPECT_EQ(r[1].data1, 1);
    // The times now run 10, 10, 30, 40, with the note at index 2. A search starts beside the given
    // index, not on it, so from 2 forward just the controller at 40 is left and the result is -1.
    EXPECT_EQ(FindRecordOfKind(0, 0x90, true), 2);
    EXPECT_EQ(FindRecordOfKind(3, 0x90, false), 2);
    EXPECT_EQ(FindRecordOfKind(2, 0x90, true), -1);
    EXPECT_EQ(FindRecordOfKind(0, 0xC0, true), -1);

    RemoveRecord(0);
    EXPECT_EQ(Expanded().eventTotal, 3);
    EXPECT_EQ(Records()[0].data1, 1);
}

TEST_F(SongStorageTest, RetimeRecordMovesTheTailOrRefuses) {
    ASSERT_EQ(SwitchTrack(0), 0);
    for (Tick t : {0u, 10u, 20u, 30u})
        AddRecord(MakeRecord(t, 0xB0, uint8_t(t), 0));
    Expanded().expandedModified = false;
    EventRecord* r = LockNotes();

    // The caller changes the record in place first, so this copy is what tells RetimeRecord how
    // far the record moved and what to put back when it refuses.
    EventRecord old = r[2];
    r[2].SetTime(5); // before its predecessor at 10
    RetimeRecord(2, old);
    EXPECT_EQ(r[2].Time(), 20u);
    EXPECT_EQ(r[3].Time(), 30u);
    EXPECT_FALSE(Expanded().expandedModified);

    old = r[1];
    r[1].SetTime(15);
    RetimeRecord(1, old);
    EXPECT_EQ(r[2].Time(), 25u);
    EXPECT_EQ(r[3].Time(), 35u);
    EXPECT_TRUE(Expanded().expandedModified);

    // The tail would pass the largest time a record holds.
    old = r[1];
    // r[2], 10 ticks behind, would just fit at kMaxRecordTime, but r[3], 20 behind, would land 10
    // past it, so the whole move is refused and r[1] goes back to 15.
    r[1].SetTime(kMaxRecordTime - 10);
    RetimeRecord(1, old);
    EXPECT_EQ(r[1].Time(), 15u);
    EXPECT_EQ(r[3].Time(), 35u);
    UnlockNotes(false);
}

TEST_F(SongStorageTest, FailedCommitKeepsTheRowAndTheEdits) {
    // Running status carried across texts: written out again it passes the largest track.
    Bytes body = {0x00, 0x90, 0x3C, 0x40, 0x01, 0x3C, 0x00};
    // body comes to 7 + 3500 * 18 + 4 = 63011 bytes, below 65536. Packed again, each text costs
    // one more status byte for the note after it, which makes at least 66511, above it.
    const Bytes unit = Cat({Meta(0, 0x01, Text("12345678")), {0x00, 0x3C, 0x40, 0x01, 0x3C, 0x00}});
    for (int i = 0; i < 3500; ++i)
        body.insert(body.end(), unit.begin(), unit.end());
    body.insert(body.end(), kEnd.begin(), kEnd.end());
    ASSERT_LT(body.size(), 65536u);
    ASSERT_EQ(Load(SongImage(120, {body})), 0);
    EXPECT_EQ(ui.messages, std::vector<std::string>{"Track 0 is too big for Quaverbox to handle."});
    EXPECT_EQ(Song().usedTracks, 1);
    EXPECT_EQ(Packed(0), body) << "the track stays as it was read";

    ui.Clear();
    ASSERT_EQ(SwitchTrack(0), 0);
    AddRecord(MakeRecord(0, 0xC0, 1));
    platform::MemHandle before = Song()[0].packed;
    EXPECT_EQ(CommitTrack(true), 1);
    EXPECT_EQ(Song()[0].packed, before);
    EXPECT_TRUE(Expanded().expanded);
    EXPECT_TRUE(Expanded().expandedModified);
    EXPECT_EQ(SelectTrack(1), 1) << "a switch after a failed commit keeps the edits";
    EXPECT_EQ(Song().currentTrack, 0);
    EXPECT_TRUE(Expanded().expanded);
}

TEST_F(SongStorageTest, OutOfMemoryForPackingChangesNothing) {
    SetPacked(0, NoteTrack());
    ASSERT_EQ(SwitchTrack(0), 0);
    AddRecord(MakeRecord(0, 0xC0, 1));
    Bytes before = Packed(0);
    // A count this high makes retries fail too; the 0 below ends it before the second commit.
    platform::GlobalFailNextAllocations(1000);
    EXPECT_EQ(CommitTrack(false), 1);
    platform::GlobalFailNextAllocations(0);
    EXPECT_EQ(ui.messages, std::vector<std::string>{"Out of memory"});
    EXPECT_EQ(Packed(0), before);
    EXPECT_EQ(CommitTrack(false), 0);
    EXPECT_NE(Packed(0), before);
}

TEST_F(SongStorageTest, TextsThatDoNotFitTheHeapAreReported) {
    Bytes body;
    const Bytes text = Meta(1, 0x01, Bytes(250, 'a'));
    for (int i = 0; i < 300; ++i)
        body.insert(body.end(), text.begin(), text.end());
    SetPacked(0, Cat({body, kEnd}));
    ASSERT_EQ(SwitchTrack(0), 0);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_NE(ui.messages[0].find("left out"), std::string::npos) << ui.messages[0];
    // 300 texts of 250 bytes are 75000, more than the heap takes. It fills until the next text no
    // longer fits, so less than 300 bytes stay free, and one message covers the texts left out.
    EXPECT_GT(Expanded().heap.BytesUsed(), EventDataHeap::kCapacity - 300);
    EXPECT_LE(Expanded().heap.BytesUsed(), EventDataHeap::kCapacity);
}

TEST_F(SongStorageTest, InternalErrorsAreReportedNotFatal) {
    ASSERT_EQ(SwitchTrack(0), 0);
    AddRecord(MakeRecord(0, 0x30));
    EXPECT_EQ(CommitTrack(false), 1);
    EXPECT_EQ(ui.fatals, std::vector<std::string>{"Invalid status: 30 in OutEvent"});
    EXPECT_EQ(Song().usedTracks, 0);

    uint8_t buffer[64];
    EventDataHeap heap;
    Packer p;
    p.pos = buffer;
    p.end = buffer + sizeof buffer;
    p.heap = &heap;
    p.lastTime = 100;
    // Going from 100 back to 50 would need a negative delta time, which the format cannot express.
    EXPECT_EQ(OutEvent(p, MakeRecord(50, 0x90, 60, 1)), 1);
    EXPECT_EQ(ui.fatals.back(), "Event time 50 < output time 100");

    DiscardExpanded();
    UnlockNotes(false);
    EXPECT_EQ(ui.fatals.back(), "UnlockNotes called without an expanded track");
    // TearDown expects no fatal messages, so the ones provoked here are removed.
    ui.fatals.clear();
}

TEST_F(SongStorageTest, PackingStaysBelowTheBufferEnd) {
    ASSERT_EQ(SwitchTrack(0), 0);
    AddRecord(MakeRecord(0, 0x90, 60, 100, 10));
    EventRecord* r = LockNotes();
    // 00 FF 59 02 00 00 | 00 FF 21 01 00 | 00 90 3C 64 | 0A 3C 00 | 00 FF 2F 00 = 22 bytes
    uint8_t buffer[64];
    // At least one byte has to stay free: 22 bytes fit a space of 23, while a space of 22 gives 0.
    EXPECT_EQ(PackTrack(0, buffer, 23), 22u);
    EXPECT_EQ(PackTrack(0, buffer, 22), 0u);
    // The packer works from the live records, so two runs, one of them cut short, must leave the
    // duration at 10.
    EXPECT_EQ(r[0].value, 10);
    UnlockNotes(false);
}

} // namespace
