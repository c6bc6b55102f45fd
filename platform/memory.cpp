#include "platform/memory.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace platform {
namespace {

struct Block {
    std::unique_ptr<uint8_t[]> bytes;
    size_t size = 0;
    unsigned locks = 0;
    bool freed = false; // freed while locked: the bytes live on until the last unlock
};

struct Table {
    std::mutex mutex;
    std::unordered_map<MemHandle, Block> blocks;
    MemHandle next = 1;
    int failNext = 0;
    size_t budget = 0;
    size_t inUse = 0;
};

Table& table() {
    static Table t;
    return t;
}

// Called with the table locked.
bool mayAllocate(Table& t, size_t grow) {
    if (t.failNext > 0) {
        --t.failNext;
        return false;
    }
    return t.budget == 0 || t.inUse + grow <= t.budget;
}

// A freed block that someone still has locked is invisible to everything but GlobalUnlock.
Block* live(Table& t, MemHandle h) {
    auto it = t.blocks.find(h);
    return it == t.blocks.end() || it->second.freed ? nullptr : &it->second;
}

// Zeroed unless `copy` gives the bytes.
std::unique_ptr<uint8_t[]> makeBytes(size_t size, const void* copy = nullptr) {
    // At least one byte so that a zero-sized block still has an address to lock.
    const size_t n = size ? size : 1;
    if (!copy)
        return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[n]());
    std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[n]);
    if (bytes)
        std::memcpy(bytes.get(), copy, size);
    return bytes;
}

MemHandle allocate(size_t size, const void* copy) {
    if (size > kMaxBlockSize) return 0;
    Table& t = table();
    std::lock_guard lock(t.mutex);
    if (!mayAllocate(t, size)) return 0;
    auto bytes = makeBytes(size, copy);
    if (!bytes) return 0;
    MemHandle h = t.next++;
    if (t.next == 0) t.next = 1;
    t.blocks[h] = Block{std::move(bytes), size, 0};
    t.inUse += size;
    return h;
}

} // namespace

MemHandle GlobalAlloc(unsigned, size_t size) {
    return allocate(size, nullptr);
}

MemHandle GlobalAllocCopy(unsigned, const void* bytes, size_t size) {
    return allocate(size, size ? bytes : nullptr);
}

MemHandle GlobalReAlloc(MemHandle h, size_t size, unsigned flags) {
    if (size > kMaxBlockSize) return 0;
    Table& t = table();
    std::lock_guard lock(t.mutex);
    Block* found = live(t, h);
    if (!found) return 0;
    Block& b = *found;
    if (size <= b.size) {
        // Shrinking keeps the bytes where they are.
        t.inUse -= b.size - size;
        b.size = size;
        return h;
    }
    if (!mayAllocate(t, size - b.size)) return 0;
    auto bytes = makeBytes(size);
    if (!bytes) return 0;
    std::memcpy(bytes.get(), b.bytes.get(), b.size);
    (void)flags; // new bytes are always zeroed here
    t.inUse += size - b.size;
    b.bytes = std::move(bytes);
    b.size = size;
    return h;
}

MemHandle GlobalFree(MemHandle h) {
    Table& t = table();
    std::lock_guard lock(t.mutex);
    Block* b = live(t, h);
    if (!b) return h;
    t.inUse -= b->size;
    // The MIDI library may still be reading a block its owner frees (a timer tick in flight):
    // keep the bytes until it unlocks, so a late read never touches freed memory.
    if (b->locks > 0)
        b->freed = true;
    else
        t.blocks.erase(h);
    return 0;
}

void* GlobalLock(MemHandle h) {
    Table& t = table();
    std::lock_guard lock(t.mutex);
    Block* b = live(t, h);
    if (!b) return nullptr;
    ++b->locks;
    return b->bytes.get();
}

bool GlobalUnlock(MemHandle h) {
    Table& t = table();
    std::lock_guard lock(t.mutex);
    auto it = t.blocks.find(h);
    if (it == t.blocks.end() || it->second.locks == 0) return false;
    if (--it->second.locks != 0) return !it->second.freed;
    if (it->second.freed) t.blocks.erase(it);
    return false;
}

size_t GlobalSize(MemHandle h) {
    Table& t = table();
    std::lock_guard lock(t.mutex);
    Block* b = live(t, h);
    return b ? b->size : 0;
}

unsigned GlobalLockCount(MemHandle h) {
    Table& t = table();
    std::lock_guard lock(t.mutex);
    Block* b = live(t, h);
    return b ? b->locks : 0;
}

bool GlobalIsValid(MemHandle h) {
    Table& t = table();
    std::lock_guard lock(t.mutex);
    return live(t, h) != nullptr;
}

void GlobalFailNextAllocations(int count) {
    Table& t = table();
    std::lock_guard lock(t.mutex);
    t.failNext = count;
}

void GlobalSetBudget(size_t bytes) {
    Table& t = table();
    std::lock_guard lock(t.mutex);
    t.budget = bytes;
}

size_t GlobalBytesInUse() {
    Table& t = table();
    std::lock_guard lock(t.mutex);
    return t.inUse;
}

} // namespace platform

namespace platform {

bool CopyBlock(MemHandle to, MemHandle from, size_t length) {
    BlockLock<uint8_t> source(from);
    BlockLock<uint8_t> target(to);
    if (!source || !target || source.Count() < length || target.Count() < length)
        return false;
    std::memcpy(target.get(), source.get(), length);
    return true;
}

} // namespace platform
