/*
 * Decodes a ROL file image into a RolSong from front to back with one byte cursor: the header, the
 * tempo section, then the voices in turn. The helpers return false as soon as data runs short or a
 * section name differs, and ParseRol passes that on, leaving the song filled as far as it got.
 * Sections follow each other without a gap, so each reader must consume exactly its own bytes for
 * the next name to match.
 */
#include "editor/import/rol_reader.h"

#include "smf/byte_cursor.h"

#include <bit>
#include <cstring>

namespace editor::import {

namespace {

constexpr size_t kSectionNameSize = 15;

bool ReadU16le(smf::ByteCursor& c, uint16_t& v) {
    uint8_t b[2];
    if (!c.ReadBytes(b, 2))
        return false;
    // The low byte comes first: 0x2C, 0x01 gives 300.
    v = static_cast<uint16_t>(b[0] | b[1] << 8);
    return true;
}

bool ReadFloatLe(smf::ByteCursor& c, float& v) {
    uint8_t b[4];
    if (!c.ReadBytes(b, 4))
        return false;
    uint32_t bits =
        uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    // The four bytes are the bit pattern of a single precision float, low byte first: 00 00 80 3F
    // gives 1.0.
    v = std::bit_cast<float>(bits);
    return true;
}

// A section header: its 15-byte name must begin with `tag` (case matters), then a word.
bool ReadSection(smf::ByteCursor& c, const char* tag, uint16_t& word) {
    uint8_t name[kSectionNameSize];
    if (!c.ReadBytes(name, sizeof name))
        return false;
    // Only as many bytes as the tag has are compared: "Volume" checks 6 and leaves the other 9
    // free. A tag must not be longer than the name field.
    if (std::memcmp(name, tag, std::strlen(tag)) != 0)
        return false;
    return ReadU16le(c, word);
}

bool ReadValueEvents(smf::ByteCursor& c, const char* tag, std::vector<RolValueEvent>& out) {
    uint16_t count = 0;
    if (!ReadSection(c, tag, count))
        return false;
    // Each event takes 6 bytes: a count the data cannot hold fails before anything is reserved.
    if (size_t(count) * 6 > c.Remaining())
        return false;
    out.resize(count);
    for (RolValueEvent& e : out)
        if (!ReadU16le(c, e.time) || !ReadFloatLe(c, e.multiplier))
            return false;
    return true;
}

bool ReadVoice(smf::ByteCursor& c, RolVoice& voice) {
    if (!ReadSection(c, "Voix", voice.totalLength))
        return false;
    uint32_t total = 0;
    // Notes have no count: they are read until their durations reach totalLength. With a length of
    // 10 and durations of 4, the loop stops after the third note, at 12. A length of 0 reads no
    // notes, and the 32-bit sum cannot wrap when the last note passes 65535.
    while (total < voice.totalLength) {
        RolNote note;
        if (!ReadU16le(c, note.number) || !ReadU16le(c, note.duration))
            return false;
        voice.notes.push_back(note);
        total += note.duration;
    }

    uint16_t count = 0;
    if (!ReadSection(c, "Timbre", count))
        return false;
    // 14 bytes an event: 2 for the time, 9 for the name and 3 that are skipped.
    if (size_t(count) * 14 > c.Remaining())
        return false;
    voice.timbres.resize(count);
    for (RolTimbreEvent& e : voice.timbres) {
        uint8_t raw[kRolInstrumentNameSize];
        if (!ReadU16le(c, e.time) || !c.ReadBytes(raw, sizeof raw) || !c.Skip(3))
            return false;
        // The name is zero-terminated within its 9 bytes, or fills them all.
        size_t length = 0;
        while (length < sizeof raw && raw[length] != 0)
            ++length;
        e.name.assign(reinterpret_cast<const char*>(raw), length);
    }

    return ReadValueEvents(c, "Volume", voice.volumes) &&
           ReadValueEvents(c, "Pitch", voice.pitches);
}

} // namespace

bool ParseRol(const uint8_t* data, size_t size, RolSong& song) {
    // Clears whatever an earlier parse left in the song.
    song = RolSong{};
    smf::ByteCursor c(data, size);
    uint8_t header[kRolHeaderSize];
    if (!c.ReadBytes(header, sizeof header))
        return false;
    song.ticksPerBeat = static_cast<uint16_t>(header[44] | header[45] << 8);
    song.beatsPerMeasure = static_cast<uint16_t>(header[46] | header[47] << 8);

    uint8_t name[kSectionNameSize];
    uint16_t count = 0;
    // ReadSection does not fit here, because a float stands between this section's name and its
    // count.
    if (!c.ReadBytes(name, sizeof name) || std::memcmp(name, "Tempo", 5) != 0 ||
        !ReadFloatLe(c, song.basicTempo) || !ReadU16le(c, count))
        return false;
    if (size_t(count) * 6 > c.Remaining())
        return false;
    song.tempos.resize(count);
    for (RolTempoEvent& e : song.tempos)
        if (!ReadU16le(c, e.time) || !ReadFloatLe(c, e.multiplier))
            return false;

    // The array has a fixed size, so the file must hold the sections of every voice, even one
    // without notes.
    for (RolVoice& voice : song.voices)
        if (!ReadVoice(c, voice))
            return false;
    return true;
}

} // namespace editor::import
