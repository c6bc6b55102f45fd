// qvbx-smf: checks a MIDI file against the editor's reading of it.
//   qvbx-smf dump FILE                  the song as File > Open loads it
//   qvbx-smf roundtrip IN OUT           load as File > Open does, save as File > Save does
//   qvbx-smf bench REPS TRIALS FILE...  load speed in MB of input per second
// Every question is answered OK; messages go to standard error.
#include "smf/track_reader.h"
#include "song/scripted_ui.h"
#include "song/smf_reader.h"
#include "song/smf_writer.h"
#include "song/track_storage.h"
#include "song/track_table.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

void Hex(std::string& line, const uint8_t* data, size_t n) {
    // Room for a space, two hex digits and the terminator.
    char buf[4];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(buf, sizeof buf, " %02X", data[i]);
        line += buf;
    }
}

// Builds a MIDI variable-length number from its low end, seven bits a byte, with the top bit set
// on all but the last. 200 gives 48 first, then 81 in front: 81 48. Zero still yields one byte,
// 00.
std::vector<uint8_t> Vlq(uint32_t v) {
    std::vector<uint8_t> out{uint8_t(v & 0x7F)};
    while (v >>= 7)
        out.insert(out.begin(), uint8_t(0x80 | (v & 0x7F)));
    return out;
}

// One line per event: absolute tick, then the bytes with running status written out.
void DumpTrack(const uint8_t* data, size_t size) {
    smf::TrackReader in(data, size);
    smf::TrackEvent ev;
    uint32_t time = 0;
    while (!in.AtEnd()) {
        uint32_t delta;
        // Taken before the delta is read, so the raw dump at the bottom includes the delta's own
        // bytes.
        const uint8_t* start = in.Position();
        if (!in.ReadDelta(delta))
            break;
        time += delta;
        std::string line = std::to_string(time);
        switch (in.ReadEvent(ev)) {
        case smf::EventKind::EndOfData:
            return;
        case smf::EventKind::Meta:
        case smf::EventKind::SysEx:
        case smf::EventKind::EndOfTrack: {
            uint8_t lead[2] = {ev.status, ev.type};
            // A meta event has a type byte after FF; for a SysEx event the status stands alone.
            Hex(line, lead, ev.status == 0xFF ? 2 : 1);
            // The length is encoded afresh in its shortest form, so a padded one in the data, such
            // as 80 05, shows as 05.
            std::vector<uint8_t> len = Vlq(ev.length);
            Hex(line, len.data(), len.size());
            Hex(line, ev.data, ev.length);
            std::puts(line.c_str());
            // Anything after the end-of-track event is not shown.
            if (ev.kind == smf::EventKind::EndOfTrack)
                return;
            // Goes on with the next event; a break here would only leave the switch and fall into
            // the raw dump.
            continue;
        }
        case smf::EventKind::Channel:
        case smf::EventKind::BadData: { // shown as they stand
            uint8_t msg[3] = {ev.status, ev.data1, ev.data2};
            Hex(line, msg, smf::DataBytes(ev.status) + 1);
            std::puts(line.c_str());
            continue;
        }
        default:
            break;
        }
        // Bytes the editor would not read as events (a track kept as it was read).
        const uint8_t* end = in.End();
        // Once an event cannot be read, later boundaries are unknown, so the rest of the track
        // goes on one line marked "?" and the dump ends. The time already includes this event's
        // delta.
        line = std::to_string(time) + " ?";
        Hex(line, start, size_t(end - start));
        std::puts(line.c_str());
        return;
    }
}

void DumpSong() {
    const song::TrackTable& s = song::Song();
    // The format is derived from the track count, not taken from the file: one track gives 0, any
    // other count gives 1.
    std::printf("MThd format=%d ntracks=%d division=%d\n", s.usedTracks == 1 ? 0 : 1, s.usedTracks,
                s.timebase);
    for (int i = 0; i < s.usedTracks; ++i) {
        std::printf("MTrk %d\n", i);
        const song::TrackEntry& row = s.rows[size_t(i)];
        // A row without packed data still gets its MTrk heading, so the track numbers stay in step
        // with the rows.
        if (!row.packed)
            continue;
        // The pointer is good only while the block is locked, so DumpTrack has to finish before
        // the unlock.
        auto* data = static_cast<const uint8_t*>(platform::GlobalLock(row.packed));
        DumpTrack(data, row.DataLength());
        platform::GlobalUnlock(row.packed);
    }
}

bool ReadFile(const char* path, std::vector<uint8_t>& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// Reads all files into memory first, so the timing covers parsing and not the disk. Each trial
// loads the whole set `reps` times and yields one rate.
int Bench(int reps, int trials, char** files, int count) {
    std::vector<std::vector<uint8_t>> images;
    size_t bytes = 0;
    for (int i = 0; i < count; ++i) {
        images.emplace_back();
        if (!ReadFile(files[i], images.back())) {
            std::fprintf(stderr, "Cannot open file: %s\n", files[i]);
            return 1;
        }
        bytes += images.back().size();
    }
    std::vector<double> rates;
    for (int t = 0; t < trials; ++t) {
        auto start = std::chrono::steady_clock::now();
        for (int r = 0; r < reps; ++r) {
            for (const auto& image : images) {
                // Every load starts from an empty song; the cost of this reset is part of the
                // measured time.
                song::NewSong();
                song::ReadSongImage(image.data(), image.size(), 0);
            }
        }
        double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Megabytes here are 10^6 bytes: 2,000,000 bytes loaded 10 times in 0.5 s gives 40. The
        // lower bound on the time prevents a division by zero.
        rates.push_back(double(bytes) * reps / 1e6 / std::max(seconds, 1e-9));
    }
    song::NewSong();
    std::sort(rates.begin(), rates.end());
    size_t n = rates.size();
    // An even count averages the two middle rates: 10, 20, 40, 80 gives 30. At least one trial is
    // needed for these indexes to exist, which main ensures.
    double median = n % 2 ? rates[n / 2] : (rates[n / 2 - 1] + rates[n / 2]) / 2;
    std::printf("MBps=%.2f\n", median);
    return 0;
}

int Usage() {
    std::fprintf(stderr, "usage: qvbx-smf dump FILE\n"
                         "       qvbx-smf roundtrip IN OUT\n"
                         "       qvbx-smf bench REPS TRIALS FILE...\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    song::ScriptedSongUi ui(true, true);
    // Installed before any song is opened. The song code keeps using this local object, which
    // lives until main returns.
    song::SetSongUi(&ui);
    if (argc < 2)
        return Usage();
    std::string command = argv[1];
    if (command == "dump" && argc == 3) {
        if (song::OpenSong(argv[2]))
            return 1;
        // A load that returned zero still counts as failed if a fatal message was recorded.
        if (!ui.fatals.empty())
            return 1;
        DumpSong();
        return 0;
    }
    if (command == "roundtrip" && argc == 4) {
        if (song::OpenSong(argv[2]))
            return 1;
        if (song::SaveSong(argv[3]))
            return 1;
        return ui.fatals.empty() ? 0 : 1;
    }
    if (command == "bench" && argc >= 5) {
        int reps = std::atoi(argv[2]);
        int trials = std::atoi(argv[3]);
        // atoi turns text that is not a number into 0, so this test also catches words given for
        // REPS or TRIALS.
        if (reps < 1 || trials < 1)
            return Usage();
        ui.echo = false;
        return Bench(reps, trials, argv + 4, argc - 4);
    }
    return Usage();
}
