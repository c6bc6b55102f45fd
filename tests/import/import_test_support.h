// Shared by the import tests: a scripted user, a fresh song and settings file for each test,
// ROL images built piece by piece, and the records of a track.
#pragma once

#include "platform/memory.h"
#include "song/scripted_ui.h"
#include "song/track_storage.h"
#include "song/track_table.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace importtest {

using Bytes = std::vector<uint8_t>;

// Appends the low 16 bits of `v`, low byte first: 0x0102 goes out as 02 01. Higher bits are
// dropped, so a list must stay within 65535 entries for its count to match what follows.
inline void Le16(Bytes& out, uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
// Copies the bit pattern, not the value, which lets tests put infinity and NaN into an image
// unchanged. The shifts give low byte first on any host: 1.0f is 0x3F800000 and is written 00 00
// 80 3F.
inline void LeFloat(Bytes& out, float f) {
    uint32_t v = std::bit_cast<uint32_t>(f);
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}
// Fills exactly `size` bytes, because later fields sit at fixed distances. Short names are padded
// with zeros and long ones cut; a name of exactly `size` characters has no zero after it.
inline void Name(Bytes& out, const std::string& name, size_t size) {
    for (size_t i = 0; i < size; ++i)
        out.push_back(i < name.size() ? uint8_t(name[i]) : 0);
}

// Note number 0 is a rest, and notes carry no times: each starts where the one before ended. The
// durations are not checked against totalLength, so a test must set both to agree, or apart on
// purpose.
struct RolVoiceSpec {
    uint16_t totalLength = 0;
    std::vector<std::pair<uint16_t, uint16_t>> notes;      // number, duration
    std::vector<std::pair<uint16_t, std::string>> timbres; // time, name
    std::vector<std::pair<uint16_t, float>> volumes;       // time, multiplier
    std::vector<std::pair<uint16_t, float>> pitches;       // time, multiplier
    std::string voiceTag = "Voix";
};

// The defaults build an image that imports: one tempo event and 11 silent voices, which with the
// tempo track make 12 tracks.
struct RolSpec {
    uint16_t ticksPerBeat = 4;
    uint16_t beatsPerMeasure = 4;
    float basicTempo = 120.0f;
    std::vector<std::pair<uint16_t, float>> tempos{{0, 1.0f}};
    std::vector<RolVoiceSpec> voices = std::vector<RolVoiceSpec>(11);
};

// Sizes that tests patching bytes depend on: a 182-byte header, 21 bytes of tempo heading plus 6
// per event, then for each voice 68 bytes of headings plus 4 per note, 14 per timbre and 6 per
// volume or pitch.
inline Bytes BuildRol(const RolSpec& spec) {
    Bytes out(182, 0);
    out[0] = 4; // version
    std::memcpy(&out[4], "\\roll\\default", 13);
    out[44] = uint8_t(spec.ticksPerBeat);
    out[45] = uint8_t(spec.ticksPerBeat >> 8);
    out[46] = uint8_t(spec.beatsPerMeasure);
    out[47] = uint8_t(spec.beatsPerMeasure >> 8);
    Name(out, "Tempo", 15);
    LeFloat(out, spec.basicTempo);
    Le16(out, uint32_t(spec.tempos.size()));
    for (auto [t, m] : spec.tempos) {
        Le16(out, t);
        LeFloat(out, m);
    }
    for (const RolVoiceSpec& v : spec.voices) {
        Name(out, v.voiceTag, 15);
        Le16(out, v.totalLength);
        // Notes are the one list written without a count; their end shows only in the durations
        // adding up to totalLength.
        for (auto [n, d] : v.notes) {
            Le16(out, n);
            Le16(out, d);
        }
        Name(out, "Timbre", 15);
        Le16(out, uint32_t(v.timbres.size()));
        for (const auto& [t, name] : v.timbres) {
            Le16(out, t);
            Name(out, name, 9);
            out.insert(out.end(), {0, 0, 0});
        }
        Name(out, "Volume", 15);
        Le16(out, uint32_t(v.volumes.size()));
        for (auto [t, m] : v.volumes) {
            Le16(out, t);
            LeFloat(out, m);
        }
        Name(out, "Pitch", 15);
        Le16(out, uint32_t(v.pitches.size()));
        for (auto [t, m] : v.pitches) {
            Le16(out, t);
            LeFloat(out, m);
        }
    }
    return out;
}

inline void WriteFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The records of a track (expanding it).
inline std::vector<song::EventRecord> Records(song::TrackIndex track) {
    std::vector<song::EventRecord> out;
    if (song::SwitchTrack(track) != 0)
        return out;
    song::EventRecord* r = song::LockNotes();
    if (!r)
        return out;
    // The copy is made under the lock, and the count is read after the switch so that it belongs
    // to this track.
    out.assign(r, r + song::Expanded().eventTotal);
    song::UnlockNotes(false);
    return out;
}

// A record as text, so that a failed comparison shows what differs.
inline std::string Show(const song::EventRecord& r) {
    char text[64];
    std::snprintf(text, sizeof text, "%u:%02X %u %u %u", r.Time(), r.status, r.data1, r.data2,
                  r.value);
    return text;
}
inline std::vector<std::string> Show(const std::vector<song::EventRecord>& records) {
    std::vector<std::string> out;
    for (const auto& r : records)
        out.push_back(Show(r));
    return out;
}

class ImportTest : public ::testing::Test {
protected:
    // The scripted user goes in before the first song call, so that anything the song code asks or
    // reports lands in `ui`. Process number and test name keep parallel runs apart.
    void SetUp() override {
        song::SetSongUi(&ui);
        song::NewSong();
        dir = std::filesystem::temp_directory_path() /
              ("qvbx-import-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir); // left by an earlier process of the same number
        // The name of a parameterised test contains a slash, so parent directories may have to be
        // made too.
        std::filesystem::create_directories(dir);
        settings = (dir / "quavrbox.ini").string();
    }
    // Clears the song while `ui` is still installed, so messages from that step are checked as
    // well. The pointer must be reset before the fixture, which owns `ui`, is destroyed.
    void TearDown() override {
        song::NewSong();
        EXPECT_TRUE(ui.fatals.empty());
        EXPECT_EQ(ui.shownWhileLocked, std::vector<std::string>{});
        song::SetSongUi(nullptr);
        platform::GlobalFailNextAllocations(0);
        std::filesystem::remove_all(dir);
    }
    std::string Path(const std::string& name) const { return (dir / name).string(); }

    song::ScriptedSongUi ui{true, false};
    std::filesystem::path dir;
    std::string settings;
};

} // namespace importtest
