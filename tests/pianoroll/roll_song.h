// Small songs written as Standard MIDI Files for the piano roll's and the Audition Patches
// window's tests and benchmark: one track of notes and a few other events.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace editor::test {

class SongFile {
public:
    explicit SongFile(int timebase = 120) : timebase_(timebase) {}
    SongFile& Name(const std::string& name);
    // A note on with its note off `length` ticks later.
    SongFile& Note(uint32_t time, uint32_t length, uint8_t key, uint8_t velocity = 100,
                   uint8_t channel = 0);
    // Any channel message.
    SongFile& Event(uint32_t time, std::vector<uint8_t> bytes);
    // Format 0; true when written.
    bool Write(const std::string& path) const;

private:
    struct Timed {
        uint32_t time;
        int order; // note offs before everything else at the same time
        std::vector<uint8_t> bytes;
    };
    int timebase_;
    std::string name_;
    std::vector<Timed> events_;
};

// `count` notes, four chords of four to a beat across three octaves: a dense track.
SongFile DenseSong(int count);

} // namespace editor::test
