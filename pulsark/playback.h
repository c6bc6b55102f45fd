// The playback engine: reading tracks handed in, the set-up walk that chases controllers to the
// start position, starting, the timer tick that dispatches events, clock and metronome, and
// stopping. Every function here that takes an EngineState expects State().engine to be held.
#pragma once

#include "pulsark/library_state.h"

#include <cstdint>

namespace pulsark {

uint32_t MulDiv32(uint32_t a, uint32_t b, uint32_t d);

// Milliseconds since the library was loaded. Times are compared by their difference, so the
// schedule keeps working when this wraps.
uint32_t EngineNow();
// A time on the timeGetTimeMicros() clock in EngineNow() milliseconds.
uint32_t EngineMsOf(uint64_t micros);

// True when the EventMask filters out a message of that status (a note-on of velocity 0 is
// judged as a note-off; statuses without bit 7, the tempo and time-signature markers, never are).
bool MaskFilters(uint8_t mask, uint8_t status, uint8_t data2);

// Hands in a track (X41 after its checks): 13 when the block cannot be locked, 10 when the
// length runs past the block. Returns the error code, 0 on success.
uint16_t HandInTrack(platform::MemHandle block, uint32_t length, uint16_t trackId);

// X45 after its ownership checks. Returns the error code, 0 on success.
uint16_t StartRun();

// X27 while running.
void RequestStop();

// X36 for a track. Returns the error code, 0 on success.
uint16_t QueueTrackBlock(platform::MemHandle block, uint16_t trackId);
// X31(3, row): the track left its block for the queued one.
void ReleaseSwitchedBlock(intptr_t row);

// Input: MIDI Start or Continue while waiting, and Timing Clock while following it.
void ExternalStart(uint32_t inputTimeMs);
void ExternalClock(uint32_t inputTimeMs);

// Patch caching: noting a message of a track on a port, the caching at start (sets error 25
// when the device could not load everything), and X46's copy (returns the error code).
void NotePatch(int port, uint32_t message);
void CachePatchesAtStart();
uint16_t CopyPatchMap(int port, void* buffer, uint16_t size);

} // namespace pulsark
