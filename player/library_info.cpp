/*
 * Wraps short exchanges with the MIDI library outside playing. Most calls go through a temporary
 * Client, while setting options needs a Session that is opened and released within the call.
 * Callers hold the LibraryInfo copy, which the two configuring functions fetch again so that it
 * follows the library's state.
 */
#include "player/library_info.h"

#include <vector>

#include "player/settings.h"

namespace player {
namespace {

// Not configured yet, or another program playing: nothing to tell.
bool Untold(uint16_t code) {
    return code == PKE_NOT_CONFIGURED || code == PKE_IN_USE;
}

} // namespace

LibraryInfo FetchLibraryInfo(MidiLibrary& library) {
    return pulsark::Client(library).Info();
}

bool LibraryCompatible(const LibraryInfo& info) {
    return info.Compatible(kPlayerVersion) && info.playback;
}

std::string LibraryVersionText(const LibraryInfo& info) {
    // Both bytes print as hexadecimal digits, so 0x224 reads "2.24" and 0x205 reads "2.05".
    return Format("PULSARK.DLL Version: %x.%02x", info.version >> 8, info.version & 0xFF);
}

std::string LibraryStateText(const LibraryInfo& info) {
    return Format("%s, %s", info.driver.c_str(), info.portCount ? "Configured" : "Unconfigured");
}

void ConfigureLibrary(MidiLibrary& library, const std::string& portConfig, LibraryInfo& info) {
    pulsark::Client(library).Configure(portConfig);
    info = FetchLibraryInfo(library);
}

std::string LibraryErrorText(MidiLibrary& library, uint16_t size, uint16_t* code) {
    pulsark::LibraryError error = pulsark::Client(library).TakeError(size);
    if (code)
        *code = error.code;
    return error.text;
}

void ApplyMidiOptions(MidiLibrary& library, uint32_t window, const PlayerSettings& s,
                      Prompts& prompts) {
    pulsark::Session session(window, library);
    if (!session) {
        uint16_t code = 0;
        std::string text = LibraryErrorText(library, 256, &code);
        // The other codes are shown to the user; in either case no option is applied.
        if (!Untold(code))
            prompts.Inform(text);
        return;
    }
    session.SetThru(s.thru != 0);
    session.SetSendStartStop(s.sendRt != 0);
    session.SetSendClock(s.sendClk != 0);
    session.SetMinTimerPeriod(uint16_t(s.timer));
    // Released explicitly rather than left to the destructor, so that a failure can be reported.
    if (!session.Release())
        prompts.Inform("Error closing MIDI routines");
}

void RunConfigure(MidiLibrary& library, LibraryInfo& info, Prompts& prompts) {
    const pulsark::Client client(library);
    // Clears an earlier error first, so the code read below belongs to this dialog.
    client.ClearError();
    if (client.ConfigureByDialog()) {
        info = FetchLibraryInfo(library);
        return;
    }
    uint16_t code = 0;
    std::string text = LibraryErrorText(library, 256, &code);
    // Here "in use" is reported, unlike in ApplyMidiOptions, because the user asked for this
    // command; other outcomes stay silent and `info` keeps its values.
    if (code == PKE_IN_USE)
        prompts.Inform(text);
}

} // namespace player
