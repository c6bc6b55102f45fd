#include "player/library_info.h"

#include <vector>

#include "player/settings.h"

namespace player {
namespace {

uint16_t Word(const uint8_t* b, size_t offset) {
    return uint16_t(b[offset] | b[offset + 1] << 8);
}

std::string Text(const uint8_t* b, size_t offset, size_t size) {
    size_t n = 0;
    while (n < size && b[offset + n])
        ++n;
    return std::string(reinterpret_cast<const char*>(b + offset), n);
}

} // namespace

LibraryInfo ParseLibraryInfo(const uint8_t* bytes, size_t size) {
    uint8_t b[kLibraryInfoSize] = {};
    for (size_t i = 0; i < size && i < kLibraryInfoSize; ++i)
        b[i] = bytes[i];
    LibraryInfo info;
    info.version = Word(b, 2);
    info.driver = Text(b, 8, 4);
    info.portCount = Word(b, 20);
    info.lowestMessage = Word(b, 24);
    info.highestMessage = Word(b, 26);
    info.level = int16_t(Word(b, 28));
    info.playback = Word(b, 36);
    info.oldestProgram = Word(b, 40);
    info.portConfig = Text(b, 42, 128);
    return info;
}

LibraryInfo FetchLibraryInfo(MidiLibrary& library) {
    uint8_t b[kLibraryInfoSize] = {};
    library.MIDIVERSION(b, sizeof b);
    return ParseLibraryInfo(b, sizeof b);
}

bool LibraryCompatible(const LibraryInfo& info) {
    return info.version >= kPlayerVersion && info.oldestProgram <= kPlayerVersion &&
           info.lowestMessage <= 1124 && info.highestMessage >= 1134 && info.level >= 40 &&
           info.playback != 0;
}

std::string LibraryVersionText(const LibraryInfo& info) {
    return Format("PULSARK.DLL Version: %x.%02x", info.version >> 8, info.version & 0xFF);
}

std::string LibraryStateText(const LibraryInfo& info) {
    return Format("%s, %s", info.driver.c_str(), info.portCount ? "Configured" : "Unconfigured");
}

void ConfigureLibrary(MidiLibrary& library, const std::string& portConfig, LibraryInfo& info) {
    library.X04(portConfig.empty() ? nullptr : portConfig.c_str());
    info = FetchLibraryInfo(library);
}

std::string LibraryErrorText(MidiLibrary& library, uint16_t size, uint16_t* code) {
    std::vector<char> buffer(size, '\0');
    uint16_t c = library.X13(buffer.data(), size);
    if (code)
        *code = c;
    buffer.back() = '\0';
    return buffer.data();
}

void ApplyMidiOptions(MidiLibrary& library, uint32_t window, const PlayerSettings& s,
                      Prompts& prompts) {
    if (!library.X40(window)) {
        uint16_t code = 0;
        std::string text = LibraryErrorText(library, 256, &code);
        // Not configured yet, or another program playing: nothing to tell.
        if (code != 2 && code != 3)
            prompts.Inform(text);
        return;
    }
    library.X22(s.thru ? 0 : 1, 0);
    library.X22(s.sendRt ? 15 : 16, 0);
    library.X22(s.sendClk ? 17 : 18, 0);
    library.X22(26, uint16_t(s.timer));
    if (!library.X10())
        prompts.Inform("Error closing MIDI routines");
}

void RunConfigure(MidiLibrary& library, LibraryInfo& info, Prompts& prompts) {
    library.X13(nullptr, 0);
    if (library.X11()) {
        info = FetchLibraryInfo(library);
        return;
    }
    uint16_t code = 0;
    std::string text = LibraryErrorText(library, 256, &code);
    if (code == 3)
        prompts.Inform(text);
}

} // namespace player
