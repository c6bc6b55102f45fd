#include "pulsark/port_loss.h"

#include "pulsark/pulsark.h"

#include <atomic>

namespace pulsark {
namespace {
// Set from any thread that sends; read and cleared by the engine's tick.
std::atomic<bool> lost{false};
// Set by the tick that ended the run for the loss, until the next run.
std::atomic<bool> endedForLoss{false};
} // namespace

platform::MMRESULT SendShortNotingLoss(platform::HMIDIOUT device, uint32_t message,
                                       uint64_t dueMicros) {
    platform::MMRESULT result = platform::midiOutShortMsgAt(device, message, dueMicros);
    if (result == platform::MIDIERR_NODEVICE)
        lost.store(true);
    return result;
}

bool TakePortLoss() {
    if (!lost.exchange(false))
        return false;
    endedForLoss.store(true);
    return true;
}

uintptr_t StoppedReason() {
    return endedForLoss.load() ? PKN_STOPPED_PORTLOST : PKN_STOPPED_ENDED;
}

void ForgetPortLoss() {
    lost.store(false);
    endedForLoss.store(false);
}

} // namespace pulsark
