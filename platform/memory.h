// Handle-based memory blocks: allocate, lock for an address, resize, free. A block's handle
// stays valid while its bytes may move (on resize), so code holds handles and locks only for
// as long as it reads or writes. The table is process-wide and thread-safe: the MIDI library
// locks blocks that the programs own and reads them from its timer and device threads.
#pragma once

#include <cstddef>
#include <cstdint>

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

} // namespace platform
