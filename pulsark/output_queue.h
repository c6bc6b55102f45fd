// The ring every short message leaves through: 128 slots, so at most 127 messages wait. Any
// thread may enqueue (the timer, the input device, the program); one flusher at a time sends.
// A slot is written before the write position moves and read before the read position moves,
// so the positions alone hand the slots over.
#pragma once

#include "platform/mmsystem.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

namespace pulsark {

class OutputQueue {
public:
    static constexpr unsigned kSlots = 128;
    using SendFn = platform::MMRESULT (*)(platform::HMIDIOUT device, uint32_t message);

    // False when the queue is full: the message is dropped.
    bool Enqueue(platform::HMIDIOUT device, uint32_t message);
    // Sends waiting messages in order until the queue is empty or the device answers
    // MIDIERR_NOTREADY (that message stays for later; other refusals drop it). Every answer is
    // stored in `lastResult`. True when messages remain.
    bool Flush(SendFn send, std::atomic<platform::MMRESULT>& lastResult);
    bool Empty() const;
    unsigned Size() const;
    // Forgets every waiting message (devices about to close).
    void Clear();

private:
    struct Slot {
        platform::HMIDIOUT device = nullptr;
        uint32_t message = 0;
    };
    std::array<Slot, kSlots> slots_{};
    std::atomic<unsigned> read_{0};
    std::atomic<unsigned> write_{0};
    std::mutex enqueueLock_;
    std::mutex flushLock_;
};

} // namespace pulsark
