// ALSA sequencer ports through RtMidi, where the machine has a sequencer.
#include "platform/mmsystem/backend.h"
#include "platform/mmsystem/rtmidi_port.h"

#include <unistd.h>

namespace platform::mm {

namespace {

// Without the device file RtMidi's ALSA client fails after the ALSA library has printed its
// complaint; asking first keeps a machine without a sequencer quiet.
bool HaveSequencer() {
    return access("/dev/snd/seq", R_OK | W_OK) == 0;
}

// A hardware port takes a byte in 320 microseconds (31 250 baud); a long message is done when
// it could have left.
constexpr uint64_t kWireMicrosPerByte = 320;

} // namespace

std::vector<OutputEntry> ListAlsaOutputs() {
    std::vector<OutputEntry> list;
    if (HaveSequencer())
        for (const auto& port : ListRtMidiPorts(RtMidi::LINUX_ALSA, true))
            list.push_back(RtMidiOutputEntry("alsa-out:", port, [port](MMRESULT* error) {
                RtMidiOutputOptions options;
                options.longDelayPerByteMicros = kWireMicrosPerByte;
                return OpenRtMidiOutput(RtMidi::LINUX_ALSA, port, std::move(options), error);
            }));
    return list;
}

std::vector<InputEntry> ListAlsaInputs() {
    std::vector<InputEntry> list;
    if (HaveSequencer())
        for (const auto& port : ListRtMidiPorts(RtMidi::LINUX_ALSA, false))
            list.push_back(
                RtMidiInputEntry("alsa-in:", port, [port](MidiInDevice* device, MMRESULT* error) {
                    return OpenRtMidiInput(RtMidi::LINUX_ALSA, port, device, error);
                }));
    return list;
}

} // namespace platform::mm
