// The ring every short message leaves through: 128 slots, so at most 127 messages wait. Any
// thread may enqueue (the timer, the input device, the program); one flusher at a time sends.
// A slot is written before the write position moves and read before the read position moves,
// so the positions alone hand the slots over.
#pragma once

#include "platform/mmsystem.h"
#include "platform/pi_mutex.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <type_traits>

namespace pulsark {

class OutputQueue {
public:
    static constexpr unsigned kSlots = 128;
    using SendFn = platform::MMRESULT (*)(platform::HMIDIOUT device, uint32_t message);

    // False when the queue is full: the message is dropped. `dueMicros` is the exact time the
    // message belongs to on the timeGetTimeMicros() clock (0 = now); it goes with it to the
    // device.
    bool Enqueue(platform::HMIDIOUT device, uint32_t message, uint64_t dueMicros = 0);
    // Sends waiting messages in order until the queue is empty or the device answers
    // MIDIERR_NOTREADY (that message stays for later; other refusals drop it). Every answer is
    // stored in `lastResult`. True when messages remain. `send` takes (device, message) or
    // (device, message, due micros).
    template <typename Send> bool Flush(Send send, std::atomic<platform::MMRESULT>& lastResult);
    bool Empty() const;
    unsigned Size() const;
    // Forgets every waiting message (devices about to close).
    void Clear();

private:
    struct Slot {
        platform::HMIDIOUT device = nullptr;
        uint32_t message = 0;
        uint64_t dueMicros = 0;
    };
    std::array<Slot, kSlots> slots_{};
    std::atomic<unsigned> read_{0};
    std::atomic<unsigned> write_{0};
    platform::PiMutex enqueueLock_;
    platform::PiMutex flushLock_;
};

template <typename Send>
bool OutputQueue::Flush(Send send, std::atomic<platform::MMRESULT>& lastResult) {
    if (Empty())
        return false; // the engine asks often: no lock when there is nothing to send
    std::lock_guard hold(flushLock_);
    unsigned read = read_.load(std::memory_order_relaxed);
    while (read != write_.load(std::memory_order_acquire)) {
        Slot slot = slots_[read];
        platform::MMRESULT result;
        if constexpr (std::is_invocable_v<Send, platform::HMIDIOUT, uint32_t, uint64_t>)
            result = send(slot.device, slot.message, slot.dueMicros);
        else
            result = send(slot.device, slot.message);
        lastResult.store(result, std::memory_order_relaxed);
        if (result == platform::MIDIERR_NOTREADY)
            return true;
        read = (read + 1) % kSlots;
        read_.store(read, std::memory_order_release);
    }
    return false;
}

} // namespace pulsark
