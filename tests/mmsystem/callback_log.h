// Collects device callbacks from whatever thread they come on, for tests to wait for and read.
#pragma once

#include "platform/mmsystem.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace mmtest {

struct Event {
    unsigned message = 0;
    uintptr_t p1 = 0;
    uintptr_t p2 = 0;
    std::vector<uint8_t> bytes; // a header's recorded bytes, copied when it came back
    std::thread::id thread;
};

class CallbackLog {
public:
    static void Callback(void*, unsigned message, uintptr_t instance, uintptr_t p1, uintptr_t p2) {
        auto* self = reinterpret_cast<CallbackLog*>(instance);
        Event e{message, p1, p2, {}, std::this_thread::get_id()};
        if (message == platform::MIM_LONGDATA || message == platform::MIM_LONGERROR) {
            auto* h = reinterpret_cast<platform::MidiHeader*>(p1);
            e.bytes.assign(h->data, h->data + h->bytesRecorded);
        }
        if (self->hook)
            self->hook(e);
        std::lock_guard lock(self->mutex_);
        self->events_.push_back(std::move(e));
        self->changed_.notify_all();
    }

    uintptr_t Instance() { return reinterpret_cast<uintptr_t>(this); }

    // Events of one kind (all kinds with 0), waiting up to 5 s until there are `count`.
    std::vector<Event> Wait(unsigned message, size_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(5),
                          [&] { return Select(message).size() >= count; });
        return Select(message);
    }
    std::vector<Event> Of(unsigned message) {
        std::lock_guard lock(mutex_);
        return Select(message);
    }
    void Clear() {
        std::lock_guard lock(mutex_);
        events_.clear();
    }

    // Runs inside the callback, before the event is logged.
    std::function<void(const Event&)> hook;

private:
    std::vector<Event> Select(unsigned message) const {
        std::vector<Event> out;
        for (const auto& e : events_)
            if (message == 0 || e.message == message)
                out.push_back(e);
        return out;
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Event> events_;
};

using Bytes = std::vector<uint8_t>;

// A System Exclusive message of `length` bytes, 0xF0 and 0xF7 included.
inline Bytes SysEx(size_t length, uint8_t fill) {
    Bytes b(length, fill);
    b.front() = 0xF0;
    b.back() = 0xF7;
    return b;
}

// A header over `bytes` (which must outlive it).
inline platform::MidiHeader HeaderFor(Bytes& bytes) {
    platform::MidiHeader h;
    h.data = bytes.data();
    h.bufferLength = static_cast<uint32_t>(bytes.size());
    return h;
}

// The loopback devices, whether or not the test's environment already asks for them (before the
// first device call of the process, which lists the devices).
inline void UseLoopback() {
    setenv("PULSARK_LOOPBACK", "1", 0);
}

// Index of the output or input device with this product name, or -1.
inline int FindOutput(const char* name) {
    for (unsigned i = 0; i < platform::midiOutGetNumDevs(); ++i) {
        platform::MidiOutCaps caps;
        if (platform::midiOutGetDevCaps(i, &caps) == platform::MMSYSERR_NOERROR &&
            std::string(caps.productName) == name)
            return static_cast<int>(i);
    }
    return -1;
}
inline int FindInput(const char* name) {
    for (unsigned i = 0; i < platform::midiInGetNumDevs(); ++i) {
        platform::MidiInCaps caps;
        if (platform::midiInGetDevCaps(i, &caps) == platform::MMSYSERR_NOERROR &&
            std::string(caps.productName) == name)
            return static_cast<int>(i);
    }
    return -1;
}

} // namespace mmtest
