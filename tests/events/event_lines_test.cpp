// The event list's lines and the event dialogs' field rules.
#include "event_test_support.h"

#include "editor/base/settings.h"
#include "editor/events/event_dialogs.h"

namespace editor::test {
namespace {

// Checks the text lines the event list shows for the different kinds of record, then the rules by
// which the event dialogs correct a typed time signature base or note length. The lines have fixed
// columns, so the tests cut them by position: the name starts at 11, the channel at 20, and the
// details run from 24 to the end, which is the part returned here. A line with nothing past column
// 24 gives an empty string.
std::string Details(const std::string& line) {
    return line.size() > 24 ? line.substr(24) : std::string();
}

using EventLines = EventsTest;

TEST_F(EventLines, EachKindShowsItsColumns) {
    MakeSong({{NoteRec(240, 1, 60, 100, 119)}});
    // With a base of 1, program 0 is expected to show as 1 below.
    Settings().patchBse = 1;
    OpenList();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(Line(0), "     2:000 Note On    1 C   5 100    1:000");
    // Times are relative to a timebase of 120. Tempo is held in hundredths, so 12000 shows as
    // 120.00; a signature's second number is a power of two, so 3 and 3 show as 3/8. The wheel
    // shows its distance from 8192: 0x7F and 0x7F make 16383, shown as 8191.
    struct Case {
        Rec record;
        const char* name;
        const char* channel;
        const char* details;
    } cases[] = {
        {Rec{250, 0x00, 0, 0, 12000, {}}, "Tempo  ", "   ", " 120.00"},
        {Rec{250, 0x10, 3, 3, 0, {}}, "TimeSig", "   ", "3/8"},
        {MsgRec(260, 0xB3, 7, 100), "CtrlChg", "  4", "  7 100"},
        {MsgRec(260, 0xC0, 0), "Pgm Chg", "  1", "  1"},
        {MsgRec(260, 0xD0, 33), "CnlPres", "  1", " 33"},
        {MsgRec(270, 0xE0, 0x00, 0x40), "PtchWhl", "  1", "    0"},
        {MsgRec(270, 0xE0, 0x7F, 0x7F), "PtchWhl", "  1", " 8191"},
        {MsgRec(270, 0xE0, 0x00, 0x00), "PtchWhl", "  1", "-8192"},
        {MsgRec(280, 0xAF, 61, 64), "KeyPres", " 16", "C#  5  64"},
        {MsgRec(280, 0x80, 60, 0), "NoteOff", "  1", "C   5   0"},
        {Rec{290, 0x20, 1, 0, 0, {}}, "Text   ", "   ", "Empty"},
        {Rec{290, 0x20, 5, 0, 0, std::string("la la\0", 6)}, "Lyric  ", "   ", "la la"},
        {Rec{290, 0x20, 2, 0, 0, "me"}, "\xA9      ", "   ", "me"},
        {Rec{300, 0xF0, 0xF0, 0, 0, {}}, "Sys Ex ", "   ", "Empty"},
        {Rec{300, 0xF0, 0xF0, 0, 0, "\x41\x10\xF7"}, "Sys Ex ", "   ", "F0 41 10 F7"},
        {Rec{300, 0xF0, 0xF7, 0, 0, "\x41\x10\xF7"}, "Sys Ex ", "   ", "41 10 F7"},
        // A status no message has (a damaged track) shows its two data bytes.
        {MsgRec(310, 0x45, 1, 2), "Error40", "   ", "  1   2"},
        // A note never closed shows a length of 0.
        {NoteRec(320, 2, 60, 64, 0xFFFF), "Note On", "  2", "C   5  64    0:000"},
    };
    for (const Case& c : cases) {
        const std::string line = LineOf(c.record);
        SCOPED_TRACE(line);
        EXPECT_EQ(line.substr(11, 7), c.name);
        EXPECT_EQ(line.substr(20, 3), c.channel);
        EXPECT_EQ(Details(line), c.details);
    }
    // The octave follows the middle-C setting; the names follow the song's table.
    Settings().middleC = -2;
    song::Song().noteNames = &song::kFlatNoteNames;
    // Key 61 is in octave 61 / 12 = 5, and the setting of -2 brings it to 3.
    EXPECT_EQ(Details(LineOf(MsgRec(280, 0xAF, 61, 64))), "Db  3  64");
}

// A base goes down to the nearest power of two, so 48 gives 32 and 127 gives 64. Below 1 or above
// 127 it falls back to 4.
TEST(EventFieldRules, TimeSignatureBases) {
    struct Case {
        long typed;
        int shown;
    } cases[] = {{1, 1},    {3, 2},   {5, 4},   {6, 4}, {48, 32}, {100, 64},
                 {127, 64}, {128, 4}, {200, 4}, {0, 4}, {-8, 4}};
    for (const Case& c : cases)
        EXPECT_EQ(1 << events::TimeSignaturePower(c.typed), c.shown) << c.typed;
}

// A length is stored less one, and 0xFFFF marks a note left open, so 65534 is the highest value
// stored. 65536 is still taken without complaint; from 65537 on the length is reported as too
// long.
TEST(EventFieldRules, NoteLengthsNeverBecomeTheOpenNoteMark) {
    struct Case {
        int64_t length;
        uint16_t stored;
        bool tooLong;
    } cases[] = {
        {120, 119, false},     {2, 1, false},         {1, 1, false},        {0, 1, false},
        {65535, 65534, false}, {65536, 65534, false}, {65537, 65534, true}, {0xFFFFFF, 65534, true},
    };
    for (const Case& c : cases) {
        bool tooLong = false;
        EXPECT_EQ(events::StoredDuration(c.length, &tooLong), c.stored) << c.length;
        EXPECT_EQ(tooLong, c.tooLong) << c.length;
    }
    // Showing adds the one back, except for the open mark, which shows 0 and not 65536.
    EXPECT_EQ(events::ShownLength(119), 120u);
    EXPECT_EQ(events::ShownLength(0xFFFF), 0u);
}

} // namespace
} // namespace editor::test
