// What a back end offers the device table: listed devices, and for an opened one a sink to send
// to (outputs) or a source that pushes what arrives into an input device (inputs).
#pragma once

#include "platform/mmsystem.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform::mm {

// An opened output.
class OutputSink {
public:
    virtual ~OutputSink() = default;
    // Sends complete bytes (a short message, or a long message's buffer). Must not block for
    // long: it runs on the library's timer thread.
    virtual MMRESULT Send(const uint8_t* bytes, size_t count) = 0;
    // A short message that belongs to the exact time `dueMicros` on the timeGetTimeMicros()
    // clock (0 = now). Sinks that can place a message in time override this.
    virtual MMRESULT SendAt(const uint8_t* bytes, size_t count, uint64_t dueMicros) {
        (void)dueMicros;
        return Send(bytes, count);
    }
    // How long after a long message went out its MOM_DONE may follow (the device still takes
    // it in meanwhile).
    virtual uint64_t LongDoneDelayMicros(size_t count) const { return 0; }
    // The longest message the device takes in one piece; longer ones are refused rather than
    // lost on the way.
    virtual size_t MaxMessageBytes() const { return SIZE_MAX; }
    virtual MMRESULT CachePatches(bool drums, unsigned bankOrPatch, uint16_t* words,
                                  unsigned flags) {
        return MMSYSERR_NOTSUPPORTED;
    }
};

// An opened input. What arrives is pushed into the input device given at open, with
// PushInput from a single thread (a real-time one is fine: it never blocks or allocates) or with
// PushInputShared from any number of threads.
class InputSource {
public:
    virtual ~InputSource() = default;
    // The clock the source stamps arrivals with, in microseconds.
    virtual uint64_t NowMicros() const = 0;
    // Called at midiInStart: the next arrival starts a new run of time stamps.
    virtual void Restart() {}
};

enum class OpenError { None, NoDevice, Allocated, NoMap, Other };

struct OutputEntry {
    MidiOutCaps caps;
    std::string key; // one open at a time per key
    std::function<std::unique_ptr<OutputSink>(MMRESULT* error)> open;
};

struct InputEntry {
    MidiInCaps caps;
    std::string key;
    std::function<std::unique_ptr<InputSource>(MidiInDevice* device, MMRESULT* error)> open;
};

// Both return false when the input is not started or has no room; `micros` is on the source's
// clock.
bool PushInput(MidiInDevice* device, const uint8_t* bytes, size_t count, uint64_t micros);
bool PushInputShared(MidiInDevice* device, const uint8_t* bytes, size_t count, uint64_t micros);
// Waits until everything pushed so far has been delivered to the device's callback.
void WaitInputDelivered(MidiInDevice* device);

// Copies a name into a caps field: cut to 31 characters, zero-terminated.
void SetProductName(char (&field)[32], const std::string& name);

// Back ends, in table order.
std::vector<OutputEntry> ListSynthOutputs(); // "Quaverbox Synth"
OutputEntry SynthMapperEntry();              // the MIDI Mapper, routed to the synthesiser
std::vector<OutputEntry> ListLoopbackOutputs();
std::vector<InputEntry> ListLoopbackInputs();
std::vector<OutputEntry> ListJackOutputs();
std::vector<InputEntry> ListJackInputs();
std::vector<OutputEntry> ListAlsaOutputs();
std::vector<InputEntry> ListAlsaInputs();
// Called before a rescan, so back ends notice servers that came or went.
void RefreshJack();

} // namespace platform::mm
