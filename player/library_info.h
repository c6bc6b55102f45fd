// What the player reads of the MIDI library's information record, the compatibility check, and
// the short exchanges with the library outside playing: options, configuration, the About text.
#pragma once

#include <cstdint>
#include <string>

#include "player/midi_library.h"
#include "player/prompts.h"

namespace player {

struct PlayerSettings;

inline constexpr uint16_t kPlayerVersion = 0x224;

using LibraryInfo = pulsark::InfoRecord;

LibraryInfo FetchLibraryInfo(MidiLibrary& library);
bool LibraryCompatible(const LibraryInfo& info);

// "PULSARK.DLL Version: 2.24" and "MME, Configured" for the About box.
std::string LibraryVersionText(const LibraryInfo& info);
std::string LibraryStateText(const LibraryInfo& info);

// Configures the library from the stored text, then refreshes `info`.
void ConfigureLibrary(MidiLibrary& library, const std::string& portConfig, LibraryInfo& info);

// Hands thru, Start/Stop, clock and the timer period to the library, which keeps them.
void ApplyMidiOptions(MidiLibrary& library, uint32_t window, const PlayerSettings& settings,
                      Prompts& prompts);

// The Configure command: the library's own dialog; `info` is refreshed after a change.
void RunConfigure(MidiLibrary& library, LibraryInfo& info, Prompts& prompts);

// The library's text for its pending error, read into a buffer of `size` bytes.
std::string LibraryErrorText(MidiLibrary& library, uint16_t size, uint16_t* code = nullptr);

} // namespace player
