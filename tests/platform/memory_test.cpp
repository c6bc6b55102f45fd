#include "platform/memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

using namespace platform;

namespace {

TEST(PlatformMemory, BlockLifeCycle) {
    MemHandle h = GlobalAlloc(GHND | GMEM_SHARE, 16);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(GlobalSize(h), 16u);
    auto* p = static_cast<uint8_t*>(GlobalLock(h));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(GlobalLock(h), p); // the same bytes while locked
    EXPECT_EQ(GlobalLockCount(h), 2u);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(p[i], 0) << i;
    std::memset(p, 0xAB, 16);
    EXPECT_TRUE(GlobalUnlock(h));  // still locked once
    EXPECT_FALSE(GlobalUnlock(h)); // now free to move
    EXPECT_FALSE(GlobalUnlock(h)); // not locked at all

    // Growing keeps the bytes and zeroes the new part; shrinking keeps the front.
    ASSERT_EQ(GlobalReAlloc(h, 64, GMEM_MOVEABLE | GMEM_ZEROINIT), h);
    p = static_cast<uint8_t*>(GlobalLock(h));
    EXPECT_EQ(p[15], 0xAB);
    EXPECT_EQ(p[16], 0);
    EXPECT_EQ(p[63], 0);
    GlobalUnlock(h);
    ASSERT_EQ(GlobalReAlloc(h, 8, GMEM_MOVEABLE), h);
    EXPECT_EQ(GlobalSize(h), 8u);
    EXPECT_EQ(static_cast<uint8_t*>(GlobalLock(h))[7], 0xAB);
    GlobalUnlock(h);

    EXPECT_EQ(GlobalFree(h), 0u);
    EXPECT_EQ(GlobalFree(h), h); // unknown now
    EXPECT_FALSE(GlobalIsValid(h));
    EXPECT_EQ(GlobalLock(h), nullptr);
    EXPECT_EQ(GlobalSize(h), 0u);
    EXPECT_EQ(GlobalReAlloc(h, 8, 0), 0u);

    // A block made as a copy holds exactly those bytes; one of no bytes can still be locked.
    const uint8_t bytes[] = {1, 2, 3, 0xFF, 5};
    h = GlobalAllocCopy(GMEM_MOVEABLE | GMEM_SHARE, bytes, sizeof bytes);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(GlobalSize(h), sizeof bytes);
    p = static_cast<uint8_t*>(GlobalLock(h));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::memcmp(p, bytes, sizeof bytes), 0);
    GlobalUnlock(h);
    GlobalFree(h);
    h = GlobalAllocCopy(GMEM_MOVEABLE, nullptr, 0);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(GlobalSize(h), 0u);
    EXPECT_NE(GlobalLock(h), nullptr);
    GlobalUnlock(h);
    EXPECT_EQ(GlobalFree(h), 0u);
}

TEST(PlatformMemory, RefusalsLeaveBlocksAsTheyWere) {
    EXPECT_EQ(GlobalAlloc(GHND, kMaxBlockSize + 1), 0u);
    MemHandle h = GlobalAlloc(GHND, 100);
    ASSERT_NE(h, 0u);
    GlobalFailNextAllocations(2);
    EXPECT_EQ(GlobalAlloc(GHND, 10), 0u);
    const uint8_t bytes[10] = {};
    EXPECT_EQ(GlobalAllocCopy(GMEM_MOVEABLE, bytes, sizeof bytes), 0u);
    EXPECT_EQ(GlobalAllocCopy(GMEM_MOVEABLE, bytes, kMaxBlockSize + 1), 0u); // before any read
    EXPECT_EQ(GlobalReAlloc(h, kMaxBlockSize + 1, GHND), 0u);
    EXPECT_EQ(GlobalSize(h), 100u);

    const size_t base = GlobalBytesInUse();
    GlobalSetBudget(base + 50);
    EXPECT_EQ(GlobalReAlloc(h, 200, GHND), 0u); // 100 more would pass the budget
    EXPECT_EQ(GlobalSize(h), 100u);
    MemHandle small = GlobalAlloc(GHND, 50);
    EXPECT_NE(small, 0u);
    EXPECT_EQ(GlobalAlloc(GHND, 1), 0u);
    GlobalSetBudget(0);
    GlobalFree(small);
    GlobalFree(h);
    EXPECT_EQ(GlobalBytesInUse(), base - 100);
}

