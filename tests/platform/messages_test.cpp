/*
 * Checks the window message queue: posting, peeking by window and number, dispatching, waiting and
 * waking the reader. Windows made by the fixture append what they are sent to `seen`, so a test
 * posts, dispatches and then compares `seen` in order. Several tests post from other threads, but
 * dispatching, and with it every write to `seen`, stays on the test's own thread. The queue and
 * the waker outlive a single test, so the fixture clears both at the end.
 */
#include "platform/messages.h"

#include "platform/mmtimer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace platform;

namespace {

struct Seen {
    WindowId window;
    uint32_t message;
    uintptr_t wParam;
};

class PlatformMessages : public ::testing::Test {
protected:
    WindowId makeWindow() {
        WindowId id = CreateWindowId([this](WindowId w, uint32_t m, uintptr_t wp, intptr_t) {
            seen.push_back({w, m, wp});
            // Not 0, so the 0 expected from dispatching to a destroyed window cannot have come
            // from this procedure.
            return intptr_t{1};
        });
        windows.push_back(id);
        return id;
    }
    void TearDown() override {
        // The wakers that tests install refer to counters local to the test body, which no longer
        // exist here.
        SetPostedMessageWaker(nullptr);
        // The procedures hold a pointer to the fixture, so the windows must go before it does. A
        // test may have destroyed one of them already.
        for (WindowId w : windows)
            DestroyWindowId(w);
        Message m;
        // Window 0 with range 0 to 0 matches anything, so this empties the queue for the next
        // test.
        while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
        }
    }
    std::vector<WindowId> windows;
    std::vector<Seen> seen;
};

TEST_F(PlatformMessages, PeekSelectsByWindowAndRangeOldestFirst) {
    WindowId a = makeWindow(), b = makeWindow();
    ASSERT_TRUE(PostMessage(a, 0x464, 1, 0));
    ASSERT_TRUE(PostMessage(b, 0x465, 2, 0));
    ASSERT_TRUE(PostMessage(a, 0x46E, 3, 0));
    ASSERT_TRUE(PostMessage(b, 0x100, 4, 0));

    struct Case {
        WindowId window;
        uint32_t first, last;
        bool found;
        uintptr_t wParam;
    };
    // A range of 0 to 0 means no limit on the number. The third case passes over 0x464 (a's, but
    // below the range) and 0x465 (in range, but b's) to reach 0x46E.
    const Case cases[] = {
        {0, 0, 0, true, 1},          // anything
        {b, 0, 0, true, 2},          // one window, any number
        {a, 0x465, 0x46E, true, 3},  // window and range
        {0, 0x100, 0x100, true, 4},  // one number, any window
        {b, 0x464, 0x464, false, 0}, // nothing of that number for b
        {a, 0x200, 0x300, false, 0},
    };
    for (const Case& c : cases) {
        Message m;
        // Peeking without removal leaves all four messages queued, so the cases don't depend on
        // each other's order.
        EXPECT_EQ(PeekMessage(&m, c.window, c.first, c.last, PM_NOREMOVE), c.found)
            << c.window << " " << c.first;
        if (c.found) {
            EXPECT_EQ(m.wParam, c.wParam);
        }
    }
    // Removal takes exactly the message it returned.
    Message m;
    ASSERT_TRUE(PeekMessage(&m, a, 0x465, 0x46E, PM_REMOVE));
    EXPECT_EQ(m.wParam, 3u);
    EXPECT_FALSE(PeekMessage(&m, a, 0x465, 0x46E, PM_NOREMOVE));
    EXPECT_EQ(DispatchPendingMessages(), 3u);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].wParam, 1u);
    EXPECT_EQ(seen[1].wParam, 2u);
    EXPECT_EQ(seen[2].wParam, 4u);
}

TEST_F(PlatformMessages, DestroyedWindowLosesItsMessagesAndRefusesPosts) {
    WindowId a = makeWindow(), b = makeWindow();
    PostMessage(a, 1, 0, 0);
    PostMessage(b, 2, 0, 0);
    DestroyWindowId(a);
    EXPECT_FALSE(IsWindow(a));
    EXPECT_FALSE(IsWindow(0));
    EXPECT_TRUE(IsWindow(b));
    EXPECT_FALSE(PostMessage(a, 3, 0, 0));
    EXPECT_EQ(DispatchMessage(Message{a, 1, 0, 0, 0}), 0);
    // Only b's message is left to count: a's went with its window, although it was posted first.
    EXPECT_EQ(DispatchPendingMessages(), 1u);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].window, b);
}

TEST_F(PlatformMessages, ProcedureMayPostPeekAndDispatchWithoutDeadlock) {
    WindowId self = 0;
    int calls = 0;
    self = CreateWindowId([&](WindowId w, uint32_t m, uintptr_t, intptr_t) -> intptr_t {
        ++calls;
        if (m == 1) {
            PostMessage(w, 2, 0, 0); // queued behind the pass in progress
            PostMessage(w, 3, 0, 0);
            Message inner;
            // The range 3 to 3 reaches past message 2, which is ahead of it in the queue. The
            // nested dispatch raises `calls` to 2, yet the outer pass counts only the message it
            // took itself.
            if (PeekMessage(&inner, w, 3, 3, PM_REMOVE))
                DispatchMessage(inner);
        }
        return m;
    });
    windows.push_back(self);
    PostMessage(self, 1, 0, 0);
    EXPECT_EQ(DispatchPendingMessages(), 1u); // message 1 (3 was dispatched inside it)
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(DispatchPendingMessages(), 1u); // message 2
    EXPECT_EQ(calls, 3);
    // A timeout of 0 only asks whether something is waiting.
    EXPECT_FALSE(WaitForMessage(0));
}

