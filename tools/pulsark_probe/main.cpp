// pulsark-probe list
// pulsark-probe play [CONFIG] [PORT]
//
// `list` prints the output and input devices with the checksums a PortConfigString names them
// by. `play` configures the library from CONFIG (default: the string the programs stored, else
// "D0,65535") and sounds a middle C for half a second on PORT (default 0).
#include "platform/mmsystem.h"
#include "platform/profile.h"
#include "pulsark/client.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

// The process exit status: kUsage also covers a PORT the configuration lacks, and kConfigure also
// covers a string that is accepted but opens no output.
enum Exit { kOk = 0, kUsage = 1, kConfigure = 2, kInUse = 3, kSend = 4 };

std::string LastErrorText() {
    const pulsark::LibraryError error = pulsark::Client().TakeError(128);
    return std::to_string(error.code) + " (" + error.text + ")";
}

int List() {
    using namespace platform;
    midiRescanDevices();
    std::printf("Output devices:\n");
    // The index only identifies a device in this listing; a configuration string names it by the
    // checksum in the last column.
    unsigned outputs = midiOutGetNumDevs();
    for (unsigned i = 0; i < outputs; ++i) {
        MidiOutCaps caps;
        if (midiOutGetDevCaps(i, &caps) == MMSYSERR_NOERROR)
            std::printf("  %2u  %-32s %5u%s\n", i, caps.productName,
                        PkNameChecksum(caps.productName),
                        (caps.support & MIDICAPS_CACHE) ? "  caches patches" : "");
    }
    // The mapper is not among the counted devices, so it is queried by its own id. Its number is
    // printed as the constant 65535, the one the default configuration uses for port 0.
    MidiOutCaps mapper;
    if (midiOutGetDevCaps(MIDI_MAPPER, &mapper) == MMSYSERR_NOERROR)
        std::printf("  --  %-32s %5u  (MIDI Mapper: the built-in synthesiser)\n",
                    mapper.productName, 65535u);
    std::printf("Input devices:\n");
    unsigned inputs = midiInGetNumDevs();
    if (inputs == 0)
        std::printf("  none\n");
    for (unsigned i = 0; i < inputs; ++i) {
        MidiInCaps caps;
        if (midiInGetDevCaps(i, &caps) == MMSYSERR_NOERROR)
            std::printf("  %2u  %-32s %5u\n", i, caps.productName,
                        PkNameChecksum(caps.productName));
    }
    std::printf("A configuration string is \"D<input>,<port 0>,<port 1>...\" of these numbers "
                "(input 0 = none).\n");
    return kOk;
}

// The fallback means no input and the mapper as port 0. The returned std::string copies the local
// buffer, which holds at most 127 characters and the terminator.
std::string StoredConfig() {
    char text[128];
    platform::GetPrivateProfileString("Pulsark", "Config", "D0,65535", text, sizeof text,
                                      "quavrbox.ini");
    return text;
}

// Configures, lists what was opened, takes the library, then sends. Once Configure has succeeded,
// every way out goes through Exit.
int Play(const std::string& config, int port) {
    pulsark::Session library;
    if (!library.Configure(config)) {
        std::fprintf(stderr, "pulsark-probe: cannot configure from \"%s\": error %s\n",
                     config.c_str(), LastErrorText().c_str());
        return kConfigure;
    }
    const pulsark::InfoRecord info = library.Info();
    std::printf("Configured: %s\n", info.portConfig.c_str());
    const int ports = info.portCount;
    std::string name;
    for (int i = 0; i < ports; ++i) {
        unsigned checksum = library.DeviceName(int16_t(i), &name);
        std::printf("  port %d: %s (%u)\n", i, name.c_str(), checksum);
    }
    if (library.DeviceName(PK_INPUT_PORT, &name) != 0)
        std::printf("  input: %s\n", name.c_str());
    // Clears whatever the name lookups above left, so an error printed further down belongs to
    // Take or Send.
    library.ClearError();
    // Configure can succeed with no output open, so this is tested before the library is taken.
    if (ports == 0) {
        std::fprintf(stderr,
                     "pulsark-probe: \"%s\" names no output device present here (see "
                     "'pulsark-probe list')\n",
                     config.c_str());
        library.Exit();
        return kConfigure;
    }
    // When Take fails there is nothing to release, so this path calls Exit alone.
    if (!library.Take(0)) {
        std::fprintf(stderr, "pulsark-probe: %s\n", LastErrorText().c_str());
        library.Exit();
        return kInUse;
    }
    // From here failures only set the result and fall through, because the library is now held and
    // must reach Release and Exit below.
    int result = kOk;
    // main admits ports 0 to 15 whatever the configuration holds; with one port configured, asking
    // for port 3 is for this call to refuse.
    if (!library.SetSendPort(uint16_t(port))) {
        std::fprintf(stderr, "pulsark-probe: no port %d (%d configured)\n", port, ports);
        result = kUsage;
    } else if (!library.Send(0x90, 60, 100)) {
        std::fprintf(stderr, "pulsark-probe: the note could not be sent: error %s\n",
                     LastErrorText().c_str());
        result = kSend;
    } else {
        std::printf("Playing middle C on port %d...\n", port);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        // The note-off has to go out while the library is still held; its result is not checked.
        library.Send(0x80, 60, 0);
    }
    library.Release();
    library.Exit();
    return result;
}

int Usage() {
    std::fprintf(stderr, "usage: pulsark-probe list\n"
                         "       pulsark-probe play [CONFIG] [PORT]\n");
    return kUsage;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return Usage();
    if (std::strcmp(argv[1], "list") == 0 && argc == 2)
        return List();
    if (std::strcmp(argv[1], "play") == 0 && argc <= 4) {
        // PORT is recognised only after CONFIG, so a lone argument is always taken as the
        // configuration.
        std::string config = argc >= 3 ? argv[2] : StoredConfig();
        int port = 0;
        if (argc == 4) {
            char* end = nullptr;
            long value = std::strtol(argv[3], &end, 10);
            // Rejects text without digits and trailing characters such as "3x". The range test
            // also catches strtol's clamped overflow values and makes the cast to int lossless.
            if (end == argv[3] || *end != '\0' || value < 0 || value > 15)
                return Usage();
            port = int(value);
        }
        return Play(config, port);
    }
    return Usage();
}
