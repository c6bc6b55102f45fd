// The library's state: one per process. Program-time calls hold `api` (recursive, because the
// waits of X10 and X42 dispatch messages whose handlers call back into X31). The timer and
// device callbacks never take `api`: what they share with program-time code is atomic, sits
// behind `engine` or `sysex` (short critical sections), or is the output queue.
#pragma once

#include "platform/memory.h"
#include "platform/messages.h"
#include "platform/mmsystem.h"
#include "platform/mmtimer.h"
#include "platform/pi_mutex.h"
#include "pulsark/output_queue.h"
#include "smf/track_reader.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

namespace pulsark {

inline constexpr int kMaxPorts = 16;
inline constexpr int kMaxDevices = 16;
inline constexpr int kMaxTracks = 64;
inline constexpr int kSysExBuffers = 5;
inline constexpr int kDefaultBufferSize = 4096;
inline constexpr uint32_t kDialogTask = 0xFFFFFFFFu; // OwnerTask while "MIDI Configure" runs
inline constexpr uint64_t kNoDue = UINT64_MAX;       // an engine time that never comes

// One System Exclusive output buffer of a port. `header.user` holds its state: 0 free, the
// port's device handle while this library sends from it.
struct SysExBuffer {
    platform::MemHandle block = 0;
    platform::MidiHeader header;
};

struct OutputPort {
    platform::HMIDIOUT device = nullptr;
    uint16_t deviceNumberPlus2 = 0; // 0 = row empty; 1 = the MIDI Mapper
    uint16_t checksum = 0;
    uint16_t caching = 0;
    char name[32] = {};
    platform::MemHandle patchMap = 0;
    std::array<SysExBuffer, kSysExBuffers> sysex{};
};

struct InputPort {
    uint16_t deviceNumberPlus2 = 0; // 0 = none
    uint16_t checksum = 0;
    char name[32] = {};
    platform::HMIDIIN device = nullptr;
};

// The held notes of a track or of MIDI thru: status | key << 8 of each sounding note-on.
using HeldNotes = std::array<uint16_t, 64>;

// A track handed in for playback.
struct PlayTrack {
    smf::TrackReader reader; // where the next event is read, and the running status
    platform::MemHandle block = 0;
    uint32_t length = 0;
    uint16_t trackId = 0;
    int16_t eventIndex = -1;
    uint16_t port = 0;
    uint16_t playCount = 1;
    uint32_t delta = 0;
    uint16_t finished = 0;
    HeldNotes held{};
    platform::MemHandle nextBlock = 0;
    const uint8_t* nextStart = nullptr;
    uint32_t nextLength = 0;
    int8_t transpose = 0;
    uint8_t channelOverride = 255;
    uint8_t runningOverride = 255; // the override in force when the running status was read
    int8_t velocityOffset = 0;
    uint8_t filter = 0; // EventMask
};

// A record buffer: -1 records the input, -2 the messages sent with X28. Its bytes are a track
// body, written into the caller's locked block.
struct RecordBuffer {
    platform::MemHandle block = 0;
    uint8_t* writePos = nullptr;
    uint32_t lastTime = 0; // song tick of the last event written
    int16_t id = 0;
    uint32_t written = 0; // in the current block
    uint32_t left = 0;    // room in the current block; 0 = closed or full
    uint16_t eventCount = 0;
    platform::MemHandle nextBlock = 0;
    uint8_t* nextStart = nullptr;
    uint32_t nextSize = 0; // after a switch: the byte count of the block just filled
    uint8_t runningStatus = 0;
    bool everWritten = false;
    bool switchPending = false; // filled block not yet handed back through X31(2)
};

// An input long-message buffer, handed to the input device for System Exclusive.
struct InputBuffer {
    platform::MemHandle block = 0;
    platform::MidiHeader header;
};

// Values that survive changes of owner; only X22 changes them.
struct LoadSettings {
    bool thru = false;
    bool waitStart = true;
    bool extClock = false;
    bool sendStartStop = true;
    bool sendClock = true;
    uint16_t realtimeMask = 0xE3FF;
    int16_t inputBufferSize = kDefaultBufferSize;
    uint16_t inputBufferCount = kSysExBuffers;
    int16_t sysexBufferSize = kDefaultBufferSize;
    uint16_t sysexBufferCount = kSysExBuffers;
    uint16_t minPeriod = 1;
    uint16_t systemMinPeriod = 1;
};

// Values reset at every X40, and the engine's timing state. Guarded by `engine` once a run
// can start; the playback engine reads them on the timer thread.
struct EngineState {
    uint16_t timebase = 120;
    uint32_t ticksPerClock = 5;
    uint32_t usPerQuarter = 0;
    uint16_t currentBpm = 0;
    uint32_t pendingUsPerQuarter = 0;
    uint16_t pendingBpm = 0;
    uint32_t speedScale = 1000;
    uint8_t parameterByte = 0;
    uint8_t playFilter = 0;      // play-notification EventMask
    uint8_t recNotifyFilter = 0; // record-notification EventMask
    uint8_t recordFilter = 0;
    uint32_t countInTicks = 0;
    uint16_t metroMode = 0;
    uint8_t clocksPerBeat = 24;
    uint8_t beatsPerBar = 4;
    uint8_t pendingClocksPerBeat = 0;
    uint8_t pendingBeatsPerBar = 0;
    uint8_t beatCounter = 0;
    uint32_t clickAccent = 0;
    uint32_t clickNormal = 0;
    uint32_t clickSounding = 0;
    int32_t clickOffTick = 1;
    uint16_t startBeat = 0;
    uint32_t startTick = 0;
    bool beatNotify = true;
    bool playNotify = true;
    bool recNotify = true;
    bool chaseNotify = true;
    bool sysexRecord = false;
    bool ended = false;
    bool clockRunning = false;
    uint16_t timerPeriod = 0;
    uint32_t songTick = 0;
    uint32_t tempoTicks = 0;
    // When the tempo in effect began, exactly: tempoRefUs and tempoRefRem / timebase of a
    // microsecond more, on the timeGetTimeMicros() clock. Due times are counted from it afresh,
    // so nothing is rounded on the way and no error builds up over tempo changes.
    uint64_t tempoRefUs = 0;
    uint32_t tempoRefRem = 0;
    uint32_t tempoRefTime = 0; // the same moment in EngineNow() milliseconds, for recording
    uint32_t tempoChangeTick = 0;
    uint32_t tempoChangeInputTime = 0;
    uint64_t nextEventTime = kNoDue; // timeGetTimeMicros() clock
    uint64_t nextClockTime = kNoDue;
    uint64_t readerWakeDue = kNoDue; // when to wake the program for the positions posted
    uint64_t lastReaderWake = 0;
    int32_t clockTick = 0;
    int32_t clockTempoTicks = 0;
    int curTrack = -1;
    uint16_t tracksLeft = 0;
    int trackCount = 0;
    std::array<PlayTrack, kMaxTracks> tracks{};
    bool recordInputSet = false;
    bool recordSentSet = false;
    std::array<RecordBuffer, 2> records{}; // [0] = id -1, [1] = id -2
    bool recordTiming = false;             // input time stamps count
    uint32_t inputStartTime = 0;           // EngineNow() when the input's time stamps began
    uint32_t lastClockInput = 0;           // time stamp of the last incoming Timing Clock
    bool clockInputSeen = false;
    // The pending System Exclusive of a track.
    uint32_t pendingSysExLength = 0;
    const uint8_t* pendingSysExData = nullptr;
    uint8_t pendingSysExType = 0;
    uint16_t pendingSysExPort = 0;
};

// UART mode: raw capture of the input into a caller's block.
struct UartCapture {
    platform::MemHandle block = 0;
    uint8_t* writePos = nullptr;
    uint8_t* end = nullptr;
    uint32_t count = 0;
};

struct LibraryState {
    std::recursive_mutex api;
    platform::PiMutex engine; // EngineState while the timer may run
    std::mutex sysex;         // the ports' System Exclusive buffer states and the X42 header

