// Posted messages between the parts of a program, and from the MIDI library's timer and device
// threads to a program's windows. A window is an id with a procedure; messages are posted to a
// per-process queue (thread-safe, never blocks for long) and dispatched on the program's own
// thread, either by the toolkit bridge (platform/qt) or by a loop that peeks and dispatches.
#pragma once

#include <cstdint>
#include <functional>

namespace platform {

using WindowId = uint32_t; // 0 = no window
using TaskId = uint32_t;   // a task is a process: its process id

struct Message {
    WindowId window = 0;
    uint32_t message = 0;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
    uint32_t time = 0; // timeGetTime() when posted
};

using WindowProc =
    std::function<intptr_t(WindowId window, uint32_t message, uintptr_t wParam, intptr_t lParam)>;

// Creates a window id served by `proc` on the dispatching thread.
WindowId CreateWindowId(WindowProc proc);
// Forgets the window; messages still queued for it are dropped.
void DestroyWindowId(WindowId window);
bool IsWindow(WindowId window);

// Queues a message for a window from any thread. False when the window does not exist. The
// reader is woken when it has not been already: it takes everything waiting when it comes.
bool PostMessage(WindowId window, uint32_t message, uintptr_t wParam, intptr_t lParam);
// The same without waking the reader, for messages that come often (the positions a song plays
// through): the poster wakes it with WakeMessageReader as often as it sees fit. A PostMessage
// takes them along.
bool PostMessageQuietly(WindowId window, uint32_t message, uintptr_t wParam, intptr_t lParam);
void WakeMessageReader();

enum PeekFlags : unsigned { PM_NOREMOVE = 0, PM_REMOVE = 1 };

// Looks for the oldest queued message for `window` (0 = any window) whose number lies in
// [first, last] (both 0 = any number). Copies it into `out` and, with PM_REMOVE, takes it off
// the queue. Never waits.
bool PeekMessage(Message* out, WindowId window, uint32_t first, uint32_t last, unsigned flags);

// Calls the window's procedure; 0 when the window no longer exists.
intptr_t DispatchMessage(const Message& message);

// Dispatches every message queued at the moment of the call (later posts wait for the next
// call). Returns how many were dispatched.
size_t DispatchPendingMessages();

// Blocks until a message is queued or `timeoutMs` passes; true when one is waiting.
bool WaitForMessage(uint32_t timeoutMs);

// Called (on the posting thread) after every successful post, so a toolkit can wake its loop.
void SetPostedMessageWaker(std::function<void()> waker);

TaskId GetCurrentTask();

} // namespace platform
