// Hexadecimal text as the clipboard and the request list hold it.
#include "editor/sysex/hex_text.h"

#include <gtest/gtest.h>

using editor::sysex::Bytes;

namespace {

// One text and what parsing it gives. Junk leaves `bytes` empty even if some were read, so
// `readBeforeInvalid` keeps their number; Paste stays silent when it is 0.
struct ParseCase {
    const char* text;
    size_t limit;
    Bytes bytes;
    bool invalid;
    size_t readBeforeInvalid;
};

TEST(SysexHexText, ReadsPairsSinglesCommentsAndStopsAtJunk) {
    // Two digits make a byte only when they touch. "abc" gives AB and then 0C, while in "F 0" the
    // space ends each digit's byte, giving 0F and 00. Reaching the limit ends parsing, so junk
    // after it is not an error.
    const ParseCase cases[] = {
        {"F0 41 10 ; a comment\r\n16 12 F7", 200, {0xF0, 0x41, 0x10, 0x16, 0x12, 0xF7}, false, 0},
        {"F0411016", 200, {0xF0, 0x41, 0x10, 0x16}, false, 0},
        {"F 0", 200, {0x0F, 0x00}, false, 0},
        {"  f0\t7e\n\n  7f ", 200, {0xF0, 0x7E, 0x7F}, false, 0},
        {"abc", 200, {0xAB, 0x0C}, false, 0},
        {"F0 XX", 200, {}, true, 1},
        {"XX", 200, {}, true, 0},
        {"   \r\n", 200, {}, false, 0},
        {"; only a comment", 200, {}, false, 0},
        {"01 02 03 zz", 2, {0x01, 0x02}, false, 0}, // full before the junk is reached
        {"12 G", 200, {}, true, 1},
    };
    for (const ParseCase& c : cases) {
        auto r = editor::sysex::ParseHexText(c.text, c.limit);
        EXPECT_EQ(r.bytes, c.bytes) << c.text;
        EXPECT_EQ(r.invalid, c.invalid) << c.text;
        EXPECT_EQ(r.readBeforeInvalid, c.readBeforeInvalid) << c.text;
    }
    // A NUL ends the text even inside a view that goes on.
    std::string withNul("F0\0GG", 5);
    // The length of 5 keeps the NUL and "GG" in the string. If parsing went past the NUL, G would
    // count as junk and no bytes would come back.
    EXPECT_EQ(editor::sysex::ParseHexText(withNul, 10).bytes, Bytes{0xF0});
}

TEST(SysexHexText, StoredRequestsAreReadAsPairsOnly) {
    using editor::sysex::DecodeRequestPairs;
    // Stricter than ParseHexText: a lone digit is not padded to a byte, and a space ends the
    // reading. Of the 400 digits below, 200 pairs, the limit keeps 127.
    EXPECT_EQ(DecodeRequestPairs("F0411016127F000001F7", 127),
              (Bytes{0xF0, 0x41, 0x10, 0x16, 0x12, 0x7F, 0x00, 0x00, 0x01, 0xF7}));
    EXPECT_EQ(DecodeRequestPairs("f07", 127), Bytes{0xF0}) << "a half pair is dropped";
    EXPECT_EQ(DecodeRequestPairs("F0 41", 127), Bytes{0xF0});
    EXPECT_EQ(DecodeRequestPairs("?", 127), Bytes{});
    EXPECT_EQ(DecodeRequestPairs(std::string(400, 'A'), 127).size(), 127u);
}

TEST(SysexHexText, ClipboardLinesHoldSixteenBytes) {
    // 33 bytes make two full lines and a third with a single byte.
    Bytes b(33);
    for (size_t i = 0; i < b.size(); ++i)
        b[i] = uint8_t(i);
    auto text = [&](size_t n) { return editor::sysex::FormatClipboardText(b.data(), n); };
    EXPECT_EQ(text(0), "");
    EXPECT_EQ(text(1), "00\r\n");
    EXPECT_EQ(text(17), "00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F\r\n10\r\n");
    std::string two = text(32);
    // A full line is 49 characters: 16 pairs, 15 spaces and CR LF.
    EXPECT_EQ(two.size(), 2u * (16 * 3 + 1));
    EXPECT_EQ(two.substr(two.size() - 4), "1F\r\n");
    // What Copy writes, Paste reads back.
    EXPECT_EQ(editor::sysex::ParseHexText(text(33), 100).bytes, b);
}

TEST(SysexHexText, CompactAndSpacedFormsStopAtWholeBytes) {
    Bytes b{0xF0, 0x41, 0x10, 0xF7};
    // The limit counts characters, not bytes. Five leaves room for two pairs of digits, the fifth
    // staying unused. The spaced form takes three characters a byte, so eight also holds two.
    EXPECT_EQ(editor::sysex::FormatCompact(b, 255), "F04110F7");
    EXPECT_EQ(editor::sysex::FormatCompact(b, 5), "F041");
    EXPECT_EQ(editor::sysex::FormatSpaced(b, 255), "F0 41 10 F7 ");
    EXPECT_EQ(editor::sysex::FormatSpaced(b, 8), "F0 41 ");
}

} // namespace
