// What the ALSA and JACK back ends share: listing RtMidi ports and opening one as a sink or a
// source. RtMidi reports its errors to us instead of throwing or printing.
#pragma once

#include "platform/mmsystem/backend.h"

#include <rtmidi/RtMidi.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform::mm {

// Full port names the API offers (outputs: ports we can send to; inputs: ports we can receive
// from), our own left out. Empty when the API cannot be reached.
std::vector<std::string> ListRtMidiPorts(RtMidi::Api api, bool outputs);

struct RtMidiOutputOptions {
    // Turns false when the port goes away; sends then answer MIDIERR_NODEVICE. May be null.
    std::shared_ptr<std::atomic<bool>> present;
    // When a long message counts as gone: this long after it was handed to RtMidi.
    uint64_t longDelayMicros = 0;
    uint64_t longDelayPerByteMicros = 0;
    size_t maxMessageBytes = SIZE_MAX;
};
std::unique_ptr<OutputSink> OpenRtMidiOutput(RtMidi::Api api, const std::string& portName,
                                             RtMidiOutputOptions options, MMRESULT* error);
std::unique_ptr<InputSource> OpenRtMidiInput(RtMidi::Api api, const std::string& portName,
                                             MidiInDevice* device, MMRESULT* error);

// Table entries for a port: named by StableDeviceName, keyed by `keyPrefix` and the full name.
OutputEntry RtMidiOutputEntry(const char* keyPrefix, const std::string& portName,
                              std::function<std::unique_ptr<OutputSink>(MMRESULT*)> open);
InputEntry
RtMidiInputEntry(const char* keyPrefix, const std::string& portName,
                 std::function<std::unique_ptr<InputSource>(MidiInDevice*, MMRESULT*)> open);

} // namespace platform::mm
