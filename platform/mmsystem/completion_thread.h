// One thread that finishes long messages: the MOM_DONE callbacks run here, never inside the
// call that queued the message, as the library expects of an asynchronous device.
#pragma once

#include <cstdint>
#include <functional>

namespace platform::mm {

// Runs `work` on the completion thread no earlier than `delayMicros` from now; works queued
// with the same delay run in the order they were queued.
void RunLater(uint64_t delayMicros, std::function<void()> work);
bool OnCompletionThread();

} // namespace platform::mm
