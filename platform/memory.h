// Handle-based memory blocks: allocate, lock for an address, resize, free. A block's handle
// stays valid while its bytes may move (on resize), so code holds handles and locks only for
// as long as it reads or writes. The table is process-wide and thread-safe: the MIDI library
// locks blocks that the programs own and reads them from its timer and device threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

namespace platform {

using MemHandle = uint32_t; // 0 is "no block"

enum MemFlags : unsigned {
    GMEM_FIXED = 0x0000,
    GMEM_MOVEABLE = 0x0002,
    GMEM_ZEROINIT = 0x0040,
    GMEM_SHARE = 0x2000, // readable by the MIDI library; every block here is
    GHND = GMEM_MOVEABLE | GMEM_ZEROINIT,
};

// Blocks larger than this are refused, as are blocks past the process-wide budget below.
inline constexpr size_t kMaxBlockSize = 16u * 1024u * 1024u;

MemHandle GlobalAlloc(unsigned flags, size_t size);
// A block of `size` bytes holding a copy of `bytes`, as GlobalAlloc then a copy into it would
// give, but without clearing it first or locking it.
MemHandle GlobalAllocCopy(unsigned flags, const void* bytes, size_t size);
// Resizes in place or by moving; with GMEM_ZEROINIT the grown part is zeroed. Returns the same
// handle on success, 0 on failure (the block is left as it was). A locked block still resizes:
// its address may change, so re-lock afterwards.
MemHandle GlobalReAlloc(MemHandle h, size_t size, unsigned flags);
// Returns 0 on success, the handle on failure (unknown handle), as the platform does.
MemHandle GlobalFree(MemHandle h);
void* GlobalLock(MemHandle h);      // nullptr for an unknown handle
bool GlobalUnlock(MemHandle h);     // true while still locked by others
size_t GlobalSize(MemHandle h);     // 0 for an unknown handle
unsigned GlobalLockCount(MemHandle h);
bool GlobalIsValid(MemHandle h);

// Tests: make the next `count` allocations fail (out-of-memory paths), and a total budget in
// bytes past which allocations fail (0 = none).
void GlobalFailNextAllocations(int count);
void GlobalSetBudget(size_t bytes);
size_t GlobalBytesInUse();

// A block locked for as long as the object lives, seen as an array of T. get() is nullptr for
// handle 0 or an unknown handle, so test the lock before using it; nothing is unlocked then.
template <typename T = uint8_t>
class BlockLock {
public:
    BlockLock() = default;
    explicit BlockLock(MemHandle h) : h_(h), p_(h ? static_cast<T*>(GlobalLock(h)) : nullptr) {}
    ~BlockLock() { Unlock(); }
    BlockLock(BlockLock&& other) noexcept
        : h_(std::exchange(other.h_, 0)), p_(std::exchange(other.p_, nullptr)) {}
    BlockLock& operator=(BlockLock&& other) noexcept {
        if (this != &other) {
            Unlock();
            h_ = std::exchange(other.h_, 0);
            p_ = std::exchange(other.p_, nullptr);
        }
        return *this;
    }
    BlockLock(const BlockLock&) = delete;
    BlockLock& operator=(const BlockLock&) = delete;

    explicit operator bool() const { return p_ != nullptr; }
    T* get() const { return p_; }
    T& operator[](size_t i) const { return p_[i]; }
    // How many whole T the block holds (0 when not locked).
    size_t Count() const { return p_ ? GlobalSize(h_) / sizeof(T) : 0; }
    // Unlocks early; the destructor then has nothing to do.
    void Unlock() {
        if (p_)
            GlobalUnlock(h_);
        p_ = nullptr;
    }

private:
    MemHandle h_ = 0;
    T* p_ = nullptr;
};

// Owns a block: frees it when the object goes, unless Release() handed it on (to a track row,
// say). Declare locks on it after it, so that they unlock before it frees.
class OwnedBlock {
public:
    OwnedBlock() = default;
    explicit OwnedBlock(MemHandle h) : h_(h) {}
    OwnedBlock(unsigned flags, size_t size) : h_(GlobalAlloc(flags, size)) {}
    ~OwnedBlock() { Reset(); }
    OwnedBlock(OwnedBlock&& other) noexcept : h_(std::exchange(other.h_, 0)) {}
    OwnedBlock& operator=(OwnedBlock&& other) noexcept {
        if (this != &other)
            Reset(std::exchange(other.h_, 0));
        return *this;
    }
    OwnedBlock(const OwnedBlock&) = delete;
    OwnedBlock& operator=(const OwnedBlock&) = delete;

    explicit operator bool() const { return h_ != 0; }
    MemHandle get() const { return h_; }
    size_t Size() const { return GlobalSize(h_); }
    template <typename T = uint8_t>
    BlockLock<T> Lock() const {
        return BlockLock<T>(h_);
    }
    // The handle, no longer owned.
    MemHandle Release() { return std::exchange(h_, 0); }
    void Reset(MemHandle h = 0) {
        if (h_ && h_ != h)
            GlobalFree(h_);
        h_ = h;
    }

private:
    MemHandle h_ = 0;
};

// Copies `length` bytes from block `from` into block `to`; false (nothing copied) when either
// cannot be locked or holds fewer bytes.
bool CopyBlock(MemHandle to, MemHandle from, size_t length);

} // namespace platform
