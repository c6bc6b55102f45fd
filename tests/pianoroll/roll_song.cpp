/*
 * Builds single-track standard MIDI files for the tests. The chained calls only collect messages
 * with absolute tick times, in whatever order they come. Write then sorts them, turns the times
 * into deltas, and puts header and track on disk in one go.
 */
#include "roll_song.h"

#include <algorithm>
#include <fstream>

namespace editor::test {
namespace {

// Seven bits per byte, highest group first, with the top bit set on all but the last byte: 200
// becomes 0x81 0x48. Zero still yields one byte, and five bytes hold a full 32-bit value.
void VarLen(std::vector<uint8_t>& out, uint32_t value) {
    uint8_t bytes[5];
    int n = 0;
    do {
        bytes[n++] = uint8_t(value & 0x7F);
        value >>= 7;
    } while (value);
    while (n--)
        out.push_back(uint8_t(bytes[n] | (n ? 0x80 : 0)));
}

void Word(std::vector<uint8_t>& out, uint32_t value, int size) {
    for (int i = size - 1; i >= 0; --i)
        out.push_back(uint8_t(value >> (8 * i)));
}

} // namespace

SongFile& SongFile::Name(const std::string& name) {
    name_ = name;
    return *this;
}

SongFile& SongFile::Note(uint32_t time, uint32_t length, uint8_t key, uint8_t velocity,
                         uint8_t channel) {
    events_.push_back({time, 1, {uint8_t(0x90 | channel), key, velocity}});
    // Note offs as note ons of velocity 0, so that running status keeps a dense track small.
    events_.push_back({time + length, 0, {uint8_t(0x90 | channel), key, 0}});
    return *this;
}

SongFile& SongFile::Event(uint32_t time, std::vector<uint8_t> bytes) {
    events_.push_back({time, 1, std::move(bytes)});
    return *this;
}

bool SongFile::Write(const std::string& path) const {
    std::vector<Timed> events = events_;
    // At equal times order 0 goes first, so a note ending where the same key starts again does not
    // cut off the new one. The stable sort keeps other ties in the order they were added.
    std::stable_sort(events.begin(), events.end(), [](const Timed& a, const Timed& b) {
        return a.time != b.time ? a.time < b.time : a.order < b.order;
    });
    std::vector<uint8_t> body;
    if (!name_.empty()) {
        body.insert(body.end(), {0x00, 0xFF, 0x03});
        VarLen(body, uint32_t(name_.size()));
        body.insert(body.end(), name_.begin(), name_.end());
    }
    uint32_t last = 0;
    uint8_t status = 0;
    for (const Timed& e : events) {
        VarLen(body, e.time - last);
        last = e.time;
        const bool running = e.bytes.front() == status;
        status = e.bytes.front();
        body.insert(body.end(), e.bytes.begin() + (running ? 1 : 0), e.bytes.end());
    }
    body.insert(body.end(), {0x00, 0xFF, 0x2F, 0x00});
    std::vector<uint8_t> file = {'M', 'T', 'h', 'd'};
    Word(file, 6, 4);
    Word(file, 0, 2);
    Word(file, 1, 2);
    Word(file, uint32_t(timebase_), 2);
    file.insert(file.end(), {'M', 'T', 'r', 'k'});
    // The chunk length precedes the data, so the body has to be complete by here.
    Word(file, uint32_t(body.size()), 4);
    file.insert(file.end(), body.begin(), body.end());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    return bool(out);
}

// Four notes start together every 30 ticks, lasting 29, 59 or 89 ticks, so many overlap the next
// groups. A key returns only after 48 notes, 360 ticks later, so equal keys never overlap.
SongFile DenseSong(int count) {
    SongFile song(120);
    song.Name("Dense");
    for (int i = 0; i < count; ++i) {
        const uint32_t time = uint32_t(i / 4) * 30;
        const uint8_t key = uint8_t(36 + (i * 7) % 48);
        song.Note(time, 29 + uint32_t(i % 3) * 30, key, uint8_t(40 + i % 80));
    }
    return song;
}

} // namespace editor::test
