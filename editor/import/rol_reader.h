// AdLib ROL song files as read: the header's timebase and metre, the tempo section and the 11
// voices with their notes, instruments, volumes and pitch bends. Only checks the layout; turning
// the values into MIDI is the importer's business.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace editor::import {

inline constexpr int kRolVoices = 11;
inline constexpr size_t kRolHeaderSize = 182;
inline constexpr size_t kRolInstrumentNameSize = 9;

struct RolTempoEvent {
    uint16_t time = 0;
    float multiplier = 1.0f;
};

struct RolNote {
    uint16_t number = 0; // 0 = rest
    uint16_t duration = 0;
};

struct RolTimbreEvent {
    uint16_t time = 0;
    std::string name; // at most 9 characters
};

struct RolValueEvent {
    uint16_t time = 0;
    float multiplier = 0.0f;
};

struct RolVoice {
    uint16_t totalLength = 0;
    std::vector<RolNote> notes;
    std::vector<RolTimbreEvent> timbres;
    std::vector<RolValueEvent> volumes;
    std::vector<RolValueEvent> pitches;
};

struct RolSong {
    uint16_t ticksPerBeat = 0;
    uint16_t beatsPerMeasure = 0;
    float basicTempo = 0.0f;
    std::vector<RolTempoEvent> tempos;
    std::array<RolVoice, kRolVoices> voices;
};

// True when the whole layout could be read: a section header or event cut short, or a section
// name that does not match, is a failure. Values are not judged here.
bool ParseRol(const uint8_t* data, size_t size, RolSong& song);

} // namespace editor::import