// The owner may free a block the MIDI library still has locked; the bytes must stay readable
// by the holder until its unlock, while the handle is dead for everyone else at once.
TEST(PlatformMemory, FreeWhileLockedKeepsBytesUntilLastUnlock) {
    size_t before = GlobalBytesInUse();
    MemHandle h = GlobalAlloc(GHND | GMEM_SHARE, 8);
    auto* p = static_cast<uint8_t*>(GlobalLock(h));
    ASSERT_NE(p, nullptr);
    p[7] = 0x5A;
    EXPECT_EQ(GlobalFree(h), 0u);
    EXPECT_FALSE(GlobalIsValid(h));
    EXPECT_EQ(GlobalLock(h), nullptr);
    EXPECT_EQ(GlobalSize(h), 0u);
    EXPECT_EQ(GlobalFree(h), h); // a second free is refused
    EXPECT_EQ(p[7], 0x5A);       // still readable by the holder (ASan would object otherwise)
    EXPECT_FALSE(GlobalUnlock(h));
    EXPECT_EQ(GlobalUnlock(h), false); // gone now
    EXPECT_EQ(GlobalBytesInUse(), before);
}

TEST(PlatformMemory, TableIsSafeAcrossThreads) {
    const size_t base = GlobalBytesInUse();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 500; ++i) {
                MemHandle h = GlobalAlloc(GHND, 32);
                auto* p = static_cast<uint8_t*>(GlobalLock(h));
                p[0] = 1;
                GlobalUnlock(h);
                GlobalReAlloc(h, 64, GHND);
                GlobalFree(h);
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(GlobalBytesInUse(), base);
}

// The scoped forms: every lock is undone on every path, the owner frees what it still holds,
// and an unknown handle gives an empty lock rather than a pointer to nothing.
TEST(PlatformMemory, ScopedLocksAndOwnedBlocks) {
    const size_t base = GlobalBytesInUse();
    MemHandle kept = 0;
    {
        OwnedBlock block(GHND, 16);
        ASSERT_TRUE(block);
        {
            BlockLock<uint32_t> words = block.Lock<uint32_t>();
            ASSERT_TRUE(words);
            EXPECT_EQ(words.Count(), 4u);
            words[3] = 7;
            BlockLock<uint32_t> moved = std::move(words);
            EXPECT_FALSE(words);
            EXPECT_EQ(GlobalLockCount(block.get()), 1u);
        }
        EXPECT_EQ(GlobalLockCount(block.get()), 0u);
        EXPECT_EQ(block.Lock<uint32_t>()[3], 7u);

        OwnedBlock handedOn(GHND, 8);
        kept = handedOn.Release();
    }
    EXPECT_TRUE(GlobalIsValid(kept));
    EXPECT_EQ(GlobalFree(kept), 0u);
    EXPECT_EQ(GlobalBytesInUse(), base);

    for (MemHandle unknown : {MemHandle(0), kept}) {
        BlockLock<> none(unknown);
        EXPECT_FALSE(none) << unknown;
        EXPECT_EQ(none.Count(), 0u);
    }
}

TEST(PlatformMemory, CopyBlockChecksBothEnds) {
    OwnedBlock from(GHND, 8), to(GHND, 4);
    from.Lock()[0] = 0x42;
    EXPECT_TRUE(CopyBlock(to.get(), from.get(), 4));
    EXPECT_EQ(to.Lock()[0], 0x42);
    EXPECT_FALSE(CopyBlock(to.get(), from.get(), 8)); // more than the target holds
    EXPECT_FALSE(CopyBlock(to.get(), 0, 1));          // no source
    EXPECT_FALSE(CopyBlock(0, from.get(), 1));        // no target
    EXPECT_EQ(GlobalLockCount(from.get()), 0u);
    EXPECT_EQ(GlobalLockCount(to.get()), 0u);
}

} // namespace
