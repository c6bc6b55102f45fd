/*
 * Moves length-prefixed, time-stamped records between two threads through a circular byte buffer.
 * Push copies the header and bytes in and only then publishes the new head; Pop reads them out and
 * only then gives the space back by moving the tail. Both counters keep growing, and Write and
 * Read mask them into the buffer, which needs a power-of-two capacity.
 */
#include "platform/mmsystem/input_ring.h"

#include <cstring>

namespace platform::mm {

namespace {
constexpr size_t kRecordHeader = sizeof(uint32_t) + sizeof(uint64_t);
}

InputRing::InputRing(size_t capacityPow2) : buffer_(capacityPow2), mask_(capacityPow2 - 1) {}

void InputRing::Write(size_t at, const void* from, size_t count) {
    const auto* src = static_cast<const uint8_t*>(from);
    size_t pos = at & mask_;
    // With 16 bytes and at = 30, pos is 14, so a 5-byte copy puts 2 bytes at the end and 3 at the
    // start.
    size_t first = std::min(count, buffer_.size() - pos);
    std::memcpy(&buffer_[pos], src, first);
    std::memcpy(&buffer_[0], src + first, count - first);
}

void InputRing::Read(size_t at, void* to, size_t count) const {
    auto* dst = static_cast<uint8_t*>(to);
    size_t pos = at & mask_;
    size_t first = std::min(count, buffer_.size() - pos);
    std::memcpy(dst, &buffer_[pos], first);
    std::memcpy(dst + first, &buffer_[0], count - first);
}

bool InputRing::Push(const uint8_t* bytes, size_t count, uint64_t micros) {
    size_t head = head_.load(std::memory_order_relaxed);
    size_t tail = tail_.load(std::memory_order_acquire);
    size_t need = kRecordHeader + count;
    // head - tail is the number of bytes in use, and stays right when the counters wrap.
    if (count > UINT32_MAX || need > buffer_.size() - (head - tail))
        return false;
    uint32_t length = static_cast<uint32_t>(count);
    Write(head, &length, sizeof length);
    Write(head + sizeof length, &micros, sizeof micros);
    Write(head + kRecordHeader, bytes, count);
    head_.store(head + need, std::memory_order_release);
    return true;
}

bool InputRing::Pop(std::vector<uint8_t>* bytes, uint64_t* micros) {
    size_t tail = tail_.load(std::memory_order_relaxed);
    size_t head = head_.load(std::memory_order_acquire);
    if (head == tail)
        return false;
    uint32_t length = 0;
    Read(tail, &length, sizeof length);
    Read(tail + sizeof length, micros, sizeof *micros);
    bytes->resize(length);
    Read(tail + kRecordHeader, bytes->data(), length);
    tail_.store(tail + kRecordHeader + length, std::memory_order_release);
    return true;
}

} // namespace platform::mm
