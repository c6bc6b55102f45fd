#include "player/song_duration.h"

#include "song/byte_cursor.h"

namespace player {
namespace {

struct TempoState {
    uint32_t tempo = 500000;
    uint32_t tempoTick = 0;
    Millis elapsed = 0;
    uint32_t division = 0;
};

enum class ScanResult { Ok, Failed };

// One track; `endTick` receives the tick of its last event. The data may end without an End of
// Track: like the player's engine, a trailing delta with no event after it does not count, and an
// event cut short ends the track at its own time.
ScanResult ScanTrack(song::ByteCursor in, bool first, TempoState& t, uint32_t& endTick) {
    uint32_t tick = 0;
    uint8_t runningStatus = 0;
    for (;;) {
        uint32_t delta = 0;
        if (!in.ReadVarLen(delta, 5) || in.AtEnd())
            break;
        tick += delta;
        uint8_t byte = 0;
        in.ReadU8(byte);
        if (byte == 0xFF) {
            uint8_t type = 0;
            if (!in.ReadU8(type) || type == 0x2F)
                break;
            uint32_t length = 0;
            if (!in.ReadVarLen(length, 5))
                break;
            if (type == 0x51 && first && length >= 3 && in.Remaining() >= 3) {
                const uint8_t* p = in.Here();
                t.elapsed += SpanMillis(tick - t.tempoTick, t.tempo, t.division);
                t.tempo = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
                t.tempoTick = tick;
            }
            if (!in.Skip(length))
                break;
        } else if (byte == 0xF0 || byte == 0xF7) {
            uint32_t length = 0;
            if (!in.ReadVarLen(length, 5) || !in.Skip(length))
                break;
        } else {
            if (byte & 0x80) {
                if (byte > 0xEF)
                    return ScanResult::Failed;
                runningStatus = byte;
            } else if (runningStatus == 0) {
                // The engine ends a track at a data byte that has no status to run on.
                break;
            } else {
                in.Back(1);
            }
            bool twoBytes = (runningStatus >= 0x80 && runningStatus <= 0xBF) ||
                            (runningStatus >= 0xE0 && runningStatus <= 0xEF);
            if (!in.Skip(twoBytes ? 2 : 1))
                break;
        }
    }
    endTick = tick;
    return ScanResult::Ok;
}

} // namespace

Millis SpanMillis(uint32_t ticks, uint32_t usPerQuarter, uint32_t division) {
    uint64_t divisor = uint64_t(division) * 1000;
    if (divisor == 0)
        return 0;
    return Millis(uint64_t(ticks) * usPerQuarter / divisor);
}

Millis ScanSongDuration(const LoadedSong& song) {
    TempoState t;
    t.division = song.division > 0 ? uint32_t(song.division) : 0;
    uint32_t endTick = 0;
    for (int i = 0; i < song.trackCount; ++i) {
        const TrackBlock& track = song.tracks[size_t(i)];
        const auto* data = static_cast<const uint8_t*>(platform::GlobalLock(track.block));
        if (!data && track.length)
            return 0;
        uint32_t trackEnd = 0;
        ScanResult r = ScanTrack(song::ByteCursor(data, track.length), i == 0, t, trackEnd);
        if (data)
            platform::GlobalUnlock(track.block);
        if (r == ScanResult::Failed)
            return 0;
        if (trackEnd > endTick)
            endTick = trackEnd;
    }
    return t.elapsed + SpanMillis(endTick - t.tempoTick, t.tempo, t.division);
}

Millis SongDuration(const std::string& path, Prompts& prompts, LoadFailure* why) {
    LoadedSong song;
    if (!LoadSong(path, song, prompts, why))
        return 0;
    Millis ms = ScanSongDuration(song);
    ReleaseSong(song);
    return ms;
}

} // namespace player
