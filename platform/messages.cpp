#include "platform/messages.h"

#include "platform/mmtimer.h"

#include "platform/pi_mutex.h"
#include <chrono>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <unistd.h>
#include <unordered_map>

namespace platform {
namespace {

struct Queued {
    Message message;
    uint64_t serial = 0;
};

// One queue per process. Posting comes from timer and device threads, so the lock is held only
// to touch the containers; procedures and the waker always run with it released.
struct Queue {
    PiMutex mutex; // the engine's real-time thread posts
    std::condition_variable_any posted;
    std::unordered_map<WindowId, std::shared_ptr<const WindowProc>> windows;
    std::deque<Queued> messages;
    WindowId nextWindow = 1;
    uint64_t nextSerial = 1;
    // The reader has been woken for what waits and has not yet come to take it: later posts
    // need not wake it again. It comes (and this turns false) when it dispatches or waits.
    bool readerWoken = false;
    std::shared_ptr<const std::function<void()>> waker;
};

// Never destroyed: timer and device threads may still post while the program exits.
Queue& queue() {
    static Queue* q = new Queue;
    return *q;
}

bool matches(const Message& m, WindowId window, uint32_t first, uint32_t last) {
    if (window != 0 && m.window != window)
        return false;
    if (first == 0 && last == 0)
        return true;
    return m.message >= first && m.message <= last;
}

std::shared_ptr<const WindowProc> procOf(Queue& q, WindowId window) {
    std::lock_guard lock(q.mutex);
    auto it = q.windows.find(window);
    return it == q.windows.end() ? nullptr : it->second;
}

} // namespace

WindowId CreateWindowId(WindowProc proc) {
    Queue& q = queue();
    auto shared = std::make_shared<const WindowProc>(std::move(proc));
    std::lock_guard lock(q.mutex);
    WindowId id = q.nextWindow++;
    while (id == 0 || q.windows.count(id))
        id = q.nextWindow++;
    q.windows.emplace(id, std::move(shared));
    return id;
}

void DestroyWindowId(WindowId window) {
    Queue& q = queue();
    std::shared_ptr<const WindowProc> doomed; // released after the lock: a capture may be heavy
    std::lock_guard lock(q.mutex);
    auto it = q.windows.find(window);
    if (it == q.windows.end())
        return;
    doomed = std::move(it->second);
    q.windows.erase(it);
    std::erase_if(q.messages, [window](const Queued& m) { return m.message.window == window; });
}

bool IsWindow(WindowId window) {
    if (window == 0)
        return false;
    Queue& q = queue();
    std::lock_guard lock(q.mutex);
    return q.windows.count(window) != 0;
}

namespace {

// Wakes the reader unless it has been woken already; called with the lock held, the waking done
// after it is released.
std::shared_ptr<const std::function<void()>> TakeWake(Queue& q, bool* wake) {
    *wake = !q.readerWoken && !q.messages.empty();
    if (!*wake)
        return nullptr;
    q.readerWoken = true;
    return q.waker;
}

void Wake(Queue& q, const std::shared_ptr<const std::function<void()>>& waker) {
    q.posted.notify_all();
    if (waker && *waker)
        (*waker)();
}

bool Post(WindowId window, uint32_t message, uintptr_t wParam, intptr_t lParam, bool wakeReader) {
    Queue& q = queue();
    // Read the clock first: under the manual clock it takes the timer's own lock.
    const uint32_t now = timeGetTime();
    std::shared_ptr<const std::function<void()>> waker;
    bool wake = false;
    {
        std::lock_guard lock(q.mutex);
        if (!q.windows.count(window))
            return false;
        q.messages.push_back(Queued{Message{window, message, wParam, lParam, now}, q.nextSerial++});
        // The reader takes everything waiting when it comes: once woken, it is not woken again
        // for each message, so a busy poster does not wake the program once per message.
        if (wakeReader)
            waker = TakeWake(q, &wake);
    }
    if (wake)
        Wake(q, waker);
    return true;
}

} // namespace

bool PostMessage(WindowId window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    return Post(window, message, wParam, lParam, true);
}

bool PostMessageQuietly(WindowId window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    return Post(window, message, wParam, lParam, false);
}

void WakeMessageReader() {
    Queue& q = queue();
    std::shared_ptr<const std::function<void()>> waker;
    bool wake = false;
    {
        std::lock_guard lock(q.mutex);
        waker = TakeWake(q, &wake);
    }
    if (wake)
        Wake(q, waker);
}

bool PeekMessage(Message* out, WindowId window, uint32_t first, uint32_t last, unsigned flags) {
    Queue& q = queue();
    std::lock_guard lock(q.mutex);
    for (auto it = q.messages.begin(); it != q.messages.end(); ++it) {
        if (!matches(it->message, window, first, last))
            continue;
        if (out)
            *out = it->message;
        if (flags & PM_REMOVE) {
            q.messages.erase(it);
            if (q.messages.empty())
                q.readerWoken = false; // nothing left to come for: the next post wakes it
        }
        return true;
    }
    return false;
}

intptr_t DispatchMessage(const Message& message) {
    auto proc = procOf(queue(), message.window);
    if (!proc || !*proc)
        return 0;
    return (*proc)(message.window, message.message, message.wParam, message.lParam);
}

size_t DispatchPendingMessages() {
    Queue& q = queue();
    uint64_t limit;
    {
        std::lock_guard lock(q.mutex);
        limit = q.nextSerial;
        q.readerWoken = false; // here it is: what comes after this needs a wake of its own
    }
    size_t count = 0;
    for (;;) {
        Message m;
        {
            std::lock_guard lock(q.mutex);
            if (q.messages.empty() || q.messages.front().serial >= limit)
                break;
            m = q.messages.front().message;
            q.messages.pop_front();
        }
        DispatchMessage(m);
        ++count;
    }
    return count;
}

bool WaitForMessage(uint32_t timeoutMs) {
    Queue& q = queue();
    std::unique_lock lock(q.mutex);
    if (q.messages.empty())
        q.readerWoken = false; // the next post wakes this waiter
    return q.posted.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&q] { return !q.messages.empty(); });
}

void SetPostedMessageWaker(std::function<void()> waker) {
    Queue& q = queue();
    auto shared = waker ? std::make_shared<const std::function<void()>>(std::move(waker)) : nullptr;
    std::lock_guard lock(q.mutex);
    q.waker = std::move(shared);
    q.readerWoken = false; // a new reader has not been woken for anything
}

TaskId GetCurrentTask() {
    return static_cast<TaskId>(getpid());
}

} // namespace platform