    std::atomic<uint32_t> ownerTask{0};
    std::atomic<platform::WindowId> notifyWindow{0};
    std::atomic<uint16_t> lastError{0};
    std::atomic<bool> idle{true};
    std::atomic<bool> uartMode{false};

    std::array<OutputPort, kMaxPorts> ports{};
    int portsOpen = 0;
    InputPort input;

    // Port choices of X22 codes 19-23, as device handles.
    std::atomic<platform::HMIDIOUT> metroPort{nullptr};
    std::atomic<platform::HMIDIOUT> sendPort{nullptr};
    std::atomic<platform::HMIDIOUT> rtPort{nullptr};
    std::atomic<platform::HMIDIOUT> thruPort{nullptr};
    std::atomic<platform::HMIDIOUT> sysexPort{nullptr};

    OutputQueue queue;
    std::atomic<bool> flushPending{false};
    std::atomic<platform::MMRESULT> lastOutputResult{0};
    std::atomic<platform::TimerId> timerId{0}; // the engine's deadline timer, 0 = none

    LoadSettings load;
    EngineState engineState;
    HeldNotes thruHeld{};
    UartCapture uart;
    std::array<InputBuffer, kSysExBuffers> inputBuffers{};
    std::atomic<bool> releaseInputBuffers{false}; // returned input buffers are freed
};

LibraryState& State();
// True once State() has been created (the unload step touches nothing before that).
bool StateCreated();

void SetError(uint16_t code);
// The ownership check of the owner-only exports: 4 when nobody owns the library, 5 when
// another program (or the configuration dialog) does.
bool CheckOwner();
// The per-owner values as X40 sets them.
void ResetOwnerDefaults();
bool Running();
// The other checks of the exports, each setting its code: not in UART mode (6), idle (11),
// running (8).
bool CheckNotUart();
bool CheckIdle();
bool CheckRunning();

} // namespace pulsark
