// The exports of playback and recording: their checks, then the engine (playback.cpp) and the
// recording (recording.cpp) do the work.
#include "pulsark/engine.h"

#include "pulsark/output_sending.h"
#include "pulsark/playback.h"
#include "pulsark/pulsark.h"
#include "pulsark/recording.h"

#include <cstring>

namespace pulsark {

namespace {
using namespace platform;
} // namespace

// True from the first track or record buffer handed in until ReleaseRun clears them, whether or
// not a run is going.
bool TracksOrRecordSetUp() {
    LibraryState& s = State();
    std::lock_guard hold(s.engine);
    const EngineState& e = s.engineState;
    return e.trackCount > 0 || e.recordInputSet || e.recordSentSet;
}

// The exchange takes the id and clears it in one step, so of two threads calling at once only one
// kills the timer.
void KillPeriodicTimer() {
    LibraryState& s = State();
    if (TimerId id = s.timerId.exchange(0); id != 0)
        timeKillEvent(id);
}

// Only marks the run as ended. The timer and the memory blocks stay as they are, and a holder of
// the engine lock sees the three changes together.
void StopRun() {
    LibraryState& s = State();
    std::lock_guard hold(s.engine);
    s.engineState.ended = true;
    s.engineState.metroMode = PK_METRO_OFF;
    s.engineState.clockRunning = false;
}

// Undoes what handing in tracks and record buffers set up. Blocks are unlocked here, not freed,
// and the notes still held are switched off before each track is reset, since the reset forgets
// both the held notes and the port.
void ReleaseRun() {
    LibraryState& s = State();
    {
        std::lock_guard hold(s.engine);
        EngineState& e = s.engineState;
        for (int i = e.trackCount - 1; i >= 0; --i) {
            PlayTrack& track = e.tracks[size_t(i)];
            if (track.block != 0)
                GlobalUnlock(track.block);
            // A queued block is unlocked only if its start pointer is set as well; a handle
            // without a pointer is not treated as locked.
            if (track.nextBlock != 0 && track.nextStart != nullptr)
                GlobalUnlock(track.nextBlock);
            SendNotesOff(s.ports[track.port].device, track.held);
            track = PlayTrack{};
        }
        if (e.recordInputSet && s.load.thru)
            SendNotesOff(s.thruPort.load(), s.thruHeld);
        ReleaseRecordBuffers(e);
        e.trackCount = 0;
        e.tracksLeft = 0;
        e.recordInputSet = e.recordSentSet = false;
    }
    for (int p = 0; p < kMaxPorts; ++p) {
        ReleaseSysExBuffers(p);
        // The patch maps are zeroed but stay allocated for the next run. ClearPorts is what frees
        // them.
        if (s.ports[size_t(p)].patchMap != 0)
            if (void* map = GlobalLock(s.ports[size_t(p)].patchMap)) {
                std::memset(map, 0, 1024);
                GlobalUnlock(s.ports[size_t(p)].patchMap);
            }
    }
    if (s.engineState.timerPeriod != 0)
        timeEndPeriod(s.engineState.timerPeriod);
}

// Ends the mode in a fixed order: the flag goes off, the input buffers are released, the write
// pointers are cleared under the engine lock, and only then is the block unlocked. Unlocking
// earlier would leave pointers into a block that may move. The byte count survives for X37.
void EndUartMode() {
    LibraryState& s = State();
    s.uartMode.store(false);
    ReleaseInputBuffers();
    MemHandle block = 0;
    {
        std::lock_guard hold(s.engine);
        block = s.uart.block;
        s.uart.block = 0;
        s.uart.writePos = s.uart.end = nullptr;
    }
    if (block != 0)
        GlobalUnlock(block);
    // Leaves the input started, as OpenDevices does, so that it keeps working outside this mode.
    if (s.input.device != nullptr)
        midiInStart(s.input.device);
}

namespace {
// X24 and X26: the window must exist and becomes the notification window when none is set.
bool AdoptNotifyWindow(PkWindow window) {
    LibraryState& s = State();
    if (window == 0 || !IsWindow(window)) {
        SetError(PKE_INVALID);
        return false;
    }
    // Only the task that owns the library can set the window, and an existing one is not replaced.
    // Neither case is an error: the result is still true, and the ownership check is left to the
    // export called next.
    if (s.notifyWindow.load() == 0 && s.ownerTask.load() == GetCurrentTask())
        s.notifyWindow.store(window);
    return true;
}
} // namespace

// Returns the first track with this id, or null. The pointer leads into the engine state, so
// callers hold the engine lock for as long as they use it.
PlayTrack* FindTrack(EngineState& e, uint16_t trackId) {
    for (int i = 0; i < e.trackCount; ++i)
        if (e.tracks[size_t(i)].trackId == trackId)
            return &e.tracks[size_t(i)];
    return nullptr;
}

} // namespace pulsark

