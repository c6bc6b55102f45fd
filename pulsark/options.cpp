// The option tables of X22 (library-wide) and X38 (per track).
#include "pulsark/engine.h"
#include "pulsark/library_state.h"
#include "pulsark/output_sending.h"
#include "pulsark/playback.h"
#include "pulsark/pulsark.h"

#include <chrono>
#include <thread>

using namespace pulsark;
using namespace platform;

namespace {

// The codes listed here skip the idle check; the others are refused with PKE_RUNNING during a run.
bool AllowedWhileRunning(uint16_t code) {
    return code == PKO_PARAMETER || code == PKO_TRACK_MASK || code == PKO_METRONOME_PORT ||
           code == PKO_SEND_PORT || code == PKO_SPEED;
}

// Waits until a sounding click has been silenced, so its note-off goes where its note-on went.
void WaitForClickOff(LibraryState& s) {
    // Polls with the engine lock free between looks, so the timer thread can get in to send the
    // note-off. After 1000 sleeps of at least 1 ms it gives up and the port changes anyway, which
    // keeps the caller from hanging.
    for (int i = 0; i < 1000; ++i) {
        {
            std::lock_guard hold(s.engine);
            if (s.engineState.clickSounding == 0)
                return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

} // namespace

extern "C" int X22(uint16_t code, uint16_t value) {
    LibraryState& s = State();
    std::lock_guard<std::recursive_mutex> api(s.api);
    if (!CheckOwner())
        return 0;
    // The order of the checks decides which code X13 reports when several would fail: ownership,
    // then running, then UART mode.
    if (!AllowedWhileRunning(code) && !CheckIdle())
        return 0;
    if (!CheckNotUart())
        return 0;
    LoadSettings& load = s.load;
    auto invalid = [] {
        SetError(PKE_INVALID);
        return 0;
    };
    // These codes return before the engine lock is taken below: the handles are atomic, and
    // WaitForClickOff takes that lock itself. The value is a port index from 0, but the device
    // handle is what gets stored.
    if (code >= PKO_METRONOME_PORT && code <= PKO_SYSEX_PORT) {
        if (value >= s.portsOpen)
            return invalid();
        HMIDIOUT device = s.ports[value].device;
        switch (code) {
        case PKO_METRONOME_PORT:
            if (Running())
                WaitForClickOff(s);
            s.metroPort.store(device);
            break;
        case PKO_SEND_PORT:
            s.sendPort.store(device);
            break;
        case PKO_REALTIME_PORT:
            s.rtPort.store(device);
            break;
        case PKO_THRU_PORT:
            s.thruPort.store(device);
            break;
        default:
            s.sysexPort.store(device);
            break;
        }
        return 1;
    }
    std::unique_lock hold(s.engine);
    EngineState& e = s.engineState;
    switch (code) {
    case PKO_THRU_ON:
        load.thru = true;
        break;
    case PKO_THRU_OFF:
        load.thru = false;
        break;
    case PKO_TEMPO_INTERNAL:
        load.extClock = false;
        break;
    case PKO_TEMPO_MIDI_CLOCK:
        load.extClock = true;
        break;
    case PKO_WAIT_START:
        load.waitStart = true;
        // Clears bits 10 to 12, which the default 0xE3FF also has clear; PKO_RUN_AT_ONCE sets
        // them, making that default 0xFFFF. PKO_REALTIME_MASK replaces the whole mask, so the
        // later call wins.
        load.realtimeMask &= uint16_t(~0x1C00u);
        break;
    case PKO_RUN_AT_ONCE:
        load.waitStart = false;
        load.realtimeMask |= 0x1C00u;
        break;
    case PKO_START_POSITION:
        e.startBeat = value;
        break;
    case PKO_BEAT_NOTIFY_OFF:
        e.beatNotify = false;
        break;
    case PKO_PLAY_NOTIFY_OFF:
        e.playNotify = false;
        break;
    case PKO_RECORD_NOTIFY_OFF:
        e.recNotify = false;
        break;
    case PKO_CHASE_NOTIFY_ON:
        e.chaseNotify = true;
        break;
    case PKO_CHASE_NOTIFY_OFF:
        e.chaseNotify = false;
        break;
    case PKO_PARAMETER:
        if (value > 127)
            return invalid();
        // Kept for a later call: the mask codes bring no mask of their own, since for
        // PKO_TRACK_MASK the value is the track id. Set this first, then send the code that copies
        // it.
        e.parameterByte = uint8_t(value);
        break;
    case PKO_TRACK_MASK: {
        PlayTrack* track = FindTrack(e, value);
        if (track == nullptr)
            return invalid();
        track->filter = e.parameterByte;
        // Applies only to a mask of exactly PKM_CHANNEL during a run: notes already sounding are
        // ended now, as the track's own note-offs may no longer be sent.
        if (track->filter == PKM_CHANNEL && Running())
            SendNotesOff(s.ports[track->port].device, track->held);
        break;
    }
    case PKO_SEND_START_STOP:
        load.sendStartStop = true;
        break;
    case PKO_NO_START_STOP:
        load.sendStartStop = false;
        break;
    case PKO_SEND_CLOCK:
        load.sendClock = true;
        break;
    case PKO_NO_CLOCK:
        load.sendClock = false;
        break;
    case PKO_PLAY_NOTIFY_MASK:
        e.playFilter = e.parameterByte;
        break;
    case PKO_RECORD_NOTIFY_MASK:
        e.recNotifyFilter = e.parameterByte;
        break;
    case PKO_MIN_PERIOD: {
        // With a system minimum of 5, a request for 2 gives 5, 20 stays 20 and 80 becomes 50.
        unsigned period = value > load.systemMinPeriod ? value : load.systemMinPeriod;
        load.minPeriod = uint16_t(period < 1 ? 1 : period > 50 ? 50 : period);
        break;
    }
    case PKO_INPUT_BUFFER_SIZE:
        // A buffer of no bytes (or a negative size) could never take a message.
        if (int16_t(value) <= 0)
            return invalid();
        load.inputBufferSize = int16_t(value);
        break;
    case PKO_INPUT_BUFFER_COUNT:
        // The value is ignored, as the buffer array has a fixed length of kSysExBuffers.
        load.inputBufferCount = kSysExBuffers;
        break;
    case PKO_SYSEX_BUFFER_SIZE:
        if (int16_t(value) <= 0)
            return invalid();
        load.sysexBufferSize = int16_t(value);
        break;
    case PKO_SYSEX_BUFFER_COUNT:
        load.sysexBufferCount = kSysExBuffers;
        break;
    case PKO_RECORD_FILTER:
        e.recordFilter = e.parameterByte;
        break;
    case PKO_RECORD_SYSEX_ON:
        e.sysexRecord = true;
        break;
    case PKO_RECORD_SYSEX_OFF:
        e.sysexRecord = false;
        break;
    case PKO_SPEED: {
        // 1000 is normal speed, so the range is a quarter to sixteen times, and 0 never reaches
        // the division.
        if (value < 250 || value > 16000)
            return invalid();
        if (e.pendingBpm != 0 && !Running()) {
            // A tempo set before the start keeps its song value at the new speed.
            e.pendingUsPerQuarter =
                MulDiv32(MulDiv32(e.pendingUsPerQuarter, e.speedScale, 1000), 1000, value);
        } else {
            // Stored tempos already include the speed, so the old scale is taken out before the
            // new one goes in: 500000 at scale 1000 stays 500000, then a value of 2000 makes it
            // 250000. The bpm is carried over unscaled. Right after X40 the tempo is 0 and stays
            // 0.
            e.pendingUsPerQuarter =
                MulDiv32(MulDiv32(e.usPerQuarter, e.speedScale, 1000), 1000, value);
            e.pendingBpm = e.currentBpm;
        }
        // Changed last, because both conversions above need the old scale.
        e.speedScale = value;
        break;
    }
    case PKO_REALTIME_MASK:
        load.realtimeMask = value;
        break;
    default:
        return invalid(); // 4 and codes above the last
    }
    return 1;
}

extern "C" int X38(uint16_t code, uint16_t trackId, uint32_t value) {
    LibraryState& s = State();
    std::lock_guard<std::recursive_mutex> api(s.api);
    if (!CheckOwner() || !CheckNotUart())
        return 0;
    // Held to the end, since the timer thread reads the same track row while a run is on.
    std::lock_guard hold(s.engine);
    PlayTrack* track = FindTrack(s.engineState, trackId);
    if (track == nullptr) {
        SetError(PKE_INVALID);
        return 0;
    }
    switch (code) {
    case PKT_MASK:
        track->filter = uint8_t(value);
        if (track->filter == PKM_CHANNEL && Running())
            SendNotesOff(s.ports[track->port].device, track->held);
        return 1;
    case PKT_DELAY:
        if (Running()) {
            SetError(PKE_RUNNING);
            return 0;
        }
        track->delta = value;
        return 1;
    case PKT_TRANSPOSE:
        // Only the low byte counts, read as signed: 0xF4 is -12.
        track->transpose = int8_t(uint8_t(value));
        return 1;
    case PKT_CHANNEL:
        if (uint8_t(value) > 15 && uint8_t(value) != PKT_CHANNEL_NONE) {
            SetError(PKE_INVALID);
            return 0;
        }
        track->channelOverride = uint8_t(value);
        return 1;
    case PKT_VELOCITY:
        track->velocityOffset = int8_t(uint8_t(value));
        return 1;
    case PKT_PLAY_COUNT:
        // Tested after the cut to 16 bits, so 0x10000 is refused just like 0.
        if (uint16_t(value) == 0) { // a track played no times would never finish
            SetError(PKE_INVALID);
            return 0;
        }
        track->playCount = uint16_t(value);
        return 1;
    default:
        SetError(PKE_INVALID);
        return 0;
    }
}
