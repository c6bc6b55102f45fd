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

std::unique_ptr<uint8_t[]> makeBytes(size_t size) {
    // At least one byte so that a zero-sized block still has an address to lock.
    return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[size ? size : 1]());
}

} // namespace

MemHandle GlobalAlloc(unsigned, size_t size) {
    if (size > kMaxBlockSize) return 0;
    Table& t = table();
    std::lock_guard lock(t.mutex);
    if (!mayAllocate(t, size)) return 0;
    auto bytes = makeBytes(size);
    if (!bytes) return 0;
    MemHandle h = t.next++;
    if (t.next == 0) t.next = 1;
    t.blocks[h] = Block{std::move(bytes), size, 0};
    t.inUse += size;
    return h;
}

MemHandle GlobalReAlloc(MemHandle h, size_t size, unsigned flags) {
    if (size > kMaxBlockSize) return 0;
    Table& t = table();
    std::lock_guard lock(t.mutex);
    auto it = t.blocks.find(h);
    if (it == t.blocks.end()) return 0;
    Block& b = it->second;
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
    auto it = t.blocks.find(h);
    if (it == t.blocks.end()) return h;
    t.inUse -= it->second.size;
    t.blocks.erase(it);
    return 0;
}

void* GlobalLock(MemHandle h) {
    Table& t = table();
    std::lock_guard lock(t.mutex);
    auto it = t.blocks.find(h);
    if (it == t.blocks.end()) return nullptr;
    ++it->second.locks;
    return it->second.bytes.get();
}

bool GlobalUnlock(MemHandle h) {
    Table& t = table();
    std::lock_guard lock(t.mutex);
    auto it = t.blocks.find(h);
    if (it == t.blocks.end() || it->second.locks == 0) return false;
    return --it->second.locks != 0;
}

size_t GlobalSize(MemHandle h) {
    Table& t = table();
    std::lock_guard lock(t.mutex);
    auto it = t.blocks.find(h);
    return it == t.blocks.end() ? 0 : it->second.size;
}

unsigned GlobalLockCount(MemHandle h) {
    Table& t = table();
    std::lock_guard lock(t.mutex);
    auto it = t.blocks.find(h);
    return it == t.blocks.end() ? 0 : it->second.locks;
}

bool GlobalIsValid(MemHandle h) {
    Table& t = table();
    std::lock_guard lock(t.mutex);
    return t.blocks.count(h) != 0;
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
