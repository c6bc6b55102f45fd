/*
 * Connects the device table to RtMidi ports in both directions. Listing yields full port names,
 * the entry builders wrap a name and an open function, and the open functions look the name up
 * again, because port indexes can shift between listing and opening. Errors reach NoteError, which
 * sets an atomic flag that the opens and sends check after calling RtMidi. Outgoing bytes pass
 * through a sink that serialises its senders; incoming messages are timestamped on RtMidi's thread
 * and handed to PushInput.
 */
#include "platform/mmsystem/rtmidi_port.h"

#include "platform/mmsystem/device_names.h"

#include <chrono>
#include <mutex>

namespace platform::mm {

namespace {

// RtMidi calls this instead of throwing or printing.
void NoteError(RtMidiError::Type type, const std::string&, void* user) {
    // Warnings do not count as failures. `user` must point to an atomic flag that lives as long as
    // the port reporting into it.
    if (type != RtMidiError::WARNING && type != RtMidiError::DEBUG_WARNING)
        static_cast<std::atomic<bool>*>(user)->store(true);
}

// The steady clock does not jump when the system time is set, so input stamps never run backwards
// for that reason.
uint64_t SteadyMicros() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Index of the port with this full name, or -1.
template <typename Port> int FindPort(Port& port, const std::string& name) {
    // The match is exact, and if two ports share a name the first one wins.
    unsigned count = port.getPortCount();
    for (unsigned i = 0; i < count; ++i)
        if (port.getPortName(i) == name)
            return static_cast<int>(i);
    return -1;
}

class RtMidiSink : public OutputSink {
public:
    RtMidiSink(std::unique_ptr<RtMidiOut> out, std::unique_ptr<std::atomic<bool>> failed,
               RtMidiOutputOptions options)
        : failed_(std::move(failed)), out_(std::move(out)), options_(std::move(options)) {}

    MMRESULT Send(const uint8_t* bytes, size_t count) override {
        if (options_.present && !options_.present->load())
            return MIDIERR_NODEVICE;
        if (count > options_.maxMessageBytes)
            return MMSYSERR_INVALPARAM;
        // RtMidi takes one sender at a time (JACK's buffer has a single writer); the timer
        // thread and the program may both send.
        std::lock_guard lock(sendMutex_);
        out_->sendMessage(bytes, count);
        // sendMessage returns nothing, so the flag tells whether it failed. Exchanging it also
        // clears it, so one failure is not reported again by the next send.
        if (failed_->exchange(false))
            return MMSYSERR_ERROR;
        return MMSYSERR_NOERROR;
    }

    uint64_t LongDoneDelayMicros(size_t count) const override {
        // With a base of 1000 and 320 per byte, a 100-byte message counts as done after 1000 + 320
        // * 100 = 33000 microseconds.
        return options_.longDelayMicros + options_.longDelayPerByteMicros * count;
    }
    size_t MaxMessageBytes() const override { return options_.maxMessageBytes; }

private:
    // Members are destroyed in reverse order of declaration, so this must stay above `out_`.
    std::unique_ptr<std::atomic<bool>> failed_; // outlives the port, which reports into it
    std::unique_ptr<RtMidiOut> out_;
    RtMidiOutputOptions options_;
    std::mutex sendMutex_;
};

class RtMidiSource : public InputSource {
public:
    explicit RtMidiSource(MidiInDevice* device) : device_(device) {}
    ~RtMidiSource() override {
        // Closing first: RtMidi's callback thread is gone once the port object is.
        if (in_)
            in_->closePort();
        // Reset here and not left to member destruction: `failed_`, `reanchor_` and `last_` are
        // declared after `in_` and would be destroyed before it, while the port may still use
        // them.
        in_.reset();
    }

    bool Open(RtMidi::Api api, const std::string& portName, MMRESULT* error) {
        try {
            in_ = std::make_unique<RtMidiIn>(api, kClientName, 1000);
        } catch (const RtMidiError&) {
            *error = MIDIERR_NODEVICE;
            return false;
        }
        // The constructor above runs before a callback can be set, so its errors arrive as
        // exceptions; later ones set `failed_`.
        in_->setErrorCallback(NoteError, &failed_);
        int index = FindPort(*in_, portName);
        if (index < 0) {
            *error = MIDIERR_NODEVICE;
            return false;
        }
        // By default RtMidi drops System Exclusive, timing and active sensing messages; this lets
        // all three through.
        in_->ignoreTypes(false, false, false);
        // Set before the port opens, so that the first message already goes to OnMessage and not
        // to RtMidi's queue.
        in_->setCallback(OnMessage, this);
        in_->openPort(static_cast<unsigned>(index), "in");
        if (failed_ || !in_->isPortOpen()) {
            *error = MMSYSERR_ERROR;
            return false;
        }
        return true;
    }