using namespace pulsark;
using namespace platform;

// Declares s and holds the api lock to the end of the function, so it belongs at the top of an
// export. The mutex has to be recursive because exports call each other, as X17 calls X41 and X20
// calls X43. Where the engine lock is needed too, it is taken after this one.
#define PK_API_LOCK                                                                                \
    LibraryState& s = State();                                                                     \
    std::lock_guard<std::recursive_mutex> api(s.api)

// Discards what has been handed in without a run. It must be idle, because ReleaseRun takes away
// the blocks a run would be using.
extern "C" int X16(void) {
    PK_API_LOCK;
    if (!CheckOwner() || !CheckIdle() || !CheckNotUart())
        return 0;
    ReleaseRun();
    return 1;
}

extern "C" int X41(PkBlock block, uint32_t length, uint16_t trackId) {
    PK_API_LOCK;
    if (!CheckOwner() || !CheckIdle() || !CheckNotUart())
        return 0;
    {
        // The engine lock is let go before the track is handed in, but the api lock stays held, so
        // no other export can add a track in between and the count remains valid.
        std::lock_guard hold(s.engine);
        if (s.engineState.trackCount >= kMaxTracks) {
            SetError(PKE_TRACKS);
            return 0;
        }
    }
    if (uint16_t error = HandInTrack(block, length, trackId); error != 0) {
        SetError(error);
        return 0;
    }
    return 1;
}

// Combines X41 with four settings for the new track. They are applied in order and stop at the
// first failure, which leaves the track handed in. Signed values travel as their 16-bit pattern,
// so a transpose of -12 is passed as 65524.
extern "C" int X17(PkWindow window, PkBlock block, uint16_t length, uint16_t trackId,
                   uint16_t firstOffset, int16_t transpose, uint16_t channel,
                   int16_t velocityOffset) {
    PK_API_LOCK;
    bool borrowed = false;
    if (s.notifyWindow.load() == 0 && window != 0) {
        s.notifyWindow.store(window); // for this call only
        borrowed = true;
    }
    int ok = X41(block, length, trackId);
    // Put back before the result is tested, so a failed call doesn't leave the borrowed window set
    // either.
    if (borrowed)
        s.notifyWindow.store(0);
    if (!ok)
        return 0;
    return X38(36, trackId, firstOffset) && X38(37, trackId, uint16_t(transpose)) &&
           X38(38, trackId, channel) && X38(39, trackId, uint16_t(velocityOffset));
}

extern "C" int X19(PkBlock block, int16_t bufferId) {
    PK_API_LOCK;
    if (!CheckOwner() || !CheckIdle())
        return 0;
    if (bufferId != PK_RECORD_INPUT && bufferId != PK_RECORD_SENT) {
        SetError(PKE_INVALID);
        return 0;
    }
    if (!CheckNotUart())
        return 0;
    {
        // Each of the two recordings can be set up once; ReleaseRun clears the flags and allows it
        // again.
        std::lock_guard hold(s.engine);
        if ((bufferId == PK_RECORD_INPUT && s.engineState.recordInputSet) ||
            (bufferId == PK_RECORD_SENT && s.engineState.recordSentSet)) {
            SetError(PKE_RECORD_SET);
            return 0;
        }
    }
    // Only recording the input needs an open input device; recording what is sent works without
    // one.
    if (bufferId == PK_RECORD_INPUT && s.input.device == nullptr) {
        SetError(PKE_NOT_CONFIGURED);
        return 0;
    }
    if (uint16_t error = SetUpRecordBuffer(block, bufferId); error != 0) {
        SetError(error);
        return 0;
    }
    return 1;
}

// Every accepted timebase is a multiple of 24, the number of MIDI clocks in a quarter note, so
// ticksPerClock has no remainder: 480 gives 20 and 120 gives 5.
extern "C" int X21(uint16_t timebase) {
    PK_API_LOCK;
    if (!CheckOwner() || !CheckIdle() || !CheckNotUart())
        return 0;
    static const uint16_t accepted[] = {48,  72,  96,  120, 144, 168, 192, 240,
                                        288, 336, 384, 480, 576, 672, 768};
    for (uint16_t t : accepted)
        if (t == timebase) {
            std::lock_guard hold(s.engine);
            s.engineState.timebase = timebase;
            s.engineState.ticksPerClock = timebase / 24u;
            return 1;
        }
    SetError(PKE_INVALID);
    return 0;
}

