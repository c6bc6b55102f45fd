// The private heap of the expanded track: the texts and System Exclusive data its records
// refer to by a 16-bit handle. All of one track's data shares 64 512 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace song {

using HeapHandle = uint16_t; // 0 = none

class EventDataHeap {
public:
    static constexpr size_t kCapacity = 0xFC00;
    static constexpr size_t kKeptBack = 16;
    static constexpr size_t kBlockOverhead = 4; // what each block costs beyond its bytes

    bool Create();
    void Destroy();
    bool Exists() const { return exists_; }
    // A zero-filled block; 0 when the heap is full or not created.
    HeapHandle Allocate(size_t size);
    void Free(HeapHandle h);
    size_t Size(HeapHandle h) const;
    uint8_t* Lock(HeapHandle h);
    void Unlock(HeapHandle h) {}
    size_t BytesUsed() const { return used_; }

private:
    struct Block {
        std::unique_ptr<uint8_t[]> bytes;
        size_t size = 0;
        bool used = false;
    };
    bool Valid(HeapHandle h) const { return h != 0 && h <= blocks_.size() && blocks_[h - 1].used; }

    std::vector<Block> blocks_;
    std::vector<HeapHandle> freeSlots_;
    size_t used_ = 0;
    bool exists_ = false;
};

} // namespace song
