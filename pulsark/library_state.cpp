/*
 * Builds the one process-wide state on first use and holds the checks that exported calls make
 * before they act. Each check returns true to go on, or stores its error code and returns false,
 * so a caller can simply stop. A new owner starts from a fixed set of values, while the load
 * settings stay as they were.
 */
#include "pulsark/library_state.h"

#include "pulsark/owner_lock.h"
#include "pulsark/pulsark.h"

namespace pulsark {

namespace {
std::atomic<bool> created{false};

LibraryState* CreateState() {
    auto* s = new LibraryState; // lives as long as the process: callbacks may still run at exit
    platform::TimeCaps caps;
    if (platform::timeGetDevCaps(&caps, sizeof caps) == platform::TIMERR_NOERROR &&
        caps.periodMin > 0) {
        // If the query fails or gives 0, both keep their default of 1.
        s->load.systemMinPeriod = uint16_t(caps.periodMin);
        s->load.minPeriod = uint16_t(caps.periodMin);
    }
    created.store(true);
    return s;
}
} // namespace

bool StateCreated() {
    return created.load();
}

LibraryState& State() {
    static LibraryState* state = CreateState();
    return *state;
}

void SetError(uint16_t code) {
    State().lastError.store(code);
}

bool Running() {
    return !State().idle.load();
}

namespace {
bool Fail(uint16_t code) {
    SetError(code);
    return false;
}
} // namespace

bool CheckNotUart() {
    return !State().uartMode.load() || Fail(PKE_UART);
}
bool CheckIdle() {
    return !Running() || Fail(PKE_RUNNING);
}
bool CheckRunning() {
    return Running() || Fail(PKE_NOT_RUNNING);
}

bool CheckOwner() {
    LibraryState& s = State();
    uint32_t owner = s.ownerTask.load();
    if (owner != 0 && owner == platform::GetCurrentTask())
        return true;
    // With no owner in this process, the lock held elsewhere decides between the two codes; an
    // owner that is another task gives PKE_NOT_OWNER at once.
    SetError(owner == 0 && !OtherProcessOwns() ? PKE_NOT_OPENED : PKE_NOT_OWNER);
    return false;
}

void ResetOwnerDefaults() {
    LibraryState& s = State();
    std::lock_guard hold(s.engine);
    EngineState& e = s.engineState;
    e.timebase = 120;
    // MIDI Timing Clock runs at 24 per quarter note, so 120 ticks make 5 per clock.
    e.ticksPerClock = 120 / 24;
    e.pendingUsPerQuarter = 0;
    e.pendingBpm = 0;
    e.usPerQuarter = 0; // a new owner does not play at the last one's tempo
    e.currentBpm = 0;
    e.speedScale = 1000;
    e.parameterByte = 0;
    e.playFilter = e.recNotifyFilter = e.recordFilter = 0;
    e.countInTicks = 0;
    e.metroMode = PK_METRO_OFF;
    e.clocksPerBeat = 24;
    e.beatsPerBar = 4;
    e.pendingClocksPerBeat = e.pendingBeatsPerBar = 0;
    // Packed as status, note, velocity from the low byte up: 0x99, 36 and 64 give 0x402499.
    e.clickAccent = 0x99u | 36u << 8 | 64u << 16;
    e.clickNormal = 0x99u | 56u << 8 | 64u << 16;
    e.clickSounding = 0;
    e.startBeat = 0;
    e.beatNotify = e.playNotify = e.recNotify = e.chaseNotify = true;
    e.sysexRecord = false;
    e.trackCount = 0;
    e.tracksLeft = 0;
    e.recordInputSet = e.recordSentSet = false;
    s.idle.store(true);
}

} // namespace pulsark
