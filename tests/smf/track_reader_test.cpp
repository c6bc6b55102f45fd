/*
 * Feeds short hand-written byte arrays to TrackReader and compares its reports, turned into text,
 * with the lines expected in a table. Trace alternates ReadDelta with an event read until the
 * reader ends, so a case covers event contents, the running status carried between messages and
 * the position after damaged input. The cases run through ReadEvent alone and again with
 * ReadChannel tried first. Two further tests cover copying a reader and reading the numbers of a
 * file header.
 */
#include "smf/header_fields.h"
#include "smf/track_reader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace smf;

namespace {

using Bytes = std::vector<uint8_t>;

const char* Name(EventKind kind) {
    switch (kind) {
    case EventKind::Channel:
        return "Channel";
    case EventKind::Meta:
        return "Meta";
    case EventKind::SysEx:
        return "SysEx";
    case EventKind::EndOfTrack:
        return "EndOfTrack";
    case EventKind::EndOfData:
        return "EndOfData";
    case EventKind::Truncated:
        return "Truncated";
    case EventKind::StrayData:
        return "StrayData";
    case EventKind::BadStatus:
        return "BadStatus";
    case EventKind::BadData:
        return "BadData";
    }
    // Reached only by a value outside the kinds above; a new kind needs its own case, or traces
    // show "?" for it.
    return "?";
}

// Every delta and event until the reader stops: "delta Kind status ..." with the data bytes of
// a channel message ("*" marks a status byte read from the data), the type and data of a meta
// or System Exclusive event; "no delta" when a delta could not be read. The reader must stand at
// the end whenever it says nothing more can be read. With `channelFirst`, each event is offered
// to ReadChannel first, as the loops over whole tracks read: the trace must not change.
std::vector<std::string> Trace(const Bytes& bytes, uint8_t running = 0, bool channelFirst = false) {
    std::vector<std::string> out;
    TrackReader in(bytes.data(), bytes.size(), running);
    TrackEvent ev;
    // The cap of 64 rounds ends the loop even if the reader stops advancing, so that error shows
    // as a wrong trace instead of a hang.
    for (int guard = 0; guard < 64; ++guard) {
        uint32_t delta;
        if (!in.ReadDelta(delta)) {
            out.push_back("no delta");
            EXPECT_TRUE(in.AtEnd());
            break;
        }
        EventKind kind;
        ChannelMessage m;
        // Taken after the delta, so the check below can show that a refused ReadChannel consumed
        // nothing and ReadEvent starts on the same byte.
        const uint8_t* before = in.Position();
        if (channelFirst && in.ReadChannel(m)) {
            kind = EventKind::Channel;
            ev.status = m.status;
            ev.statusByte = m.statusByte;
            ev.data1 = m.data1;
            ev.data2 = m.data2;
        } else {
            EXPECT_EQ(in.Position(), before) << "ReadChannel read what it refused";
            kind = in.ReadEvent(ev);
        }
        char line[96];
        int n = std::snprintf(line, sizeof line, "%u %s", delta, Name(kind));
        // EndOfData comes when nothing follows a delta, so there is no status to print. For
        // StrayData the status field holds the stray byte itself: 60 prints as "StrayData 3C".
        if (kind != EventKind::EndOfData)
            n += std::snprintf(line + n, sizeof line - size_t(n), " %02X", ev.status);
        // BadData prints its data bytes too, so the trace shows which one was out of range: in
        // "90* 3C 90" it is the second.
        if (kind == EventKind::Channel || kind == EventKind::BadData)
            n += std::snprintf(line + n, sizeof line - size_t(n), "%s %02X %02X",
                               ev.statusByte ? "*" : "", ev.data1, ev.data2);
        if (kind == EventKind::Meta || kind == EventKind::EndOfTrack || kind == EventKind::SysEx) {
            if (ev.status == 0xFF)
                n += std::snprintf(line + n, sizeof line - size_t(n), " type %02X", ev.type);
            n += std::snprintf(line + n, sizeof line - size_t(n), " [");
            for (uint32_t i = 0; i < ev.length; ++i)
                n += std::snprintf(line + n, sizeof line - size_t(n), "%s%02X", i ? " " : "",
                                   ev.data[i]);
            std::snprintf(line + n, sizeof line - size_t(n), "]");
        }
        out.push_back(line);
        // After these kinds nothing may be left to read, even if the array goes on: the
        // end-of-track case has four more bytes that must not show up. StrayData, BadStatus and
        // BadData let the loop continue, since reading resumes after them.
        if (kind == EventKind::EndOfTrack || kind == EventKind::EndOfData ||
            kind == EventKind::Truncated) {
            EXPECT_TRUE(in.AtEnd()) << line;
            break;
        }
    }
    return out;
}

TEST(TrackReaderTest, EventsOfATrack) {
    // Recovery differs by kind. A stray byte is skipped alone; a bad data byte is consumed with
    // its message and leaves the running status in force; F4 clears it, so the 62 that comes later
    // is stray.
    struct Case {
        const char* name;
        Bytes bytes;
        // Status handed to the reader at the start; with 0 there is none, and a leading data byte
        // is stray.
        uint8_t running;
        // One line for each delta tried. In the over-long delta, 81 80 80 80 80 stops after five
        // bytes at 1 << 28 = 268435456, so the next 00 is taken as a stray event. Then 90 3C is
        // read as a delta, 16 * 128 + 60 = 2108, and 40 is stray in turn.
        std::vector<std::string> events;
    } cases[] = {
        {"running status across meta and System Exclusive",
         {0x00, 0x90, 60,   64,   0x05, 0xFF, 0x01, 0x01, 'x', 0x00, 62,
          64,   0x00, 0xF0, 0x02, 0x43, 0xF7, 0x81, 0x00, 64,  0},
         0,
         {"0 Channel 90* 3C 40", "5 Meta FF type 01 [78]", "0 Channel 90 3E 40",
          "0 SysEx F0 [43 F7]", "128 Channel 90 40 00", "no delta"}},
        {"one data byte for program change and channel pressure",
         {0x00, 0xC3, 5, 0x00, 6, 0x00, 0xD3, 0x7F, 0x00, 0xE3, 0x00, 0x40},
         0,
         {"0 Channel C3* 05 00", "0 Channel C3 06 00", "0 Channel D3* 7F 00", "0 Channel E3* 00 40",
          "no delta"}},
        {"escaped bytes and an empty System Exclusive",
         {0x00, 0xF7, 0x01, 0xF8, 0x00, 0xF0, 0x00},
         0,
         {"0 SysEx F7 [F8]", "0 SysEx F0 []", "no delta"}},
        {"end of track ends the data; what follows is not read",
         {0x0A, 0xFF, 0x2F, 0x00, 0x00, 0x90, 60, 64},
         0,
         {"10 EndOfTrack FF type 2F []"}},
        {"end of track with a length past the end",
         {0x00, 0xFF, 0x2F, 0x05},
         0,
         {"0 Truncated FF"}},
        {"a delta with nothing after it",
         {0x00, 0x90, 60, 64, 0x10},
         0,
         {"0 Channel 90* 3C 40", "16 EndOfData"}},
        {"no bytes at all", {}, 0, {"no delta"}},
        {"a delta cut short", {0x00, 0x90, 60, 64, 0x81}, 0, {"0 Channel 90* 3C 40", "no delta"}},
        {"an over-long delta ends after its fifth byte",
         {0x81, 0x80, 0x80, 0x80, 0x80, 0x00, 0x90, 60, 64},
         0,
         {"268435456 StrayData 00", "2108 StrayData 40", "no delta"}},
        {"a five-byte delta keeps its low 32 bits",
         {0x8F, 0xFF, 0xFF, 0xFF, 0x7F, 0x90, 60, 64},
         0,
         {"4294967295 Channel 90* 3C 40", "no delta"}},
        {"a meta length past the end", {0x00, 0xFF, 0x01, 0x05, 'a', 'b'}, 0, {"0 Truncated FF"}},
        {"a meta event without its type", {0x00, 0xFF}, 0, {"0 Truncated FF"}},
        {"a meta length cut short", {0x00, 0xFF, 0x01, 0x81}, 0, {"0 Truncated FF"}},
        {"an over-long System Exclusive length",
         {0x00, 0xF0, 0x8F, 0xFF, 0xFF, 0xFF, 0x7F, 0x43, 0xF7},
         0,
         {"0 Truncated F0"}},
        {"a message cut short", {0x00, 0x90, 60}, 0, {"0 Truncated 90"}},
        {"a running message cut short",
         {0x00, 0x90, 60, 64, 0x00, 62},
         0,
         {"0 Channel 90* 3C 40", "0 Truncated 90"}},
        {"a stray data byte is skipped alone",
         {0x00, 60, 0x00, 0x90, 60, 64},
         0,
         {"0 StrayData 3C", "0 Channel 90* 3C 40", "no delta"}},
        {"a system status byte clears the running status",
         {0x00, 0x90, 60, 64, 0x00, 0xF4, 0x00, 62, 0x00, 0x91, 62, 64},
         0,
         {"0 Channel 90* 3C 40", "0 BadStatus F4", "0 StrayData 3E", "0 Channel 91* 3E 40",
          "no delta"}},
        {"a status byte where data belongs",
         {0x00, 0x90, 60, 0x90, 0x00, 62, 64},
         0,
         {"0 BadData 90* 3C 90", "0 Channel 90 3E 40", "no delta"}},
        {"a program change with a bad data byte",
         {0x00, 0xC0, 0x85},
         0,
         {"0 BadData C0* 85 00", "no delta"}},
        {"a running status handed over from the block before",
         {0x00, 62, 64},
         0x92,
         {"0 Channel 92 3E 40", "no delta"}},
        {"a handed-over status that no message has is none",
         {0x00, 62, 64},
         0xF4,
         {"0 StrayData 3E", "64 EndOfData"}},
        {"messages in the last three bytes",
         {0x00, 0x90, 60, 64, 0x00, 0xC1, 7, 0x00, 8},
         0,
         {"0 Channel 90* 3C 40", "0 Channel C1* 07 00", "0 Channel C1 08 00", "no delta"}},
        {"a bad data byte in the last two",
         {0x00, 0x90, 60, 64, 0x00, 62, 0xC0},
         0,
         {"0 Channel 90* 3C 40", "0 BadData 90 3E C0", "no delta"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Trace(c.bytes, c.running), c.events) << c.name;
        EXPECT_EQ(Trace(c.bytes, c.running, true), c.events) << c.name << ", channel first";
    }
}

// The second message has no status byte, so reading it again after the copy is assigned back needs
// the running status 0x90 restored along with the position.
TEST(TrackReaderTest, ACopyResumesWhereItWasTaken) {
    const Bytes bytes = {0x00, 0x90, 60, 64, 0x04, 62, 64, 0x04, 64, 64};
    TrackReader in(bytes.data(), bytes.size());
    TrackEvent ev;
    uint32_t delta;
    ASSERT_TRUE(in.ReadDelta(delta));
    ASSERT_EQ(in.ReadEvent(ev), EventKind::Channel);
    const TrackReader saved = in;
    ASSERT_TRUE(in.ReadDelta(delta));
    ASSERT_EQ(in.ReadEvent(ev), EventKind::Channel);
    in = saved;
    ASSERT_TRUE(in.ReadDelta(delta));
    ASSERT_EQ(in.ReadEvent(ev), EventKind::Channel);
    // 62 belongs to the second message; a position that was not put back would give 64, from the
    // third.
    EXPECT_EQ(ev.data1, 62);
    EXPECT_EQ(in.RunningStatus(), 0x90);
}

// The numbers are big-endian pairs of bytes, and reading stops when fewer than two remain. 01 E0
// gives division 480, while a lone 01 is not half read: count stays at 2 and division at 0.
TEST(HeaderFieldsTest, NumbersAsFarAsTheDataGoes) {
    struct Case {
        Bytes bytes;
        int count;
        uint16_t format, tracks, division;
        // Bytes still unread in the caller's cursor: one beyond the six, such as AA, or the odd
        // byte of an incomplete number.
        size_t left;
    } cases[] = {
        {{0, 1, 0, 3, 0x01, 0xE0, 0xAA}, 3, 1, 3, 480, 1},
        {{0, 1, 0, 3, 0x01}, 2, 1, 3, 0, 1},
        {{0, 1}, 1, 1, 0, 0, 0},
        {{0}, 0, 0, 0, 0, 1},
    };
    for (const Case& c : cases) {
        ByteCursor in(c.bytes.data(), c.bytes.size());
        HeaderFields h = ReadHeaderFields(in);
        EXPECT_EQ(h.count, c.count);
        EXPECT_EQ(h.format, c.format);
        EXPECT_EQ(h.tracks, c.tracks);
        EXPECT_EQ(h.division, c.division);
        EXPECT_EQ(in.Remaining(), c.left);
    }
}

} // namespace
