// A single-producer, single-consumer ring of timed byte records, so that a real-time thread can
// hand over what arrives without locking or allocating.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform::mm {

class InputRing {
public:
    explicit InputRing(size_t capacityPow2);
    // Producer side. False when there is no room (the record is dropped).
    bool Push(const uint8_t* bytes, size_t count, uint64_t micros);
    // Consumer side. False when empty.
    bool Pop(std::vector<uint8_t>* bytes, uint64_t* micros);

private:
    void Write(size_t at, const void* from, size_t count);
    void Read(size_t at, void* to, size_t count) const;

    std::vector<uint8_t> buffer_;
    size_t mask_;
    std::atomic<size_t> head_{0}; // next byte to write (counts up forever)
    std::atomic<size_t> tail_{0}; // next byte to read
};

} // namespace platform::mm
