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

bool AllowedWhileRunning(uint16_t code) {
    return code == 13 || code == 14 || code == 19 || code == 20 || code == 34;
}

// Waits until a sounding click has been silenced, so its note-off goes where its note-on went.
void WaitForClickOff(LibraryState& s) {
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
    if (!AllowedWhileRunning(code) && !CheckIdle())
        return 0;
    if (!CheckNotUart())
        return 0;
    LoadSettings& load = s.load;
    auto invalid = [] {
        SetError(10);
        return 0;
    };
    if (code >= 19 && code <= 23) {
        if (value >= s.portsOpen)
            return invalid();
        HMIDIOUT device = s.ports[value].device;
        switch (code) {
        case 19:
            if (Running())
                WaitForClickOff(s);
            s.metroPort.store(device);
            break;
        case 20:
            s.sendPort.store(device);
            break;
        case 21:
            s.rtPort.store(device);
            break;
        case 22:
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
    case 0:
        load.thru = true;
        break;
    case 1:
        load.thru = false;
        break;
    case 2:
        load.extClock = false;
        break;
    case 3:
        load.extClock = true;
        break;
    case 5:
        load.waitStart = true;
        load.realtimeMask &= uint16_t(~0x1C00u);
        break;
    case 6:
        load.waitStart = false;
        load.realtimeMask |= 0x1C00u;
        break;
    case 7:
        e.startBeat = value;
        break;
    case 8:
        e.beatNotify = false;
        break;
    case 9:
        e.playNotify = false;
        break;
    case 10:
        e.recNotify = false;
        break;
    case 11:
        e.chaseNotify = true;
        break;
    case 12:
        e.chaseNotify = false;
        break;
    case 13:
        if (value > 127)
            return invalid();
        e.parameterByte = uint8_t(value);
        break;
    case 14: {
        PlayTrack* track = FindTrack(e, value);
        if (track == nullptr)
            return invalid();
        track->filter = e.parameterByte;
        if (track->filter == 127 && Running())
            SendNotesOff(s.ports[track->port].device, track->held);
        break;
    }
    case 15:
        load.sendStartStop = true;
        break;
    case 16:
        load.sendStartStop = false;
        break;
    case 17:
        load.sendClock = true;
        break;
    case 18:
        load.sendClock = false;
        break;
    case 24:
        e.playFilter = e.parameterByte;
        break;
    case 25:
        e.recNotifyFilter = e.parameterByte;
        break;
    case 26: {
        unsigned period = value > load.systemMinPeriod ? value : load.systemMinPeriod;
        load.minPeriod = uint16_t(period < 1 ? 1 : period > 50 ? 50 : period);
        break;
    }
    case 27:
        // A buffer of no bytes (or a negative size) could never take a message.
        if (int16_t(value) <= 0)
            return invalid();
        load.inputBufferSize = int16_t(value);
        break;
    case 28:
        load.inputBufferCount = kSysExBuffers;
        break;
    case 29:
        if (int16_t(value) <= 0)
            return invalid();
        load.sysexBufferSize = int16_t(value);
        break;
    case 30:
        load.sysexBufferCount = kSysExBuffers;
        break;
    case 31:
        e.recordFilter = e.parameterByte;
        break;
    case 32:
        e.sysexRecord = true;
        break;
    case 33:
        e.sysexRecord = false;
        break;
    case 34: {
        if (value < 250 || value > 16000)
            return invalid();
        if (e.pendingBpm != 0 && !Running()) {
            // A tempo set before the start keeps its song value at the new speed.
            e.pendingUsPerQuarter =
                MulDiv32(MulDiv32(e.pendingUsPerQuarter, e.speedScale, 1000), 1000, value);
        } else {
            e.pendingUsPerQuarter =
                MulDiv32(MulDiv32(e.usPerQuarter, e.speedScale, 1000), 1000, value);
            e.pendingBpm = e.currentBpm;
        }
        e.speedScale = value;
        break;
    }
    case 35:
        load.realtimeMask = value;
        break;
    default:
        return invalid(); // 4 and codes above 35
    }
    return 1;
}

extern "C" int X38(uint16_t code, uint16_t trackId, uint32_t value) {
    LibraryState& s = State();
    std::lock_guard<std::recursive_mutex> api(s.api);
    if (!CheckOwner() || !CheckNotUart())
        return 0;
    std::lock_guard hold(s.engine);
    PlayTrack* track = FindTrack(s.engineState, trackId);
    if (track == nullptr) {
        SetError(10);
        return 0;
    }
    switch (code) {
    case 14:
        track->filter = uint8_t(value);
        if (track->filter == 127 && Running())
            SendNotesOff(s.ports[track->port].device, track->held);
        return 1;
    case 36:
        if (Running()) {
            SetError(11);
            return 0;
        }
        track->delta = value;
        return 1;
    case 37:
        track->transpose = int8_t(uint8_t(value));
        return 1;
    case 38:
        if (uint8_t(value) > 15 && uint8_t(value) != 255) {
            SetError(10);
            return 0;
        }
        track->channelOverride = uint8_t(value);
        return 1;
    case 39:
        track->velocityOffset = int8_t(uint8_t(value));
        return 1;
    case 40:
        if (uint16_t(value) == 0) { // a track played no times would never finish
            SetError(10);
            return 0;
        }
        track->playCount = uint16_t(value);
        return 1;
    default:
        SetError(10);
        return 0;
    }
}