// Allowed during a run, as there is no idle check. The speed scale changes the stored tempo but
// not the stored beats per minute: 500000 at a scale of 2000 becomes 250000, while pendingBpm is
// 120. The upper limit of 7500000 is 8 beats per minute, the lower one is just over 350.
extern "C" int X43(uint32_t usPerQuarter) {
    PK_API_LOCK;
    if (!CheckOwner() || !CheckNotUart())
        return 0;
    if (usPerQuarter < 171249 || usPerQuarter > 7500000) {
        SetError(PKE_INVALID);
        return 0;
    }
    std::lock_guard hold(s.engine);
    EngineState& e = s.engineState;
    e.pendingUsPerQuarter = MulDiv32(usPerQuarter, 1000, e.speedScale);
    e.pendingBpm = uint16_t(60000000u / usPerQuarter);
    return 1;
}

// Converts and leaves the rest to X43: 120 becomes 500000. The range test comes first, which also
// keeps 0 out of the division. The second parameter is not used.
extern "C" int X20(uint16_t bpm, uint16_t) {
    PK_API_LOCK;
    if (!CheckOwner() || !CheckNotUart())
        return 0;
    if (bpm < 8 || bpm > 350) {
        SetError(PKE_INVALID);
        return 0;
    }
    return X43(60000000u / bpm);
}

extern "C" int X23(uint32_t countInTicks, uint16_t mode, uint16_t clocksPerBeat,
                   uint16_t beatsPerBar) {
    PK_API_LOCK;
    if (!CheckOwner() || !CheckNotUart())
        return 0;
    if (mode > PK_METRO_ACCENT) {
        SetError(PKE_INVALID);
        return 0;
    }
    std::lock_guard hold(s.engine);
    EngineState& e = s.engineState;
    // The count-in can be changed only before a run, while the mode and the beat settings can be
    // changed during one as well.
    if (!Running())
        e.countInTicks = countInTicks;
    e.metroMode = mode;
    e.pendingClocksPerBeat = uint8_t(clocksPerBeat);
    e.pendingBeatsPerBar = uint8_t(beatsPerBar);
    return 1;
}

// Packs a note-on message with the status in the low byte: channel 9, note 76 and velocity 127
// give 0x7F4C99. Velocity 0 is refused because MIDI treats such a note-on as a note-off, so the
// click would be silent.
extern "C" int X33(uint16_t which, uint16_t channel, uint16_t note, uint16_t velocity) {
    PK_API_LOCK;
    if (!CheckOwner() || !CheckNotUart())
        return 0;
    if (which > PK_CLICK_NORMAL || channel > 15 || note > 127 || velocity > 127 || velocity == 0) {
        SetError(PKE_INVALID);
        return 0;
    }
    uint32_t click = (0x90u | channel) | uint32_t(note) << 8 | uint32_t(velocity) << 16;
    std::lock_guard hold(s.engine);
    (which == PK_CLICK_ACCENT ? s.engineState.clickAccent : s.engineState.clickNormal) = click;
    return 1;
}

extern "C" int X45(void) {
    PK_API_LOCK;
    if (!CheckOwner() || !CheckIdle() || !CheckNotUart())
        return 0;
    WindowId window = s.notifyWindow.load();
    // A window destroyed since it was set is forgotten, and the run starts without one instead of
    // failing.
    if (window != 0 && !IsWindow(window))
        s.notifyWindow.store(0);
    // Waiting for a start and following an external clock both depend on messages from the input,
    // so without an input such a run is refused.
    if (s.input.device == nullptr && (s.load.waitStart || s.load.extClock)) {
        SetError(PKE_NO_INPUT);
        return 0;
    }
    if (uint16_t error = StartRun(); error != 0) {
        SetError(error);
        return 0;
    }
    return 1;
}

extern "C" int X26(PkWindow window) {
    PK_API_LOCK;
    if (!AdoptNotifyWindow(window))
        return 0;
    return X45();
}

// During a run this only requests the stop. With no run but something set up, it posts the stopped
// message itself, so a program waiting for that message still gets one; nothing is released. With
// neither, it is an error.
extern "C" int X27(void) {
    PK_API_LOCK;
    if (!CheckOwner() || !CheckNotUart())
        return 0;
    if (!Running()) {
        if (TracksOrRecordSetUp()) {
            WindowId window = s.notifyWindow.load();
            int32_t clockTick;
            {
                // The tick is copied under the engine lock and the message posted after the lock
                // is released.
                std::lock_guard hold(s.engine);
                clockTick = s.engineState.clockTick;
            }
            if (window != 0)
                PostMessage(window, PKN_STOPPED, PKN_STOPPED_SET_UP, clockTick);
            return 1;
        }
        SetError(PKE_NOT_RUNNING);
        return 0;
    }
    RequestStop();
    return 1;
}

