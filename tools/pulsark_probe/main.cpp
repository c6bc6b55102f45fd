// pulsark-probe list
// pulsark-probe play [CONFIG] [PORT]
//
// `list` prints the output and input devices with the checksums a PortConfigString names them
// by. `play` configures the library from CONFIG (default: the string the programs stored, else
// "D0,65535") and sounds a middle C for half a second on PORT (default 0).
#include "platform/mmsystem.h"
#include "platform/profile.h"
#include "pulsark/pulsark.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

enum Exit { kOk = 0, kUsage = 1, kConfigure = 2, kInUse = 3, kSend = 4 };

// The library's rule for naming a device across restarts: the sum of its name's bytes taken as
// signed numbers, modulo 65536.
unsigned NameChecksum(const char* name) {
    unsigned sum = 0;
    for (const char* p = name; *p != '\0'; ++p)
        sum += unsigned(int(static_cast<signed char>(*p)));
    return sum & 0xFFFF;
}

std::string LastErrorText() {
    char text[128];
    unsigned code = X13(text, sizeof text);
    return std::to_string(code) + " (" + text + ")";
}

int List() {
    using namespace platform;
    midiRescanDevices();
    std::printf("Output devices:\n");
    unsigned outputs = midiOutGetNumDevs();
    for (unsigned i = 0; i < outputs; ++i) {
        MidiOutCaps caps;
        if (midiOutGetDevCaps(i, &caps) == MMSYSERR_NOERROR)
            std::printf("  %2u  %-32s %5u%s\n", i, caps.productName, NameChecksum(caps.productName),
                        (caps.support & MIDICAPS_CACHE) ? "  caches patches" : "");
    }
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
            std::printf("  %2u  %-32s %5u\n", i, caps.productName, NameChecksum(caps.productName));
    }
    std::printf("A configuration string is \"D<input>,<port 0>,<port 1>...\" of these numbers "
                "(input 0 = none).\n");
    return kOk;
}

std::string StoredConfig() {
    char text[128];
    platform::GetPrivateProfileString("Pulsark", "Config", "D0,65535", text, sizeof text,
                                      "quavrbox.ini");
    return text;
}

int Play(const std::string& config, int port) {
    if (!X04(config.c_str())) {
        std::fprintf(stderr, "pulsark-probe: cannot configure from \"%s\": error %s\n",
                     config.c_str(), LastErrorText().c_str());
        return kConfigure;
    }
    uint8_t info[PULSARK_INFO_SIZE];
    MIDIVERSION(info, sizeof info);
    std::printf("Configured: %s\n", reinterpret_cast<const char*>(info + 42));
    int ports = info[20] | info[21] << 8;
    char name[32];
    for (int i = 0; i < ports; ++i) {
        unsigned checksum = X39(int16_t(i), name, sizeof name);
        std::printf("  port %d: %s (%u)\n", i, name, checksum);
    }
    if (X39(-1, name, sizeof name) != 0)
        std::printf("  input: %s\n", name);
    X13(nullptr, 0);
    if (ports == 0) {
        std::fprintf(stderr,
                     "pulsark-probe: \"%s\" names no output device present here (see "
                     "'pulsark-probe list')\n",
                     config.c_str());
        X34();
        return kConfigure;
    }
    if (!X40(0)) {
        std::fprintf(stderr, "pulsark-probe: %s\n", LastErrorText().c_str());
        X34();
        return kInUse;
    }
    int result = kOk;
    if (!X22(20, uint16_t(port))) {
        std::fprintf(stderr, "pulsark-probe: no port %d (%d configured)\n", port, ports);
        result = kUsage;
    } else if (!X28(0x90, 60, 100)) {
        std::fprintf(stderr, "pulsark-probe: the note could not be sent: error %s\n",
                     LastErrorText().c_str());
        result = kSend;
    } else {
        std::printf("Playing middle C on port %d...\n", port);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        X28(0x80, 60, 0);
    }
    X10();
    X34();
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
        std::string config = argc >= 3 ? argv[2] : StoredConfig();
        int port = 0;
        if (argc == 4) {
            char* end = nullptr;
            long value = std::strtol(argv[3], &end, 10);
            if (end == argv[3] || *end != '\0' || value < 0 || value > 15)
                return Usage();
            port = int(value);
        }
        return Play(config, port);
    }
    return Usage();
}
