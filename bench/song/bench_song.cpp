// The song's heavy paths: expanding and packing a full track, loading and saving a large song,
// and how loading grows with the number of tracks.
#include "song/scripted_ui.h"
#include "song/smf_reader.h"
#include "song/smf_writer.h"
#include "song/track_storage.h"
#include "song/track_table.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

void Put(Bytes& out, std::initializer_list<uint8_t> b) {
    out.insert(out.end(), b);
}

// A track body of about `bytes` bytes: notes that change channel every time (no running
// status, 8 bytes a note), a controller every eighth note unless `plainNotes`, then the end
// of track.
Bytes TrackBody(size_t bytes, uint8_t seed, bool plainNotes = false) {
    Bytes out;
    int n = 0;
    while (out.size() + 16 < bytes) {
        uint8_t ch = uint8_t(n & 1);
        uint8_t key = uint8_t(36 + (n * 7 + seed) % 48);
        Put(out, {0x00, uint8_t(0x90 | ch), key, 100, 0x3C, uint8_t(0x80 | ch), key, 64});
        if (!plainNotes && n % 8 == 7)
            Put(out, {0x00, 0xB0, 7, uint8_t(n & 0x7F)});
        ++n;
    }
    Put(out, {0x00, 0xFF, 0x2F, 0x00});
    return out;
}

Bytes SongImage(int tracks, size_t trackBytes) {
    Bytes out = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, uint8_t(tracks), 0, 120};
    for (int i = 0; i < tracks; ++i) {
        Bytes body = TrackBody(trackBytes, uint8_t(i));
        uint32_t n = uint32_t(body.size());
        Put(out,
            {'M', 'T', 'r', 'k', uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)});
        out.insert(out.end(), body.begin(), body.end());
    }
    return out;
}

struct Quiet {
    Quiet() { song::SetSongUi(&ui); }
    ~Quiet() { song::SetSongUi(nullptr); }
    song::ScriptedSongUi ui{true, false};
};

void BM_ExpandPack64KTrack(benchmark::State& state) {
    Quiet quiet;
    Bytes body = TrackBody(64000, 0, true); // 8 000 notes, just under a full track
    song::NewSong();
    song::TrackEntry& row = song::Song()[0];
    row.packed = platform::GlobalAlloc(platform::GHND, body.size());
    std::memcpy(platform::GlobalLock(row.packed), body.data(), body.size());
    platform::GlobalUnlock(row.packed);
    row.packedLength = uint32_t(body.size());
    song::Song().usedTracks = 1;
    for (auto _ : state) {
        song::DiscardExpanded();
        if (song::SwitchTrack(0))
            state.SkipWithError("expansion failed");
        song::Expanded().expandedModified = true;
        if (song::CommitTrack(false))
            state.SkipWithError("packing failed");
    }
    state.counters["records"] = song::Expanded().eventTotal;
    state.counters["packed_bytes"] = song::Song()[0].packedLength;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(body.size()));
    song::NewSong();
}
BENCHMARK(BM_ExpandPack64KTrack)->Unit(benchmark::kMillisecond);

// Loads of a 64-track image of about 1 MB, and of 1..64 tracks of the same size each.
void BM_LoadSong(benchmark::State& state) {
    Quiet quiet;
    int tracks = int(state.range(0));
    Bytes image = SongImage(tracks, 1000000 / 64);
    for (auto _ : state) {
        song::NewSong();
        if (song::ReadSongImage(image.data(), image.size(), 0))
            state.SkipWithError("load failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(image.size()));
    state.SetComplexityN(tracks);
    state.counters["file_bytes"] = double(image.size());
    song::NewSong();
}
BENCHMARK(BM_LoadSong)
    ->RangeMultiplier(2)
    ->Range(1, 64)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

void BM_SaveSong1MB64Tracks(benchmark::State& state) {
    Quiet quiet;
    Bytes image = SongImage(64, 1000000 / 64);
    song::NewSong();
    song::ReadSongImage(image.data(), image.size(), 0);
    std::string path = "/tmp/bench_song_" + std::to_string(::getpid()) + ".mid";
    for (auto _ : state)
        if (song::WriteSongFile(path))
            state.SkipWithError("save failed");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(image.size()));
    std::remove(path.c_str());
    song::NewSong();
}
BENCHMARK(BM_SaveSong1MB64Tracks)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
