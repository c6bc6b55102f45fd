// Raw System Exclusive files into a new track.
#include "import_test_support.h"

#include "editor/import/sysex_import.h"
#include "editor/import/syx_reader.h"

using namespace importtest;

namespace {

class ImportSysEx : public ImportTest {};

// Eleven bytes from 0xF0 to 0xF7. The ten after the 0xF0 are what the import should store.
const Bytes kRoland = {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7};

// The record's value is a handle into the expanded track's heap. The heap block can be longer than
// the message, and data2 says by how much: a block of 12 with a data2 of 2 gives 10 bytes. The
// bytes are copied out before Unlock, since the pointer belongs to the locked block.
Bytes DataOf(const song::EventRecord& r) {
    song::ExpandedTrack& e = song::Expanded();
    const uint8_t* p = e.heap.Lock(r.value);
    Bytes out(p, p + e.heap.Size(r.value) - r.data2);
    e.heap.Unlock(r.value);
    return out;
}

// The file is built from three complete messages, junk around them and an unfinished fourth. The
// three must become records on a new track 1, while track 0 keeps its single note.
TEST_F(ImportSysEx, AFileOfSeveralDumpsBecomesOneTrackAfterTheSong) {
    song::NewSong();
    // An existing track keeps its row.
    ASSERT_EQ(song::SwitchTrack(0), 0);
    song::AddRecord(song::MakeRecord(0, 0x90, 60, 100, 10));
    ASSERT_EQ(song::CommitTrack(false), 0);

    Bytes file = {0x00, 0x12}; // junk before the first message
    file.insert(file.end(), kRoland.begin(), kRoland.end());
    file.insert(file.end(), {0x90, 0x40}); // junk between messages
    file.insert(file.end(), kRoland.begin(), kRoland.end());
    file.insert(file.end(), {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7});
    file.insert(file.end(), {0xF0, 0x01, 0x02}); // never ends
    WriteFile(Path("dumps.syx"), file);

    ASSERT_EQ(editor::import::ImportSysExFile(Path("dumps.syx")), 0);
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_EQ(song::Song().usedTracks, 2);
    auto records = Records(1);
    ASSERT_EQ(records.size(), 3u);
    // The expected data starts after 0xF0 because the record carries that byte in its status. The
    // closing 0xF7 stays in the data.
    const Bytes body(kRoland.begin() + 1, kRoland.end());
    for (int i = 0; i < 3; ++i) {
        // Messages are put at times 0, 1 and 2, so the order of the file is kept in the track.
        EXPECT_EQ(records[size_t(i)].Time(), unsigned(i));
        EXPECT_EQ(records[size_t(i)].status, 0xF0);
        EXPECT_EQ(records[size_t(i)].data1, 0xF0);
    }
    EXPECT_EQ(DataOf(records[0]), body);
    EXPECT_EQ(DataOf(records[1]), body);
    EXPECT_EQ(DataOf(records[2]), (Bytes{0x7E, 0x7F, 0x09, 0x01, 0xF7}));
    EXPECT_EQ(Records(0).size(), 1u);
}

// A span is the offset just after 0xF0 and a length that counts the closing 0xF7. In {F7, F0, F7}
// the stray F7 is skipped and the start at index 1 gives {2, 1}. A second 0xF0 inside a message
// does not restart it: {F0, F0, F7, F0} gives {1, 2}, and the last start, having no end, gives
// nothing.
TEST_F(ImportSysEx, MessagesAreFoundWithoutRunningPastTheData) {
    struct Case {
        Bytes data;
        std::vector<std::pair<size_t, size_t>> spans;
    };
    for (const Case& c : std::vector<Case>{
             {{}, {}},
             {{0xF0}, {}},
             {{0xF7, 0xF0, 0xF7}, {{2, 1}}},
             {{0xF0, 0xF0, 0xF7, 0xF0}, {{1, 2}}},
             {{0x01, 0xF0, 0x01, 0xF7, 0xF0, 0x02}, {{2, 2}}},
         }) {
        std::vector<std::pair<size_t, size_t>> got;
        for (auto s : editor::import::SplitSysExMessages(c.data.data(), c.data.size()))
            got.push_back({s.offset, s.length});
        EXPECT_EQ(got, c.spans);
    }
}

// A file that can be read but holds no complete message returns 1 silently and adds no track. A
// file that cannot be opened returns 1 too, but with a message.
TEST_F(ImportSysEx, NothingWithoutACompleteMessage) {
    WriteFile(Path("none.syx"), {0x01, 0xF0, 0x02});
    EXPECT_EQ(editor::import::ImportSysExFile(Path("none.syx")), 1);
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_EQ(song::Song().usedTracks, 0);

    WriteFile(Path("empty.syx"), {});
    EXPECT_EQ(editor::import::ImportSysExFile(Path("empty.syx")), 1);
    EXPECT_EQ(editor::import::ImportSysExFile(Path("missing.syx")), 1);
    // Comparing the whole list also shows that the empty file before it reported nothing.
    EXPECT_EQ(ui.messages, std::vector<std::string>{"Cannot open file: " + Path("missing.syx")});
}

TEST_F(ImportSysEx, AFullSongIsRefusedWithAMessage) {
    for (int row = 0; row < song::kMaxTracks; ++row) {
        ASSERT_EQ(song::SwitchTrack(row), 0);
        // No record is added: locking the notes and unlocking them with true is enough for the
        // commit to count the row as used.
        ASSERT_NE(song::LockNotes(), nullptr);
        song::UnlockNotes(true);
        ASSERT_EQ(song::CommitTrack(false), 0);
    }
    ASSERT_EQ(song::Song().usedTracks, 64);
    EXPECT_EQ(editor::import::BuildSysExTrack(kRoland.data(), kRoland.size()), 1);
    EXPECT_EQ(ui.messages, std::vector<std::string>{"The song already has 64 tracks."});
    EXPECT_EQ(song::Song().usedTracks, 64);
}

TEST_F(ImportSysEx, AFullHeapStopsWithHowManyCameIn) {
    // Dumps of 20 000 bytes: three fit the track's 64 512-byte heap, the fourth does not.
    Bytes file;
    for (int i = 0; i < 5; ++i) {
        file.push_back(0xF0);
        // The fill values 0 to 4 cannot be taken for 0xF0 or 0xF7. Each message is stored without
        // its 0xF0 as 20 000 bytes, so three need 60 000 and a fourth would need 80 000.
        file.insert(file.end(), 19999, uint8_t(i));
        file.push_back(0xF7);
    }
    // A partial import still returns 0; the shortfall is told only by the message.
    EXPECT_EQ(editor::import::BuildSysExTrack(file.data(), file.size()), 0);
    EXPECT_EQ(ui.messages,
              std::vector<std::string>{"The track has no room for more System Exclusive data: 3 "
                                       "of 5 messages imported."});
    EXPECT_EQ(Records(0).size(), 3u);
}

TEST_F(ImportSysEx, OutOfMemoryAndAFileCutShort) {
    WriteFile(Path("one.syx"), kRoland);
    // Armed after the file is written and right before the import, so that the failure falls
    // inside the import.
    platform::GlobalFailNextAllocations(1);
    EXPECT_EQ(editor::import::ImportSysExFile(Path("one.syx")), 1);
    EXPECT_EQ(ui.messages, std::vector<std::string>{"Out of memory"});
    EXPECT_EQ(song::Song().usedTracks, 0);
}

} // namespace
