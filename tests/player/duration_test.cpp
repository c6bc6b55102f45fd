#include <gtest/gtest.h>

#include "player/song_duration.h"
#include "recording_prompts.h"
#include "smf_builder.h"
#include "temp_dir.h"

using namespace player;
using namespace player_test;

namespace {

struct DurationCase {
    const char* name;
    int division;
    std::vector<std::string> tracks;
    Millis expected; // worked out by hand in the comment beside each case
};

TEST(PlayerDuration, MeasuresSongsAsTheyPlay) {
    const std::vector<DurationCase> cases = {
        // 960 ticks at 1 s per quarter of 96 ticks.
        {"one slow tempo", 96, {Tempo(0, 1000000) + EndOfTrack(960)}, 10000},
        // No tempo event: 120 beats per minute, 480 ticks of 120 = 4 quarters = 2 s.
        {"default tempo", 120, {NoteOn(0) + Running(480, 60, 0) + EndOfTrack(0)}, 2000},
        // 192 ticks at 0.5 s per 96 = 1000 ms, then 192 ticks at 0.25 s per 96 = 500 ms.
        {"tempo change", 96, {Tempo(192, 250000) + EndOfTrack(192)}, 1500},
        // Tempo events count only in the first track: 192 ticks at 120 bpm.
        {"tempo in second track", 96, {EndOfTrack(96), Tempo(0, 1000000) + EndOfTrack(192)}, 1000},
        // Each tempo span is truncated on its own: three spans of 1 tick at 999999 us / 96 are
        // 10 ms each (10.4166), not 31 ms.
        {"truncation per span",
         96,
         {Tempo(0, 999999) + Tempo(1, 999999) + Tempo(1, 999999) + EndOfTrack(1)},
         30},
        // The longest track sets the end: 480 ticks at 0.5 s per 96.
        {"longest track", 96, {EndOfTrack(96), NoteOn(0) + EndOfTrack(480)}, 2500},
        // Running status, a one-byte program change, SysEx and a text event are stepped over.
        {"event kinds",
         96,
         {Program(0, 3) + NoteOn(24) + Running(24, 62, 90) + SysEx(24, "\x41\x10\x42\xF7") +
          Text(24, "verse") + VarLen(24) + std::string("\xE0\x00\x40", 3) + VarLen(24) +
          "\xD0\x10" + EndOfTrack(0)},
         750},
        // A delta padded to five bytes reads as 0.
        {"five byte delta",
         96,
         {std::string("\x80\x80\x80\x80\x00\x90\x3C\x64", 8) + EndOfTrack(96)},
         500},
        // Only End of Track at tick 0.
        {"empty song", 96, {EndOfTrack(0)}, 0},
        // No End of Track: the last event ends the track; a lone delta after it does not count.
        {"missing end of track", 96, {NoteOn(0) + Running(96, 60, 0) + VarLen(960)}, 500},
        // A meta event running past the data ends the track at its own time.
        {"meta cut short", 96, {NoteOn(0) + VarLen(192) + "\xFF\x01\x20" + "ab"}, 1000},
        // A status byte of 0xF1-0xFE: the song cannot be measured.
        {"bad status", 96, {NoteOn(0) + VarLen(96) + "\xF4" + EndOfTrack(96)}, 0},
        // A data byte before any status ends the track there, as the engine does.
        {"data before status",
         96,
         {EndOfTrack(192), VarLen(96) + "\x3C\x40" + EndOfTrack(960)},
         1000},
        // A data byte of 0x80 or more ends the track there, as the engine does: 96 ticks, not
        // the 1056 that stepping over it would give.
        {"status byte as data", 96, {NoteOn(0) + Running(96, 60, 0x90) + EndOfTrack(960)}, 500},
        // A tempo event running past the data is not played, so it does not count: the second
        // track's 192 ticks at 120 beats per minute.
        {"tempo cut short",
         96,
         {VarLen(96) + "\xFF\x51\x05" + "\x0F\x42\x40", EndOfTrack(192)},
         1000},
    };
    TempDir dir;
    for (const DurationCase& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(dir / "s.mid", Song(c.tracks.size() > 1 ? 1 : 0, c.division, c.tracks));
        RecordingPrompts prompts;
        EXPECT_EQ(SongDuration(dir / "s.mid", prompts), c.expected);
        EXPECT_TRUE(prompts.messages.empty());
    }
}

TEST(PlayerDuration, ZeroWhenTheLoaderRefuses) {
    TempDir dir;
    WriteFile(dir / "s.mid", Song(2, 96, {EndOfTrack(96)}));
    RecordingPrompts prompts;
    size_t before = platform::GlobalBytesInUse();
    EXPECT_EQ(SongDuration(dir / "s.mid", prompts), 0u);
    EXPECT_EQ(prompts.messages, std::vector<std::string>{"Unsupported MIDI file format: 2"});
    EXPECT_EQ(platform::GlobalBytesInUse(), before);
}

TEST(PlayerDuration, SpanMillisUsesA64BitProduct) {
    // 2^24 ticks at the slowest tempo would overflow 32 bits before the division.
    EXPECT_EQ(SpanMillis(1u << 24, 0xFFFFFF, 768), Millis(uint64_t(1u << 24) * 0xFFFFFF / 768000));
    EXPECT_EQ(SpanMillis(100, 500000, 0), 0u);
}

} // namespace
