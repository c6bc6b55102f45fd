// Recording and MIDI input: the record buffers (-1 the input, -2 the messages sent with X28),
// the input long-message buffers that take System Exclusive, and what the input callback does
// with each message. Functions taking an EngineState expect State().engine to be held; the
// others must be called without it (they call into the input device, whose thread takes it).
#pragma once

#include "pulsark/library_state.h"

#include <cstdint>

namespace pulsark {

// X19 after its checks. Returns the error code, 0 on success.
uint16_t SetUpRecordBuffer(platform::MemHandle block, int16_t id);
// X36 for a record buffer. Returns the error code, 0 on success.
uint16_t QueueRecordBlock(platform::MemHandle block, int16_t id);
// X37: false when no record buffer is set up (the UART count applies then).
bool RecordedBytes(int16_t id, uint32_t* bytes, uint16_t* error);
// X31(2): a record buffer moved on to its queued block; the filled one goes back.
void ReleaseRecordSwitch(intptr_t descriptor);
// X31(1): an input buffer came back: to the device again, or freed when releasing.
void ReturnInputBuffer(intptr_t header);

// The input's time stamps count from now; with System Exclusive recording the input buffers
// are handed to the device on the way.
void RestartInputForRun(bool sysexRecord);
// Input buffers to the device, with the input stopped and started around it.
void AddInputBuffers();
// The same with the input already stopped (it stays so).
void AddInputBuffersStopped();
// Every input buffer comes back and is freed.
void ReleaseInputBuffers();

// Under `engine`, at the start of a run and at an external Start.
void StartRecordTiming(EngineState& e, bool waiting);
void RecordTimingAtExternalStart(EngineState& e);
// Under `engine`, at stop: end of track, PKN_RECDONE, record timing off.
void CloseRecordBuffers(EngineState& e);
// Under `engine`, at release: the blocks are the program's again.
void ReleaseRecordBuffers(EngineState& e);
// X28 sent `message`: buffer -2 takes it.
void RecordSentMessage(uint32_t message);

} // namespace pulsark
