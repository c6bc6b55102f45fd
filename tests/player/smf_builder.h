// Small Standard MIDI Files built byte by byte for the player's tests.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace player_test {

// Writes seven bits a byte, highest group first, with the top bit set on all but the last byte.
// 200 becomes 0x81 0x48, since 200 = 1 x 128 + 72; 0 still gives one byte.
inline std::string VarLen(uint32_t v) {
    std::string out(1, char(v & 0x7F));
    while (v >>= 7)
        out.insert(out.begin(), char(0x80 | (v & 0x7F)));
    return out;
}
inline std::string Be16(int v) {
    return {char((v >> 8) & 0xFF), char(v & 0xFF)};
}
inline std::string Be32(uint32_t v) {
    return {char(v >> 24), char((v >> 16) & 0xFF), char((v >> 8) & 0xFF), char(v & 0xFF)};
}

// The fields fill six bytes. A larger length is padded with zeros to match; a smaller one changes
// only the stated length.
inline std::string Header(int format, int tracks, int division, uint32_t length = 6) {
    std::string h = "MThd" + Be32(length) + Be16(format) + Be16(tracks) + Be16(division);
    return h + std::string(length > 6 ? length - 6 : 0, '\0');
}
inline std::string Chunk(const std::string& tag, const std::string& body) {
    return tag + Be32(uint32_t(body.size())) + body;
}
inline std::string Track(const std::string& body) {
    return Chunk("MTrk", body);
}

// Events, each with its delta time.
inline std::string Tempo(uint32_t delta, uint32_t us) {
    // Dropping the top byte leaves the three the event holds: 500000 becomes 07 A1 20. Values from
    // 2^24 up do not fit.
    return VarLen(delta) + "\xFF\x51\x03" + Be32(us).substr(1);
}
inline std::string NoteOn(uint32_t delta, int key = 60, int vel = 100) {
    return VarLen(delta) + char(0x90) + char(key) + char(vel);
}
// Has no status byte, so it must follow a channel event whose status it reuses.
inline std::string Running(uint32_t delta, int d1, int d2) {
    return VarLen(delta) + char(d1) + char(d2);
}
inline std::string Program(uint32_t delta, int program) {
    return VarLen(delta) + char(0xC0) + char(program);
}
inline std::string SysEx(uint32_t delta, const std::string& data) {
    return VarLen(delta) + char(0xF0) + VarLen(uint32_t(data.size())) + data;
}
inline std::string Text(uint32_t delta, const std::string& text) {
    return VarLen(delta) + "\xFF\x01" + VarLen(uint32_t(text.size())) + text;
}
inline std::string EndOfTrack(uint32_t delta) {
    // The zero length is added as a counted string, because a zero inside the literal would end
    // it.
    return VarLen(delta) + "\xFF\x2F" + std::string(1, '\0');
}

// The track count comes from the bodies, and each body must bring its own EndOfTrack.
inline std::string Song(int format, int division, const std::vector<std::string>& bodies) {
    std::string s = Header(format, int(bodies.size()), division);
    for (const auto& b : bodies)
        s += Track(b);
    return s;
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

} // namespace player_test
