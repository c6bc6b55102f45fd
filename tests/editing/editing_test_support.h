// Shared by the editing tests: a fresh song per test with a scripted user, and tracks built
// from and read back as plain event lists (texts spelled out).
#pragma once

#include "song/scripted_ui.h"
#include "song/track_storage.h"
#include "song/track_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace editingtest {

// One record as the tests write it: a text record carries its text instead of a handle.
struct Ev {
    uint32_t t = 0;
    uint8_t st = 0, d1 = 0, d2 = 0;
    uint16_t v = 0;
    std::string text;

    bool operator==(const Ev& o) const {
        return t == o.t && st == o.st && d1 == o.d1 && d2 == o.d2 &&
               (st == 0x20 || st == 0xF0 ? text == o.text : v == o.v);
    }
};
void PrintTo(const Ev& e, std::ostream* os);

inline Ev Note(uint32_t t, int ch, int key, int vel, int dur) {
    return {t, uint8_t(0x90 | (ch - 1)), uint8_t(key), uint8_t(vel), uint16_t(dur), {}};
}
inline Ev Msg(uint32_t t, int status, int d1, int d2 = 0) {
    return {t, uint8_t(status), uint8_t(d1), uint8_t(d2), 0, {}};
}
inline Ev Tempo(uint32_t t, int tempo) {
    return {t, 0x00, 0, 0, uint16_t(tempo), {}};
}
inline Ev Text(uint32_t t, const std::string& s) {
    return {t, 0x20, 1, 0, 0, s};
}
using Evs = std::vector<Ev>;

class EditingTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Gives row `row` (at most usedTracks) these events, packed as a loaded track is, and
    // leaves nothing expanded.
    void MakeTrack(song::TrackIndex row, const Evs& events);
    // The expanded records of `row` (made current).
    Evs Records(song::TrackIndex row);
    // The events the packed form of `row` holds, read without touching the expansion.
    Evs PackedEvents(song::TrackIndex row);

    song::ScriptedSongUi ui{true, false};
};

} // namespace editingtest
