// The editor's short uses of the MIDI library outside a run: passing on its MIDI settings,
// resetting the devices, sounding one event with its note-off a quarter second later. Also the
// library's information record and the check that the library fits this program.
#pragma once

#include "pulsark/client.h"
#include "song/track_storage.h"

#include <cstdint>
#include <string>

namespace editor {

using LibraryInfo = pulsark::InfoRecord;

LibraryInfo FetchLibraryInfo();
// The record as last fetched.
LibraryInfo& CurrentLibraryInfo();
bool LibraryCompatible(const LibraryInfo& info);

// The library's last error text (and its code).
inline std::string LibraryErrorText(uint16_t* code = nullptr, uint16_t size = 256) {
    const pulsark::LibraryError error = pulsark::Client().TakeError(size < 256 ? size : 256);
    if (code)
        *code = error.code;
    return error.text;
}

inline constexpr uint32_t kNoteOffDue = 0x463;

void ApplyLibrarySettings();
void ResetDevices();
void SoundEvent(const song::EventRecord& event);
void SoundEventAt(int index);
// The main window's handling of kNoteOffDue.
void NoteOffDue(uintptr_t wParam, intptr_t lParam);

} // namespace editor