TEST_F(PlatformMessages, PostsFromManyThreadsAllArriveInPerThreadOrder) {
    WindowId w = makeWindow();
    std::atomic<int> wakes{0};
    SetPostedMessageWaker([&wakes] { ++wakes; });
    constexpr int kThreads = 4, kEach = 500;
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t)
        posters.emplace_back([w, t] {
            // The message number tells the thread and wParam the position within that thread's
            // posts, which is what the check at the end sorts them by.
            for (int i = 0; i < kEach; ++i)
                PostMessage(w, 0x400 + t, i, 0);
        });
    size_t total = 0;
    // Reading goes on while the threads are still posting, so batches of any size occur; the loop
    // ends once all 2000 have been dispatched.
    while (total < kThreads * kEach) {
        WaitForMessage(100);
        total += DispatchPendingMessages();
    }
    for (auto& p : posters)
        p.join();
    // Woken at least once, and not necessarily for every message: the reader takes batches.
    EXPECT_GE(wakes, 1);
    EXPECT_LE(wakes, kThreads * kEach);
    // `next[t]` is the wParam due next from thread t. A message lost, doubled or out of order
    // within its thread breaks the match, while the threads may interleave freely.
    std::vector<uintptr_t> next(kThreads, 0);
    for (const Seen& s : seen) {
        const int t = s.message - 0x400;
        EXPECT_EQ(s.wParam, next[t]++);
    }
}

TEST_F(PlatformMessages, WaitForMessageWakesOnAPostFromAnotherThread) {
    WindowId w = makeWindow();
    std::thread poster([w] { PostMessage(w, 7, 0, 0); });
    bool got = false;
    // At most 100 waits of 100 ms, so a post that is never noticed fails the test instead of
    // hanging it.
    for (int i = 0; i < 100 && !got; ++i)
        got = WaitForMessage(100);
    poster.join();
    EXPECT_TRUE(got);
}

// The reader is woken once per batch, not once per message; what is posted while it dispatches
// (after what it took) wakes it again, so nothing is left waiting unseen.
TEST_F(PlatformMessages, ReaderIsWokenOncePerBatch) {
    std::atomic<int> wakes{0};
    SetPostedMessageWaker([&wakes] { ++wakes; });
    WindowId a = makeWindow();
    for (int i = 0; i < 100; ++i)
        ASSERT_TRUE(PostMessage(a, 0x400, uintptr_t(i), 0));
    // Only the first post found the queue empty; the other 99 joined a batch whose wake was
    // already given.
    EXPECT_EQ(wakes.load(), 1);
    EXPECT_EQ(DispatchPendingMessages(), 100u);
    EXPECT_EQ(wakes.load(), 1);
    ASSERT_TRUE(PostMessage(a, 0x401, 0, 0));
    EXPECT_EQ(wakes.load(), 2);
    WindowId poster = CreateWindowId([a](WindowId, uint32_t, uintptr_t, intptr_t) {
        PostMessage(a, 0x402, 0, 0);
        return intptr_t{0};
    });
    windows.push_back(poster);
    ASSERT_TRUE(PostMessage(poster, 0x400, 0, 0));
    EXPECT_EQ(wakes.load(), 2) << "the queue was not empty";
    // The two are 0x401 and the poster's 0x400. The 0x402 posted during the pass stays for the
    // next one.
    EXPECT_EQ(DispatchPendingMessages(), 2u);
    EXPECT_EQ(wakes.load(), 3) << "woken again for the message posted meanwhile";
    EXPECT_EQ(DispatchPendingMessages(), 1u);
    EXPECT_EQ(seen.back().message, 0x402u);
}

// Quiet posts wake nobody until their poster says so, or an ordinary post comes; then one wake
// takes them all, in order.
TEST_F(PlatformMessages, QuietPostsWaitForTheirPosterToWakeTheReader) {
    std::atomic<int> wakes{0};
    SetPostedMessageWaker([&wakes] { ++wakes; });
    WindowId a = makeWindow();
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(PostMessageQuietly(a, 0x400, uintptr_t(i), 0));
    EXPECT_EQ(wakes.load(), 0);
    WakeMessageReader();
    WakeMessageReader(); // already woken
    EXPECT_EQ(wakes.load(), 1);
    EXPECT_EQ(DispatchPendingMessages(), 10u);
    WakeMessageReader(); // nothing waits
    EXPECT_EQ(wakes.load(), 1);
    ASSERT_TRUE(PostMessageQuietly(a, 0x400, 10, 0));
    ASSERT_TRUE(PostMessage(a, 0x401, 11, 0));
    // The queue already held the quiet message when the ordinary one came, so waking must depend
    // on whether the reader has been told, not on the queue being empty.
    EXPECT_EQ(wakes.load(), 2);
    EXPECT_EQ(DispatchPendingMessages(), 2u);
    // The wParams run from 0 to 11 across quiet and ordinary posts alike, so each must equal its
    // index.
    for (size_t i = 0; i < seen.size(); ++i)
        EXPECT_EQ(seen[i].wParam, i);
    EXPECT_FALSE(PostMessageQuietly(a + 1000, 0x400, 0, 0));
}

TEST_F(PlatformMessages, MessageCarriesThePostTimeAndTaskIsTheProcess) {
    UseManualClock(true, 4242);
    WindowId w = makeWindow();
    PostMessage(w, 1, 0, 0);
    Message m;
    ASSERT_TRUE(PeekMessage(&m, w, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.time, 4242u);
    // Back to the real clock, so that later tests don't run on one that stands still.
    UseManualClock(false);
    EXPECT_EQ(GetCurrentTask(), static_cast<TaskId>(getpid()));
}

} // namespace
