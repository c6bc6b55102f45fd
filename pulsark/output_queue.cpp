/*
 * Moves the ring's two positions: enqueuers take turns under one lock to advance the write
 * position, while Clear holds the flushers' lock to jump the read position up to it.
 */
#include "pulsark/output_queue.h"

namespace pulsark {

bool OutputQueue::Enqueue(platform::HMIDIOUT device, uint32_t message, uint64_t dueMicros) {
    std::lock_guard hold(enqueueLock_);
    unsigned write = write_.load(std::memory_order_relaxed);
    unsigned next = (write + 1) % kSlots;
    // One slot stays unused, so equal positions can only mean an empty queue.
    if (next == read_.load(std::memory_order_acquire))
        return false;
    slots_[write] = Slot{device, message, dueMicros};
    write_.store(next, std::memory_order_release);
    return true;
}

bool OutputQueue::Empty() const {
    return read_.load(std::memory_order_acquire) == write_.load(std::memory_order_acquire);
}

unsigned OutputQueue::Size() const {
    unsigned read = read_.load(std::memory_order_acquire);
    unsigned write = write_.load(std::memory_order_acquire);
    // Adding kSlots keeps the unsigned difference right after a wrap: read 126, write 2 gives (2 +
    // 128 - 126) % 128 = 4.
    return (write + kSlots - read) % kSlots;
}

void OutputQueue::Clear() {
    std::lock_guard flushing(flushLock_);
    read_.store(write_.load(std::memory_order_acquire), std::memory_order_release);
}

} // namespace pulsark
