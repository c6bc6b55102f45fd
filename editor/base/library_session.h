// The editor's short uses of the MIDI library outside a run: passing on its MIDI settings,
// resetting the devices, sounding one event with its note-off a quarter second later. Also the
// library's information record and the check that the library fits this program.
#pragma once

#include "pulsark/pulsark.h"
#include "song/track_storage.h"

#include <cstdint>
#include <string>

namespace editor {

struct LibraryInfo {
    uint16_t size = 0;
    uint16_t version = 0;
    std::string driver; // "MME"
    uint16_t portsConfigured = 0;
    uint16_t firstMessage = 0;
    uint16_t lastMessage = 0;
    uint16_t level = 0;
    bool sysEx = false;
    bool recording = false;
    bool playback = false;
    uint16_t oldestProgram = 0;
    std::string config;
    bool thru = false;
};

LibraryInfo FetchLibraryInfo();
// The record as last fetched.
LibraryInfo& CurrentLibraryInfo();
bool LibraryCompatible(const LibraryInfo& info);

// The library's last error text (and its code).
inline std::string LibraryErrorText(uint16_t* code = nullptr, uint16_t size = 256) {
    char text[256] = {};
    const uint16_t c = X13(text, size < sizeof text ? size : uint16_t(sizeof text));
    if (code)
        *code = c;
    return text;
}

inline constexpr uint32_t kNoteOffDue = 0x463;

void ApplyLibrarySettings();
void ResetDevices();
void SoundEvent(const song::EventRecord& event);
void SoundEventAt(int index);
// The main window's handling of kNoteOffDue.
void NoteOffDue(uintptr_t wParam, intptr_t lParam);

} // namespace editor