// Failure is 0xFFFF, since 0 is a valid index.
extern "C" uint16_t X30(uint16_t trackId) {
    PK_API_LOCK;
    if (!CheckOwner())
        return 0xFFFF;
    if (!CheckRunning())
        return 0xFFFF;
    if (!CheckNotUart())
        return 0xFFFF;
    std::lock_guard hold(s.engine);
    PlayTrack* track = FindTrack(s.engineState, trackId);
    if (track == nullptr) {
        SetError(PKE_INVALID);
        return 0xFFFF;
    }
    return uint16_t(track->eventIndex);
}

extern "C" int X36(PkBlock block, int16_t id, uint16_t trackId) {
    PK_API_LOCK;
    if (!CheckOwner())
        return 0;
    if (!CheckRunning())
        return 0;
    if (id != -1 && id != -2 && id != -3) {
        SetError(PKE_INVALID);
        return 0;
    }
    // Only a track block uses trackId; for the two recordings the id alone selects the buffer.
    uint16_t error =
        id == PK_TRACK_BLOCK ? QueueTrackBlock(block, trackId) : QueueRecordBlock(block, id);
    if (error != 0) {
        SetError(error);
        return 0;
    }
    return 1;
}

extern "C" uint32_t X37(int16_t bufferId) {
    PK_API_LOCK;
    if (!CheckOwner())
        return 0;
    uint32_t bytes = 0;
    uint16_t error = PKE_NONE;
    // A true result means the id was dealt with as a recording, and the error code is touched only
    // if there was an error. Otherwise the answer is the UART byte count, which stays readable
    // after that mode ends.
    if (RecordedBytes(bufferId, &bytes, &error)) {
        if (error != 0)
            SetError(error);
        return bytes;
    }
    std::lock_guard hold(s.engine);
    return s.uart.count;
}

extern "C" int X46(uint16_t port, uint16_t flag, void* buffer, uint16_t size) {
    PK_API_LOCK;
    if (!CheckOwner())
        return 0;
    if (!CheckRunning())
        return 0;
    if (!CheckNotUart())
        return 0;
    if (port >= s.portsOpen) {
        SetError(PKE_INVALID);
        return 0;
    }
    // Patch maps are served only for devices that reported patch caching when the device list was
    // built.
    if (s.ports[port].caching == 0) {
        SetError(PKE_SERVICE);
        return 0;
    }
    if (flag == 0) {
        SetError(PKE_INVALID);
        return 0;
    }
    if (uint16_t error = CopyPatchMap(port, buffer, size); error != 0) {
        SetError(error);
        return 0;
    }
    return 1;
}

// Without a block the mode starts with no place for incoming bytes and needs no input device. With
// one, the block stays locked until EndUartMode. A notification window is required either way.
extern "C" int X44(PkBlock block) {
    PK_API_LOCK;
    if (!CheckOwner())
        return 0;
    if (Running()) {
        SetError(PKE_UART);
        return 0;
    }
    if (s.notifyWindow.load() == 0) {
        SetError(PKE_INVALID);
        return 0;
    }
    if (block == 0) {
        s.uartMode.store(true);
        return 1;
    }
    if (s.input.device == nullptr) {
        SetError(PKE_NO_INPUT);
        return 0;
    }
    auto* data = static_cast<uint8_t*>(GlobalLock(block));
    if (data == nullptr) {
        SetError(PKE_MEMORY);
        return 0;
    }
    {
        // The write range is complete before the flag is set and the input buffers are added, so
        // bytes arriving at once already have their place. The end pointer is one past the last
        // byte.
        std::lock_guard hold(s.engine);
        s.uart.count = 0;
        s.uart.block = block;
        s.uart.writePos = data;
        s.uart.end = data + GlobalSize(block);
    }
    s.uartMode.store(true);
    AddInputBuffers();
    return 1;
}

extern "C" int X24(PkWindow window, PkBlock block) {
    PK_API_LOCK;
    if (!AdoptNotifyWindow(window))
        return 0;
    return X44(block);
}

// The block given to X44 is unlocked but not freed, so the program can read it and must dispose of
// it.
extern "C" int X25(void) {
    PK_API_LOCK;
    if (!CheckOwner())
        return 0;
    if (!s.uartMode.load()) {
        SetError(PKE_NOT_RUNNING);
        return 0;
    }
    EndUartMode();
    return 1;
}
