/*
 * Keeps data blocks in numbered slots, a handle being the slot's index plus one, and charges each
 * block against one fixed budget.
 */
#include "song/event_data_heap.h"

#include <new>

namespace song {

bool EventDataHeap::Create() {
    Destroy();
    exists_ = true;
    used_ = kKeptBack;
    return true;
}

void EventDataHeap::Destroy() {
    blocks_.clear();
    freeSlots_.clear();
    used_ = 0;
    exists_ = false;
}

HeapHandle EventDataHeap::Allocate(size_t size) {
    // With 16 bytes charged from the start, the largest first block is 64512 - 16 - 4 = 64492
    // bytes.
    if (!exists_ || size + kBlockOverhead > kCapacity - used_)
        return 0;
    HeapHandle h;
    if (!freeSlots_.empty()) {
        h = freeSlots_.back();
        freeSlots_.pop_back();
    } else {
        if (blocks_.size() >= 0xFFFF)
            return 0;
        blocks_.emplace_back();
        h = static_cast<HeapHandle>(blocks_.size());
    }
    Block& b = blocks_[h - 1];
    b.bytes.reset(new (std::nothrow) uint8_t[size ? size : 1]());
    if (!b.bytes) {
        // Nothing has been charged yet, so handing the slot back undoes the attempt.
        freeSlots_.push_back(h);
        return 0;
    }
    b.size = size;
    b.used = true;
    used_ += size + kBlockOverhead;
    return h;
}

void EventDataHeap::Free(HeapHandle h) {
    if (!Valid(h))
        return;
    Block& b = blocks_[h - 1];
    used_ -= b.size + kBlockOverhead;
    // Resetting `used` makes a second Free of this handle do nothing, until Allocate reuses the
    // slot.
    b = Block{};
    freeSlots_.push_back(h);
}

size_t EventDataHeap::Size(HeapHandle h) const {
    return Valid(h) ? blocks_[h - 1].size : 0;
}

uint8_t* EventDataHeap::Lock(HeapHandle h) {
    return Valid(h) ? blocks_[h - 1].bytes.get() : nullptr;
}

} // namespace song
