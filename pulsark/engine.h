// The run: what ownership changes and releases need of playback, recording and UART mode.
#pragma once

#include "pulsark/library_state.h"

namespace pulsark {

bool TracksOrRecordSetUp();
// Stops the periodic timer; never called with `engine` held (the tick may be waiting for it).
void KillPeriodicTimer();
// Ends a run as a stop does (no note-offs).
void StopRun();
// Releases tracks, record buffers and output buffers after a run: held notes are ended.
void ReleaseRun();
void EndUartMode();
// Input long-message buffers still with the input device.
unsigned InputBuffersWithDriver();
// The row of the first track with that id, or nullptr.
PlayTrack* FindTrack(EngineState& e, uint16_t trackId);

} // namespace pulsark
