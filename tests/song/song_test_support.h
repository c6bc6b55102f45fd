// Shared by the song tests: a scripted user, a memory clipboard, a fresh song for each test,
// and small builders for track bytes and file images.
#pragma once

#include "song/scripted_ui.h"
#include "song/smf_reader.h"
#include "song/track_storage.h"
#include "song/track_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

namespace songtest {

using Bytes = std::vector<uint8_t>;

inline Bytes Vlq(uint32_t v) {
    Bytes out{uint8_t(v & 0x7F)};
    while (v >>= 7)
        out.insert(out.begin(), uint8_t(0x80 | (v & 0x7F)));
    return out;
}

inline Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

inline Bytes U16(uint32_t v) {
    return {uint8_t(v >> 8), uint8_t(v)};
}
inline Bytes U32(uint32_t v) {
    return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
}

inline Bytes Header(uint16_t format, uint16_t tracks, uint16_t division) {
    return Cat({{'M', 'T', 'h', 'd'}, U32(6), U16(format), U16(tracks), U16(division)});
}
inline Bytes Chunk(const Bytes& body) {
    return Cat({{'M', 'T', 'r', 'k'}, U32(uint32_t(body.size())), body});
}
inline Bytes Meta(uint32_t delta, uint8_t type, const Bytes& data) {
    return Cat({Vlq(delta), {0xFF, type}, Vlq(uint32_t(data.size())), data});
}
inline Bytes Text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}
inline const Bytes kEnd = {0x00, 0xFF, 0x2F, 0x00};
// A one-note track that ends at tick `length`.
inline Bytes NoteTrack(uint8_t key = 60, uint32_t length = 60) {
    return Cat({{0x00, 0x90, key, 100}, Vlq(length), {key, 0}, kEnd});
}
inline Bytes SongImage(uint16_t division, const std::vector<Bytes>& tracks, uint16_t format = 1) {
    Bytes out = Header(format, uint16_t(tracks.size()), division);
    for (const Bytes& t : tracks)
        out = Cat({out, Chunk(t)});
    return out;
}

inline std::string FixturePath(const std::string& name) {
    const char* root = std::getenv("QVBX_SOURCE_DIR");
    return std::string(root ? root : QVBX_SONG_SOURCE_DIR) + "/tests/fixtures/" + name;
}
inline Bytes ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The packed bytes of a row.
inline Bytes Packed(song::TrackIndex row) {
    const song::TrackEntry& t = song::Song()[row];
    if (!t.packed)
        return {};
    auto* p = static_cast<const uint8_t*>(platform::GlobalLock(t.packed));
    Bytes out(p, p + t.packedLength);
    platform::GlobalUnlock(t.packed);
    return out;
}

// Gives a row these packed bytes (as a loaded track would have them) and scans it.
void SetPacked(song::TrackIndex row, const Bytes& bytes);

class SongTest : public ::testing::Test {
protected:
    void SetUp() override {
        song::SetSongUi(&ui);
        song::SetSongClipboard(&clipboard);
        song::NewSong();
        blocksAtStart = platform::GlobalBytesInUse();
    }
    void TearDown() override {
        song::NewSong();
        EXPECT_TRUE(ui.fatals.empty()) << ui.fatals.front();
        EXPECT_EQ(ui.shownWhileLocked, std::vector<std::string>{});
        song::SetSongUi(nullptr);
        song::SetSongClipboard(nullptr);
        platform::GlobalFailNextAllocations(0);
    }
    // Loads an image as a new song (File > Open's path without the file).
    int Load(const Bytes& image) {
        song::NewSong();
        return song::ReadSongImage(image.data(), image.size(), 0);
    }
    // The expanded records of the current track.
    std::vector<song::EventRecord> Records() {
        song::EventRecord* r = song::LockNotes();
        std::vector<song::EventRecord> out;
        if (!r)
            return out;
        out.assign(r, r + song::Expanded().eventTotal);
        song::UnlockNotes(false);
        return out;
    }

    song::ScriptedSongUi ui{true, false};
    song::MemoryClipboard clipboard;
    size_t blocksAtStart = 0;
};

} // namespace songtest
