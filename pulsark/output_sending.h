// Sending: every short message goes through the output queue; the queue is flushed by the
// engine's timer when one runs (woken for it), else at once and then by a 1 ms one-shot timer. Also
// the held notes that let the library end sounding notes, and the System Exclusive output buffers.
#pragma once

#include "pulsark/library_state.h"

#include <cstdint>

namespace pulsark {

// Queues a message (full: error 17, the message is dropped and *dropped set). True when
// messages remain queued or the engine's timer will send them. `dueMicros`: the exact time the
// message belongs to (timeGetTimeMicros() clock, 0 = now).
bool QueueShortMessage(platform::HMIDIOUT device, uint32_t message, bool* dropped = nullptr,
                       uint64_t dueMicros = 0);
// Asks the engine's timer, when one runs, to run at once (it sends what waits and looks at the
// state the program changed). Never waits.
void WakeEngine();
// Set on the timer's thread while the engine runs: what it queues it sends itself.
void SetInsideEngine(bool inside);
// True when messages remain.
bool FlushQueue();
// Sends until the queue is empty; after `timeoutMs` gives up with error 20 and leaves the rest.
bool DrainQueue(uint32_t timeoutMs = 2000);

void UpdateHeldNotes(HeldNotes& held, uint32_t message);
void SendNotesOff(platform::HMIDIOUT device, HeldNotes& held);

// The 5 System Exclusive output buffers of a port (sizes from X22 code 29).
void AllocateSysExBuffers(int port);
void ReleaseSysExBuffers(int port);
// Sends the track System Exclusive waiting in `e` (caller holds State().engine). True when it
// has to wait for a buffer or the device.
bool SendPendingSysEx(EngineState& e);
unsigned FreeSysExBuffers(int port);

// The values PKN_BUFFERDONE carries for buffers of kind 0; X31 accepts only these.
intptr_t SysExBufferId(int port, int slot);

// Waits, taking PKN_BUFFERDONE messages for `window` off the queue and dispatching them, until
// `done()` or `timeoutMs` passes. False on timeout.
template <typename Done>
bool PumpBufferDone(platform::WindowId window, Done done, uint32_t timeoutMs);
bool PumpBufferDoneFor(platform::WindowId window, bool (*done)(void*), void* context,
                       uint32_t timeoutMs);

template <typename Done>
bool PumpBufferDone(platform::WindowId window, Done done, uint32_t timeoutMs) {
    return PumpBufferDoneFor(
        window, [](void* c) { return (*static_cast<Done*>(c))(); }, &done, timeoutMs);
}

} // namespace pulsark
