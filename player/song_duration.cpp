#include "player/song_duration.h"

#include "smf/track_reader.h"

namespace player {
namespace {

struct TempoState {
    uint32_t tempo = 500000;
    uint32_t tempoTick = 0;
    Millis elapsed = 0;
    uint32_t division = 0;
};

enum class ScanResult { Ok, Failed };

// One track; `endTick` receives the tick of its last event. The track is read as the player's
// engine reads it: a trailing delta with no event after it does not count, and the track ends at
// the time of an event cut short or damaged (a data byte where none can be, or of 0x80 or more).
ScanResult ScanTrack(smf::TrackReader in, bool first, TempoState& t, uint32_t& endTick) {
    uint32_t tick = 0;
    smf::TrackEvent ev;
    for (bool more = true; more;) {
        uint32_t delta = 0;
        if (!in.ReadDelta(delta) || in.AtEnd())
            break;
        tick += delta;
        switch (in.ReadEvent(ev)) {
        case smf::EventKind::Meta:
            if (ev.type == 0x51 && first && ev.length >= 3) {
                const uint8_t* p = ev.data;
                t.elapsed += SpanMillis(tick - t.tempoTick, t.tempo, t.division);
                t.tempo = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
                t.tempoTick = tick;
            }
            break;
        case smf::EventKind::Channel:
        case smf::EventKind::SysEx:
            break;
        case smf::EventKind::BadStatus:
            return ScanResult::Failed;
        default:
            more = false;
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
        ScanResult r = ScanTrack(smf::TrackReader(data, track.length), i == 0, t, trackEnd);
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
