/*
 * Feeds byte chunks to StreamParser and compares what it reports, written as one line of text,
 * with the expected transcript. The parser calls the handler while it works through a chunk, so
 * the text keeps the order of short messages, System Exclusive runs and their ends. A separate
 * table checks MessageLength by status byte.
 */
#include "platform/mmsystem/stream_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace platform::mm;

namespace {

// Writes what the parser reports as text: "S:<hex>" for a short message, "X:<n>" for a run of
// System Exclusive bytes, "E" / "!" for its complete / cut-off end.
class Transcript : public StreamHandler {
public:
    std::string text;
    void ShortMessage(uint32_t packed) override {
        char b[16];
        // %X leaves out leading zeros, so 0x003E90 reads "S:3E90 ".
        snprintf(b, sizeof b, "S:%X ", packed);
        text += b;
    }
    // One entry per call, so the transcript shows how the bytes were divided and not only how many
    // came.
    void SysExBytes(const uint8_t*, size_t count) override {
        text += "X:" + std::to_string(count) + " ";
    }
    void SysExEnd(bool complete) override { text += complete ? "E " : "! "; }
};

TEST(MmsystemStreamParser, SplitsTheWireIntoMessages) {
    struct Case {
        const char* what;
        std::vector<std::vector<uint8_t>> chunks;
        const char* expected;
    } cases[] = {
        {"running status", {{0x90, 0x3C, 0x40, 0x3E, 0x00}}, "S:403C90 S:3E90 "},
        {"two-byte messages run too", {{0xC0, 0x01, 0x02}}, "S:1C0 S:2C0 "},
        {"message split over chunks", {{0xB0, 0x07}, {0x64}}, "S:6407B0 "},
        {"real time inside a message", {{0x90, 0x3C, 0xF8, 0x40}}, "S:F8 S:403C90 "},
        {"system common ends running status", {{0x90, 1, 2, 0xF3, 5, 3, 4}}, "S:20190 S:5F3 "},
        {"tune request is alone", {{0xF6, 0x10}}, "S:F6 "},
        {"data before any status", {{0x10, 0x20, 0xFE}}, "S:FE "},
        {"sysex with real time", {{0xF0, 1, 2, 0xF8, 3, 0xF7}}, "X:1 X:2 S:F8 X:1 X:1 E "},
        {"sysex over chunks", {{0xF0, 1}, {2, 0xF7}}, "X:1 X:1 X:1 X:1 E "},
        {"sysex cut by a status", {{0xF0, 1, 0x80, 2, 3}}, "X:1 X:1 ! S:30280 "},
        {"sysex cut by a new sysex", {{0xF0, 1, 0xF0, 0xF7}}, "X:1 X:1 ! X:1 X:1 E "},
        {"stray end of exclusive", {{0xF7, 0x90, 1, 2}}, "S:20190 "},
    };
    for (const auto& c : cases) {
        // A new parser for each case, so no running status carries over, but the same one for all
        // its chunks: 0xB0 0x07 and then 0x64 must join into 0x6407B0.
        StreamParser parser;
        Transcript t;
        for (const auto& chunk : c.chunks)
            parser.Feed(chunk.data(), chunk.size(), t);
        EXPECT_EQ(t.text, c.expected) << c.what;
    }
}

TEST(MmsystemStreamParser, MessageLengths) {
    // Length 0 stands for bytes that start no message of fixed length: 0xF0, 0xF7 and the data
    // byte 0x40.
    const std::pair<uint8_t, unsigned> cases[] = {
        {0x80, 3}, {0xAF, 3}, {0xB5, 3}, {0xC0, 2}, {0xDF, 2}, {0xE0, 3}, {0xF0, 0}, {0xF1, 2},
        {0xF2, 3}, {0xF3, 2}, {0xF6, 1}, {0xF7, 0}, {0xF8, 1}, {0xFF, 1}, {0x40, 0}};
    for (auto [status, length] : cases)
        EXPECT_EQ(MessageLength(status), length) << int(status);
}

} // namespace