    uint64_t NowMicros() const override { return SteadyMicros(); }
    void Restart() override { reanchor_ = true; }

private:
    // On RtMidi's input thread (JACK's real-time thread for JACK): no locks, no allocation.
    static void OnMessage(double delta, std::vector<unsigned char>* message, void* user) {
        auto* self = static_cast<RtMidiSource*>(user);
        if (message->empty())
            return;
        // The first message after a start is stamped on arrival; later ones by RtMidi's own
        // spacing, which is free of our thread's wake-up jitter.
        if (self->reanchor_.exchange(false))
            self->last_ = SteadyMicros();
        else
            self->last_ += static_cast<uint64_t>(delta * 1e6);
        PushInput(self->device_, message->data(), message->size(), self->last_);
    }

    MidiInDevice* device_;
    std::unique_ptr<RtMidiIn> in_;
    std::atomic<bool> failed_{false};
    std::atomic<bool> reanchor_{true};
    uint64_t last_ = 0; // only the callback thread touches it
};

template <typename Port> std::vector<std::string> PortNames(RtMidi::Api api) {
    std::vector<std::string> names;
    // Declared outside the try block so that it outlives the port, which holds its address.
    std::atomic<bool> failed{false};
    try {
        Port port(api, kClientName);
        port.setErrorCallback(NoteError, &failed);
        unsigned count = port.getPortCount();
        for (unsigned i = 0; i < count; ++i) {
            std::string name = port.getPortName(i);
            if (!name.empty() && !IsOwnPort(name))
                names.push_back(name);
        }
    } catch (const RtMidiError&) {
        names.clear(); // the API is not there: no devices from it
    }
    return names;
}

} // namespace

std::vector<std::string> ListRtMidiPorts(RtMidi::Api api, bool outputs) {
    return outputs ? PortNames<RtMidiOut>(api) : PortNames<RtMidiIn>(api);
}

std::unique_ptr<OutputSink> OpenRtMidiOutput(RtMidi::Api api, const std::string& portName,
                                             RtMidiOutputOptions options, MMRESULT* error) {
    std::unique_ptr<RtMidiOut> out;
    try {
        out = std::make_unique<RtMidiOut>(api, kClientName);
    } catch (const RtMidiError&) {
        *error = MIDIERR_NODEVICE;
        return nullptr;
    }
    // Kept on the heap so that its address, which the port holds, stays the same when ownership
    // moves into the sink.
    auto failed = std::make_unique<std::atomic<bool>>(false);
    out->setErrorCallback(NoteError, failed.get());
    int index = FindPort(*out, portName);
    if (index < 0) {
        *error = MIDIERR_NODEVICE;
        return nullptr;
    }
    out->openPort(static_cast<unsigned>(index), "out");
    // openPort returns nothing, so both a recorded error and a port that is not open count as
    // failure.
    if (*failed || !out->isPortOpen()) {
        *error = MMSYSERR_ERROR;
        return nullptr;
    }
    return std::make_unique<RtMidiSink>(std::move(out), std::move(failed), std::move(options));
}

std::unique_ptr<InputSource> OpenRtMidiInput(RtMidi::Api api, const std::string& portName,
                                             MidiInDevice* device, MMRESULT* error) {
    auto source = std::make_unique<RtMidiSource>(device);
    if (!source->Open(api, portName, error))
        return nullptr;
    return source;
}

OutputEntry RtMidiOutputEntry(const char* keyPrefix, const std::string& portName,
                              std::function<std::unique_ptr<OutputSink>(MMRESULT*)> open) {
    OutputEntry e;
    SetProductName(e.caps.productName, StableDeviceName(portName));
    e.caps.technology = MOD_MIDIPORT;
    // The key uses the full port name, not the displayed one; midiOutOpen claims it, and the
    // prefix keeps equal names under different prefixes apart.
    e.key = keyPrefix + portName;
    e.open = std::move(open);
    return e;
}

InputEntry
RtMidiInputEntry(const char* keyPrefix, const std::string& portName,
                 std::function<std::unique_ptr<InputSource>(MidiInDevice*, MMRESULT*)> open) {
    InputEntry e;
    SetProductName(e.caps.productName, StableDeviceName(portName));
    e.key = keyPrefix + portName;
    e.open = std::move(open);
    return e;
}

} // namespace platform::mm
