// An output device that goes away while the library plays (unplugged, its JACK server stopped):
// sends to it fail with MIDIERR_NODEVICE. The engine then ends the run as a stop does and tells
// the owner with PKN_STOPPED whose wParam is PKN_STOPPED_PORTLOST; the notes still held on the
// other ports are ended when the program releases the tracks (X16), as after any stop.
#pragma once

#include "platform/mmsystem.h"

#include <cstdint>

namespace pulsark {

// midiOutShortMsg, remembering a device found gone.
platform::MMRESULT SendShortNotingLoss(platform::HMIDIOUT device, uint32_t message,
                                       uint64_t dueMicros = 0);

// Called on the engine's tick: true once when a device went away since the run started; the
// run's PKN_STOPPED then carries PKN_STOPPED_PORTLOST.
bool TakePortLoss();
// The wParam of the run's PKN_STOPPED: 1, or PKN_STOPPED_PORTLOST after a loss.
uintptr_t StoppedReason();
// A new run starts with nothing lost.
void ForgetPortLoss();

} // namespace pulsark
