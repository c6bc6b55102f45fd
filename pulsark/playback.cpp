#include "pulsark/playback.h"

#include "pulsark/engine.h"
#include "pulsark/output_sending.h"
#include "pulsark/port_loss.h"
#include "pulsark/pulsark.h"
#include "pulsark/recording.h"

#include <algorithm>
#include <cstring>

namespace pulsark {

namespace {
using namespace platform;

const uint32_t loadTime = timeGetTime();

bool Due(uint64_t now, uint64_t t) {
    return t != kNoDue && now >= t;
}

// The exact time `ticks` after the start of the tempo in effect, to the microsecond (later, never
// earlier, than the tempo map says by less than one).
uint64_t DueAt(const EngineState& e, uint32_t ticks) {
    uint64_t timebase = e.timebase != 0 ? e.timebase : 1u;
    return e.tempoRefUs +
           (uint64_t(ticks) * e.usPerQuarter + e.tempoRefRem + timebase - 1) / timebase;
}

// The tempo in effect begins afresh at `ticks` after its start.
void MoveTempoRef(EngineState& e, uint32_t ticks) {
    uint64_t timebase = e.timebase != 0 ? e.timebase : 1u;
    uint64_t exact = uint64_t(ticks) * e.usPerQuarter + e.tempoRefRem;
    uint32_t before = e.tempoRefTime;
    e.tempoRefUs += exact / timebase;
    e.tempoRefRem = uint32_t(exact % timebase);
    e.tempoRefTime = EngineMsOf(e.tempoRefUs);
    e.tempoChangeInputTime += e.tempoRefTime - before;
}

// Where the tempo starts: now, exactly.
void StartTempoRef(EngineState& e, uint64_t now) {
    e.tempoRefUs = now;
    e.tempoRefRem = 0;
    e.tempoRefTime = EngineMsOf(now);
}

// What reading one event gives.
struct Event {
    uint32_t message = 0; // short message to send, 0 = none
    uint32_t notify = 0;  // notification value, 0 = none
    uint32_t tempo = 0;   // microseconds per quarter of a tempo event in row 0, 0 = none
    uint8_t numerator = 0;
    bool timeSignature = false; // a usable time signature in row 0
    bool sysex = false;
};

// A delta: also end of data when nothing follows it.
bool ReadDelta(PlayTrack& t, uint32_t* delta) {
    return t.reader.ReadDelta(*delta) && !t.reader.AtEnd();
}

// The shortest quarter note played: the fastest tempo a 16-bit beats-per-minute value tells
// (65 502). A tempo event asking for less (1 us a quarter) would have the engine's real-time
// thread send millions of Timing Clocks a second.
constexpr uint32_t kMinUsPerQuarter = 916;

uint16_t BpmOf(uint32_t usPerQuarter) {
    uint32_t bpm = 60000000u / usPerQuarter;
    return uint16_t(bpm > 0xFFFF ? 0xFFFF : bpm); // very short quarters must not wrap
}

// A meta event: tempo and time signature of row 0, the port, and the events the editor counts.
void ReadMeta(EngineState& e, PlayTrack& t, int row, bool portRule, const smf::TrackEvent& x,
              Event& ev) {
    LibraryState& s = State();
    const uint8_t* data = x.data;
    const uint32_t length = x.length;
    switch (x.type) {
    case 0x21:
        if (portRule && length >= 1)
            t.port = data[0] < s.portsOpen ? data[0] : 0;
        break;
    case 0x51:
        t.eventIndex++;
        if (row == 0 && length >= 3) {
            uint32_t us = uint32_t(data[0]) << 16 | uint32_t(data[1]) << 8 | data[2];
            if (us != 0) { // a tempo of 0 has no meaning: the map stays as it is
                ev.tempo = us;
                e.pendingBpm = BpmOf(us);
                e.pendingUsPerQuarter = MulDiv32(us, 1000, e.speedScale);
                if (e.pendingUsPerQuarter == 0)
                    e.pendingUsPerQuarter = 1;
                ev.notify = uint32_t((t.trackId & 0xFF) << 8 | 0x51) << 16 | e.pendingBpm;
            }
        }
        break;
    case 0x58:
        t.eventIndex++;
        // A bar of no beats or a beat shorter than a 64th leaves the grid alone.
        if (row == 0 && length >= 2 && data[0] != 0 && data[1] <= 6) {
            ev.timeSignature = true;
            ev.numerator = data[0];
            e.pendingBeatsPerBar = data[0];
            e.pendingClocksPerBeat = uint8_t(96u >> data[1]);
            ev.notify =
                uint32_t((t.trackId & 0xFF) << 8 | 0x58) << 16 | uint32_t(data[0]) << 8 | data[1];
        }
        break;
    case 0x01:
    case 0x02:
    case 0x05:
    case 0x06:
    case 0x07:
        t.eventIndex++;
        break;
    default:
        break;
    }
    if (!e.playNotify)
        ev.notify = 0;
}

// Reads the event after a delta. `row` decides whether tempo events count; `portRule` lets a
// port event at time 0 of an idle library choose the track's port.
Event ReadEvent(EngineState& e, PlayTrack& t, int row, bool portRule) {
    Event ev;
    smf::TrackEvent x;
    switch (t.reader.ReadEvent(x)) {
    case smf::EventKind::Channel:
        break;
    case smf::EventKind::Meta:
        ReadMeta(e, t, row, portRule, x, ev);
        return ev;
    case smf::EventKind::SysEx:
        t.eventIndex++;
        e.pendingSysExLength = x.length;
        e.pendingSysExData = x.data;
        e.pendingSysExType = x.status;
        e.pendingSysExPort = t.port;
        ev.sysex = true;
        ev.notify = 0x00F0u << 16;
        return ev;
    case smf::EventKind::Truncated:
        // A System Exclusive counts from its first byte; a length past the end ends the track.
        if (x.status == 0xF0 || x.status == 0xF7)
            t.eventIndex++;
        return ev;
    case smf::EventKind::StrayData:
    case smf::EventKind::BadStatus:
    case smf::EventKind::BadData:
        // A status byte where data belongs is as illegal as data where a status belongs: sent
        // on, it would reach the device as a message of its own (0xFF resets it).
        SetError(PKE_ILLEGAL_DATA);
        t.reader.Finish();
        return ev;
    default: // the end of track or of the data
        return ev;
    }
    // The channel override holds from the status byte on; running status keeps the one in
    // force when its status byte was read.
    if (x.statusByte)
        t.runningOverride = t.channelOverride;
    uint8_t status = x.status;
    if (t.runningOverride != 255)
        status = uint8_t((status & 0xF0) | t.runningOverride);
    int data1 = x.data1;
    if (status <= 0xAF) {
        data1 += t.transpose;
        data1 = data1 < 0 ? 0 : data1 > 127 ? 127 : data1;
    }
    if (status >= 0x90)
        t.eventIndex++;
    int data2 = x.data2;
    if (status >= 0x90 && status <= 0x9F) {
        if (data2 == 0) {
            t.eventIndex--;
        } else {
            data2 += t.velocityOffset;
            data2 = data2 < 1 ? 1 : data2 > 127 ? 127 : data2;
        }
    }
    if (MaskFilters(t.filter, status, uint8_t(data2)))
        return ev;
    ev.message = status | uint32_t(data1) << 8 | uint32_t(data2) << 16;
    if (e.playNotify)
        ev.notify = uint32_t(t.trackId & 0xFF) << 24 | uint32_t(status) << 16 |
                    uint32_t(data1) << 8 | uint32_t(data2);
    return ev;
}

bool NotifyPasses(const EngineState& e, uint32_t notify) {
    return !MaskFilters(e.playFilter, uint8_t(notify >> 16), uint8_t(notify));
}

// A notification of where the song is, from the engine's timer: the program is woken for these
// at most once a timer period (they come with every event), and at once for any other message.
void PostPosition(EngineState& e, WindowId window, uint32_t message, uintptr_t wParam,
                  intptr_t lParam) {
    if (!PostMessageQuietly(window, message, wParam, lParam) || e.readerWakeDue != kNoDue)
        return;
    e.readerWakeDue = e.lastReaderWake + uint64_t(e.timerPeriod ? e.timerPeriod : 1) * 1000;
}

void PostPlayed(EngineState& e, int16_t eventIndex, uint32_t notify, bool fromTimer = false) {
    WindowId window = State().notifyWindow.load();
    if (window == 0 || notify == 0 || !NotifyPasses(e, notify))
        return;
    if (fromTimer)
        PostPosition(e, window, PKN_PLAYED, uint16_t(eventIndex), intptr_t(notify));
    else
        PostMessage(window, PKN_PLAYED, uint16_t(eventIndex), intptr_t(notify));
}

// Moves `mark` forward by whole bars, then by quarters (counting the beat of the bar), while
// the next step does not pass `until`.
void MoveMark(const EngineState& e, uint32_t& mark, uint32_t barLength, uint8_t& beat,
              uint32_t until) {
    uint32_t bar = barLength * e.timebase;
    while (bar != 0 && mark + bar <= until)
        mark += bar;
    while (mark + e.timebase <= until) {
        mark += e.timebase;
        beat = uint8_t(beat + 1u >= barLength ? 0 : beat + 1);
    }
}

// Row 0 read through once: the beat of the bar at the start, and the timer period that follows
// the fastest tempo.
void ConductorScan(EngineState& e, PlayTrack& t) {
    LibraryState& s = State();
    bool notify = e.playNotify;
    e.playNotify = true; // tempo and time-signature events are seen in any case
    uint32_t barLength = 4, mark = 0, time = 0, fastest = 1;
    e.beatCounter = 0;
    uint32_t start = e.startTick;
    uint32_t delta = 0;
    while (ReadDelta(t, &delta)) {
        time += delta;
        Event ev = ReadEvent(e, t, 0, time == 0 && !Running());
        e.pendingSysExLength = 0;
        if (ev.tempo != 0 && BpmOf(ev.tempo) > fastest)
            fastest = BpmOf(ev.tempo);
        if (ev.timeSignature && time <= start) {
            MoveMark(e, mark, barLength, e.beatCounter, time);
            barLength = ev.numerator;
        }
    }
    MoveMark(e, mark, barLength, e.beatCounter, start);
    e.playNotify = notify;
    if (fastest == 1)
        fastest = 100;
    uint32_t period = 60000u / (fastest * e.timebase);
    e.timerPeriod = uint16_t(period < s.load.minPeriod ? s.load.minPeriod : period);
}

struct ChaseTable {
    uint32_t entries[64];
    int count = 0;
};

void Chase(ChaseTable& table, uint32_t message, HMIDIOUT device) {
    uint8_t status = uint8_t(message);
    uint32_t keyMask = (status & 0xF0) == 0xB0 ? 0xFFFFu : 0xFFu;
    if (status < 0xB0 || status > 0xEF)
        return;
    for (int i = 0; i < table.count; ++i)
        if ((table.entries[i] & keyMask) == (message & keyMask)) {
            table.entries[i] = message;
            return;
        }
    if (table.count < 64)
        table.entries[table.count++] = message;
    else
        QueueShortMessage(device, message);
}

// The walk of X41: chased events are sent (their last values), the rest wait for the run.
void SetUpWalk(EngineState& e, PlayTrack& t, int row) {
    LibraryState& s = State();
    const uint32_t start = e.startTick;
    ChaseTable table;
    struct Saved {
        uint32_t runningTime;
        smf::TrackReader reader;
        int16_t eventIndex;
        uint8_t runningOverride;
        uint32_t pendingUs;
        uint16_t pendingBpm;
        uint8_t pendingBeats, pendingClocks;
    } saved{};
    uint32_t runningTime = 0;
    bool any = ReadDelta(t, &runningTime);
    saved.runningTime = runningTime;
    bool previousChased = true;
    bool everSaved = false;
    while (any) {
        if (previousChased) {
            saved = {
                runningTime,           t.reader,     t.eventIndex,         t.runningOverride,
                e.pendingUsPerQuarter, e.pendingBpm, e.pendingBeatsPerBar, e.pendingClocksPerBeat};
            everSaved = true;
        }
        bool chased = int32_t(runningTime) <= int32_t(start);
        Event ev = ReadEvent(e, t, row, runningTime == 0);
        uint8_t status = uint8_t(ev.message);
        if (runningTime == start && status >= 0x80 && status <= 0xAF)
            chased = false; // notes at the start are played
        if (ev.message != 0)
            NotePatch(t.port, ev.message);
        if (chased) {
            if (ev.message != 0)
                Chase(table, ev.message, s.ports[t.port].device);
            if (ev.sysex)
                SendPendingSysEx(e);
            uint8_t notifyStatus = uint8_t(ev.notify >> 16);
            if (e.chaseNotify && (notifyStatus < 0x80 || notifyStatus >= 0xB0))
                PostPlayed(e, t.eventIndex, ev.notify);
        }
        e.pendingSysExLength = 0;
        previousChased = chased;
        uint32_t delta = 0;
        if (!ReadDelta(t, &delta))
            break;
        runningTime += delta;
    }
    int32_t left = int32_t(saved.runningTime - start);
    if (!everSaved || left < 0) {
        t.finished = 1;
        e.tracksLeft -= 1;
    } else {
        t.delta = uint32_t(left);
        t.reader = saved.reader;
        t.eventIndex = saved.eventIndex;
        t.runningOverride = saved.runningOverride;
    }
    if (everSaved) {
        e.pendingUsPerQuarter = saved.pendingUs;
        e.pendingBpm = saved.pendingBpm;
        e.pendingBeatsPerBar = saved.pendingBeats;
        e.pendingClocksPerBeat = saved.pendingClocks;
    }
    for (int i = 0; i < table.count; ++i)
        QueueShortMessage(s.ports[t.port].device, table.entries[i]);
}

int EarliestTrack(const EngineState& e) {
    int best = -1;
    for (int i = 0; i < e.trackCount; ++i) {
        const PlayTrack& t = e.tracks[size_t(i)];
        if (t.finished == 0 && (best < 0 || t.delta < e.tracks[size_t(best)].delta))
            best = i;
    }
    return best;
}

void ApplyTempoChange(EngineState& e) {
    // The new tempo starts at the exact time of the event that carried it.
    MoveTempoRef(e, e.tempoTicks);
    e.currentBpm = e.pendingBpm;
    e.usPerQuarter = std::max(e.pendingUsPerQuarter, kMinUsPerQuarter);
    e.pendingBpm = 0;
    e.pendingUsPerQuarter = 0;
    e.tempoChangeTick = e.songTick;
    e.tempoTicks = 0;
    e.clockTempoTicks = e.clockTick - int32_t(e.songTick);
    int32_t toClock = int32_t(e.ticksPerClock) + e.clockTempoTicks;
    e.nextClockTime = DueAt(e, toClock > 0 ? uint32_t(toClock) : 0);
    if (WindowId window = State().notifyWindow.load())
        PostMessage(window, PKN_TEMPO, 0, e.currentBpm);
}

void ClockStep(EngineState& e) {
    LibraryState& s = State();
    const uint64_t due = e.nextClockTime;
    e.clockTick += int32_t(e.ticksPerClock);
    e.clockTempoTicks += int32_t(e.ticksPerClock);
    int32_t inQuarter = e.clockTick % int32_t(e.timebase);
    if (inQuarter < 0)
        inQuarter += e.timebase;
    WindowId window = s.notifyWindow.load();
    if (window != 0 && e.beatNotify && inQuarter == 0)
        PostPosition(e, window, PKN_BEAT, 0, e.clockTick);
    if (s.load.sendStartStop && e.clockTick == int32_t(e.startTick))
        QueueShortMessage(s.rtPort.load(), e.startBeat == 0 ? 0xFA : 0xFB, nullptr, due);
    if (s.load.sendClock)
        QueueShortMessage(s.rtPort.load(), 0xF8, nullptr, due);
    if (e.clockTick == e.clickOffTick) {
        QueueShortMessage(s.metroPort.load(), e.clickSounding, nullptr, due);
        e.clickSounding = 0;
    }
    if (!s.load.extClock) {
        if (e.pendingBeatsPerBar != 0) {
            e.beatsPerBar = e.pendingBeatsPerBar;
            e.pendingBeatsPerBar = 0;
        }
        if (e.pendingClocksPerBeat != 0) {
            e.clocksPerBeat = e.pendingClocksPerBeat;
            e.pendingClocksPerBeat = 0;
        }
    }
    if ((uint32_t(inQuarter) / e.ticksPerClock) % e.clocksPerBeat == 0) {
        e.beatCounter = uint8_t(e.beatCounter + 1 >= e.beatsPerBar ? 0 : e.beatCounter + 1);
        if (e.metroMode != PK_METRO_OFF) {
            uint32_t click = e.metroMode == PK_METRO_ACCENT && e.beatCounter == 1 ? e.clickAccent
                                                                                  : e.clickNormal;
            QueueShortMessage(s.metroPort.load(), click, nullptr, due);
            e.clickOffTick = e.clockTick + int32_t(e.timebase / 12);
            e.clickSounding = click & 0xFFFFu;
        }
    }
    if (s.load.extClock) {
        e.nextClockTime = kNoDue;
    } else {
        int32_t toClock = int32_t(e.ticksPerClock) + e.clockTempoTicks;
        e.nextClockTime = DueAt(e, toClock > 0 ? uint32_t(toClock) : 0);
    }
}

// The end of a track's block: loop, continue in the queued block, or finish.
void EndOfBlock(EngineState& e, int row) {
    PlayTrack& t = e.tracks[size_t(row)];
    while (t.playCount > 1) {
        // The running status carries on into the next pass or block.
        if (t.nextStart != nullptr) {
            t.reader = smf::TrackReader(t.nextStart, t.nextLength, t.reader.RunningStatus());
            t.length = t.nextLength;
            t.nextStart = nullptr;
            if (WindowId window = State().notifyWindow.load())
                PostMessage(window, PKN_BUFFERDONE, PKB_TRACK, reinterpret_cast<intptr_t>(&t));
        } else {
            t.reader =
                smf::TrackReader(t.reader.End() - t.length, t.length, t.reader.RunningStatus());
        }
        t.eventIndex = -1;
        t.playCount -= 1;
        uint32_t delta = 0;
        if (ReadDelta(t, &delta)) {
            t.delta = delta;
            return;
        }
        // An empty block: go on to the next pass rather than play nothing forever.
    }
    t.finished = 1;
    e.tracksLeft -= 1;
}

bool EventDue(const EngineState& e, uint64_t now) {
    return e.tracksLeft != 0 && e.curTrack >= 0 && Due(now, e.nextEventTime);
}

// Dispatches the event due next. False when it has to wait: messages the device did not take
// yet, or a System Exclusive waiting for a buffer.
bool EventStep(EngineState& e) {
    LibraryState& s = State();
    if (FlushQueue() || e.pendingSysExLength != 0)
        return false;
    PlayTrack& t = e.tracks[size_t(e.curTrack)];
    uint32_t delta = t.delta;
    e.songTick += delta;
    e.tempoTicks += delta;
    Event ev = ReadEvent(e, t, e.curTrack, false);
    if (ev.message != 0) {
        // Out first: the held notes and the notification are bookkeeping that can wait.
        QueueShortMessage(s.ports[t.port].device, ev.message, nullptr, e.nextEventTime);
        FlushQueue();
        UpdateHeldNotes(t.held, ev.message);
    }
    uint32_t notify = ev.notify;
    if ((notify >> 16) == 0x00F0) {
        SendPendingSysEx(e);
        notify = 0;
    }
    PostPlayed(e, t.eventIndex, notify, true);
    if (e.pendingBpm != 0 && !s.load.extClock)
        ApplyTempoChange(e);
    uint32_t next = 0;
    if (ReadDelta(t, &next))
        t.delta = next;
    else
        EndOfBlock(e, e.curTrack);
    if (e.tracksLeft == 0) {
        if (!e.recordInputSet && !e.recordSentSet)
            e.ended = true;
        e.nextEventTime = kNoDue;
        return true;
    }
    // Deltas stay relative to the event just dispatched; the earliest row is found on the same
    // pass (ties to the lower row).
    int best = -1;
    for (int i = 0; i < e.trackCount; ++i) {
        PlayTrack& row = e.tracks[size_t(i)];
        if (row.finished != 0)
            continue;
        if (i != e.curTrack)
            row.delta -= delta;
        if (best < 0 || row.delta < e.tracks[size_t(best)].delta)
            best = i;
    }
    e.curTrack = best;
    e.nextEventTime = DueAt(e, uint32_t(e.tracks[size_t(e.curTrack)].delta + e.tempoTicks));
    return true;
}

// The song (or the count-in) starts at `now`: the first clock step at once, the first events
// at their exact times after it.
void StartSchedule(EngineState& e, uint64_t now) {
    StartTempoRef(e, now);
    e.nextClockTime = now;
    if (e.curTrack >= 0 && e.tracksLeft != 0)
        e.nextEventTime = DueAt(e, uint32_t(e.tracks[size_t(e.curTrack)].delta + e.tempoTicks));
}

// When the engine next has something to do: the next event or clock step, or waking the program
// for the positions posted.
uint64_t NextWake(const EngineState& e) {
    uint64_t next = e.tracksLeft != 0 && e.curTrack >= 0 ? e.nextEventTime : kNoDue;
    return std::min({next, e.nextClockTime, e.readerWakeDue});
}

// One run of the engine's timer: everything due by now, in time order (a clock step before the
// events of the same moment). Returns when it wants to run again, kNoDue when nothing is due
// until someone wakes it.
uint64_t Tick(EngineState& e, TimerId timerId) {
    LibraryState& s = State();
    // Waiting for the device, a System Exclusive buffer or a window: look again a period on.
    const uint64_t retry = timeGetTimeMicros() + uint64_t(e.timerPeriod ? e.timerPeriod : 1) * 1000;
    if (!e.ended) {
        if (FlushQueue())
            return retry;
        if (TakePortLoss()) {
            // An output went away: end the run as a stop does, the other ports in order.
            e.ended = true;
            e.metroMode = PK_METRO_OFF;
        } else {
            if (e.pendingSysExLength != 0 && SendPendingSysEx(e))
                return retry;
            if (!e.clockRunning)
                return kNoDue; // an external start wakes it
            const uint64_t now = timeGetTimeMicros();
            for (;;) {
                bool clockDue = Due(now, e.nextClockTime);
                bool eventDue = EventDue(e, now);
                if (clockDue && (!eventDue || e.nextClockTime <= e.nextEventTime)) {
                    ClockStep(e);
                } else if (eventDue) {
                    if (!EventStep(e))
                        return retry;
                    if (e.ended)
                        break;
                } else {
                    break;
                }
            }
            if (Due(now, e.readerWakeDue)) {
                WakeMessageReader();
                e.lastReaderWake = now;
                e.readerWakeDue = kNoDue;
            }
            // What this run queued goes now.
            if (FlushQueue())
                return retry;
            if (!e.ended)
                return NextWake(e);
        }
    }
    if (FlushQueue())
        return retry;
    // A recording ends only through X27, which has closed the record buffers by now.
    WindowId window = s.notifyWindow.load();
    if (window == 0 || !PostMessage(window, PKN_STOPPED, StoppedReason(), e.clockTick))
        return retry;
    s.idle.store(true);
    e.clockRunning = false;
    e.readerWakeDue = kNoDue; // the post above woke the program
    if (s.timerId.exchange(0) != 0)
        timeKillEvent(timerId);
    if (s.load.sendStartStop)
        QueueShortMessage(s.rtPort.load(), 0xFC);
    return kNoDue;
}

uint16_t* LockPatchMap(int port, bool create) {
    OutputPort& p = State().ports[size_t(port)];
    if (p.caching == 0 || p.device == nullptr)
        return nullptr;
    if (p.patchMap == 0) {
        if (!create)
            return nullptr;
        p.patchMap = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT | GMEM_SHARE, 1024);
        if (p.patchMap == 0)
            return nullptr;
    }
    return static_cast<uint16_t*>(GlobalLock(p.patchMap));
}

} // namespace

uint32_t MulDiv32(uint32_t a, uint32_t b, uint32_t d) {
    return d == 0 ? 0xFFFFFFFFu : uint32_t(uint64_t(a) * b / d);
}

uint32_t EngineNow() {
    return timeGetTime() - loadTime;
}

uint32_t EngineMsOf(uint64_t micros) {
    return uint32_t(micros / 1000) - loadTime;
}

bool MaskFilters(uint8_t mask, uint8_t status, uint8_t data2) {
    if (status < 0x80)
        return false;
    unsigned nibble = status >> 4;
    if (nibble == 9 && data2 == 0)
        nibble = 8;
    unsigned bit = nibble >= 0xF ? 7 : nibble - 8;
    return (mask >> bit) & 1;
}

void NotePatch(int port, uint32_t message) {
    uint8_t status = uint8_t(message);
    if ((status & 0xF0) != 0x90 && (status & 0xF0) != 0xC0)
        return;
    uint16_t* words = LockPatchMap(port, true);
    if (words == nullptr)
        return;
    unsigned channel = status & 0x0F;
    unsigned number = (message >> 8) & 0x7F;
    if ((status & 0xF0) == 0x90)
        words[256 + number] |= uint16_t(1u << channel);
    else
        words[number] |= uint16_t(1u << channel);
    GlobalUnlock(State().ports[size_t(port)].patchMap);
}

void CachePatchesAtStart() {
    LibraryState& s = State();
    for (int p = 0; p < s.portsOpen; ++p) {
        uint16_t* words = LockPatchMap(p, false);
        if (words == nullptr)
            continue;
        std::memcpy(words + 128, words, 256);
        midiOutCachePatches(s.ports[size_t(p)].device, 0, words + 128, MIDI_CACHE_BESTFIT);
        std::memcpy(words + 384, words + 256, 256);
        midiOutCacheDrumPatches(s.ports[size_t(p)].device, 0, words + 384, MIDI_CACHE_BESTFIT);
        if (std::memcmp(words + 128, words, 256) != 0 ||
            std::memcmp(words + 384, words + 256, 256) != 0)
            SetError(PKE_PATCHES);
        GlobalUnlock(s.ports[size_t(p)].patchMap);
    }
}

uint16_t CopyPatchMap(int port, void* buffer, uint16_t size) {
    LibraryState& s = State();
    if (s.ports[size_t(port)].caching == 0)
        return PKE_SERVICE;
    if (buffer == nullptr || size == 0)
        return PKE_NONE;
    size_t n = size > 1024 ? 1024 : size;
    if (uint16_t* words = LockPatchMap(port, false)) {
        std::memcpy(buffer, words, n);
        GlobalUnlock(s.ports[size_t(port)].patchMap);
    } else {
        std::memset(buffer, 0, n);
    }
    return PKE_NONE;
}

uint16_t HandInTrack(MemHandle block, uint32_t length, uint16_t trackId) {
    LibraryState& s = State();
    if (length > GlobalSize(block))
        return PKE_INVALID; // a track never reads past the block it came in
    auto* data = static_cast<const uint8_t*>(GlobalLock(block));
    if (data == nullptr)
        return PKE_MEMORY;
    int row;
    {
        std::lock_guard hold(s.engine);
        row = s.engineState.trackCount;
    }
    if (row == 0)
        for (int p = 0; p < s.portsOpen; ++p)
            AllocateSysExBuffers(p);
    std::lock_guard hold(s.engine);
    EngineState& e = s.engineState;
    e.trackCount += 1;
    e.tracksLeft += 1;
    PlayTrack& t = e.tracks[size_t(row)];
    t = PlayTrack{};
    t.reader = smf::TrackReader(data, length);
    t.block = block;
    t.length = length;
    t.trackId = trackId;
    t.filter = e.parameterByte;
    e.startTick = uint32_t(e.startBeat) * e.timebase;
    if (row == 0) {
        // The scan reads every tempo; the walk decides which one is pending at the start.
        uint32_t pendingUs = e.pendingUsPerQuarter;
        uint16_t pendingBpm = e.pendingBpm;
        uint8_t beats = e.pendingBeatsPerBar, clocks = e.pendingClocksPerBeat;
        ConductorScan(e, t);
        e.pendingUsPerQuarter = pendingUs;
        e.pendingBpm = pendingBpm;
        e.pendingBeatsPerBar = beats;
        e.pendingClocksPerBeat = clocks;
        t.reader = smf::TrackReader(data, length);
        t.eventIndex = -1;
        t.finished = 0;
        t.runningOverride = 255;
        t.port = 0;
    }
    SetUpWalk(e, t, row);
    return PKE_NONE;
}

uint16_t StartRun() {
    LibraryState& s = State();
    const bool waitStart = s.load.waitStart && s.input.device != nullptr;
    CachePatchesAtStart();
    // Input time stamps count from the start. Done before taking `engine`: the input thread
    // holds its device while it calls in, and takes `engine` for an external Start.
    bool sysexRecord;
    {
        std::lock_guard hold(s.engine);
        sysexRecord = s.engineState.sysexRecord;
    }
    RestartInputForRun(sysexRecord);
    WindowId window = s.notifyWindow.load();
    std::lock_guard hold(s.engine);
    EngineState& e = s.engineState;
    e.ended = false;
    ForgetPortLoss();
    s.idle.store(false);
    e.clockRunning = true;
    if (waitStart) {
        e.clockRunning = false;
        e.countInTicks = 0;
    }
    e.ticksPerClock = e.timebase / 24u;
    e.startTick = uint32_t(e.startBeat) * e.timebase;
    e.songTick = e.tempoChangeTick = e.startTick - e.countInTicks;
    e.tempoTicks = 0;
    e.tempoChangeInputTime = 0;
    e.clockTick = -int32_t(e.countInTicks);
    e.clockTempoTicks = -int32_t(e.ticksPerClock);
    e.clickOffTick = 1;
    e.clocksPerBeat = e.pendingClocksPerBeat;
    e.beatsPerBar = e.pendingBeatsPerBar;
    if (e.clocksPerBeat == 0 || e.beatsPerBar == 0) {
        e.clocksPerBeat = 24;
        e.beatsPerBar = 4;
    }
    // The count-in runs back from the start's place in the bar, so the song's first beat falls
    // where the scan put it.
    int32_t beats = int32_t(e.beatsPerBar);
    int32_t counter = (int32_t(e.beatCounter) - int32_t(e.countInTicks / e.timebase)) % beats;
    e.beatCounter = uint8_t(counter < 0 ? counter + beats : counter);
    for (int i = 0; i < e.trackCount; ++i)
        if (e.tracks[size_t(i)].finished == 0)
            e.tracks[size_t(i)].delta += e.countInTicks;
    if (e.pendingBpm == 0 && e.usPerQuarter == 0) {
        // Nothing ever set a tempo: play at 120 rather than all at once.
        e.pendingBpm = 120;
        e.pendingUsPerQuarter = MulDiv32(500000, 1000, e.speedScale);
    }
    // Loaded also when waiting for an external start, which then has a tempo to play at.
    if (e.pendingBpm != 0) {
        e.currentBpm = e.pendingBpm;
        e.usPerQuarter = std::max(e.pendingUsPerQuarter, kMinUsPerQuarter);
        e.pendingBpm = 0;
        e.pendingUsPerQuarter = 0;
    }
    if (!waitStart && window != 0)
        PostMessage(window, PKN_TEMPO, 0, e.currentBpm);
    e.curTrack = EarliestTrack(e);
    if (e.curTrack < 0 || e.timerPeriod == 0) {
        uint32_t bpm = e.currentBpm != 0 ? e.currentBpm : 120;
        uint32_t period = 60000u / (bpm * e.timebase);
        uint32_t least = s.load.systemMinPeriod != 0 ? s.load.systemMinPeriod : 1;
        e.timerPeriod = uint16_t(period < least ? least : period);
    }
    e.nextEventTime = e.nextClockTime = kNoDue; // until the song starts
    e.readerWakeDue = kNoDue;
    e.clockTick += int32_t(e.startTick) - int32_t(e.ticksPerClock);
    timeBeginPeriod(e.timerPeriod);
    StartRecordTiming(e, waitStart);
    if (waitStart) {
        if (window != 0)
            PostMessage(window, PKN_BEAT, 0, 0);
    } else {
        StartSchedule(e, timeGetTimeMicros());
        // The song starts now on the input's clock too, so recorded events line up with it.
        e.tempoChangeInputTime = e.tempoRefTime - e.inputStartTime;
    }
    TimerId id = timeSetEvent(e.timerPeriod, 0, &X90, 0, TIME_DEADLINE);
    if (id == 0) {
        s.idle.store(true);
        return PKE_MME;
    }
    s.timerId.store(id);
    if (!waitStart)
        timeSetEventDue(id, NextWake(e));
    if (e.tracksLeft == 0 && !e.recordInputSet && !e.recordSentSet) {
        e.ended = true;
        e.metroMode = PK_METRO_OFF;
    }
    return PKE_NONE;
}

void RequestStop() {
    LibraryState& s = State();
    if (s.input.device != nullptr) {
        midiInStop(s.input.device);
        if (InputBuffersWithDriver() != 0)
            ReleaseInputBuffers(); // they come back to be freed
        else
            midiInReset(s.input.device);
    }
    {
        std::lock_guard hold(s.engine);
        EngineState& e = s.engineState;
        e.ended = true;
        e.metroMode = PK_METRO_OFF;
        CloseRecordBuffers(e);
        WakeEngine(); // it completes the stop
        if (s.timerId.load() == 0 && !e.clockRunning) {
            if (WindowId window = s.notifyWindow.load())
                PostMessage(window, PKN_STOPPED, PKN_STOPPED_NO_TIMER, e.clockTick);
            s.idle.store(true);
        }
    }
    if (s.input.device != nullptr)
        midiInStart(s.input.device);
}

uint16_t QueueTrackBlock(MemHandle block, uint16_t trackId) {
    LibraryState& s = State();
    {
        std::lock_guard hold(s.engine);
        if (FindTrack(s.engineState, trackId) == nullptr)
            return PKE_INVALID;
    }
    auto* data = static_cast<const uint8_t*>(GlobalLock(block));
    if (data == nullptr)
        return PKE_MEMORY;
    MemHandle replaced = 0;
    {
        std::lock_guard hold(s.engine);
        PlayTrack* t = FindTrack(s.engineState, trackId);
        if (t->nextBlock != 0 && t->nextStart == nullptr) {
            replaced = block; // switched to, and its PKN_BUFFERDONE not handled yet
        } else {
            replaced = t->nextBlock;
            t->nextBlock = block;
            t->nextStart = data;
            t->nextLength = uint32_t(GlobalSize(block));
        }
    }
    if (replaced != 0)
        GlobalUnlock(replaced);
    return replaced == block ? 12 : 0;
}

void ReleaseSwitchedBlock(intptr_t row) {
    LibraryState& s = State();
    MemHandle left = 0;
    {
        std::lock_guard hold(s.engine);
        EngineState& e = s.engineState;
        for (int i = 0; i < e.trackCount; ++i) {
            PlayTrack& t = e.tracks[size_t(i)];
            if (reinterpret_cast<intptr_t>(&t) != row)
                continue;
            if (t.nextBlock == 0 || t.nextStart != nullptr)
                return; // no switch happened
            left = t.block;
            t.block = t.nextBlock;
            t.nextBlock = 0;
            t.nextStart = nullptr;
            t.nextLength = 0;
            break;
        }
    }
    if (left == 0)
        return;
    GlobalUnlock(left);
    if (WindowId window = s.notifyWindow.load())
        PostMessage(window, PKN_RELEASED, left, -1);
}

void ExternalStart(uint32_t inputTimeMs) {
    LibraryState& s = State();
    if (!s.load.waitStart || Running() == false)
        return;
    std::lock_guard hold(s.engine);
    EngineState& e = s.engineState;
    if (e.clockRunning || e.ended)
        return;
    e.tempoChangeInputTime = inputTimeMs;
    // Following a clock, the first clock after the Start is the start position; on the
    // internal clock the song starts at the Start itself.
    if (s.load.extClock)
        e.tempoChangeTick -= e.ticksPerClock;
    e.clockRunning = true;
    RecordTimingAtExternalStart(e);
    StartSchedule(e, timeGetTimeMicros());
    WakeEngine();
}

void ExternalClock(uint32_t inputTimeMs) {
    LibraryState& s = State();
    if (!s.load.extClock || !Running())
        return;
    std::lock_guard hold(s.engine);
    EngineState& e = s.engineState;
    // MIDI clock is 24 to the quarter note whatever the beat of the bar. Two clocks stamped in
    // the same millisecond say nothing of the tempo, nor does the first one of a run.
    uint32_t interval = inputTimeMs - e.lastClockInput;
    if (e.clockInputSeen && interval != 0) {
        uint64_t us = uint64_t(interval) * 24u * 1000u;
        e.usPerQuarter = us > 0xFFFFFFu ? 0xFFFFFFu : uint32_t(us);
    }
    e.lastClockInput = inputTimeMs;
    e.clockInputSeen = true;
    if (!e.clockRunning)
        return;
    // The tempo now follows the clock's arrivals, whole milliseconds on the input's clock.
    int32_t step = int32_t(inputTimeMs - e.tempoChangeInputTime);
    e.tempoRefUs += uint64_t(int64_t(step) * 1000);
    e.tempoRefRem = 0;
    e.tempoRefTime += uint32_t(step);
    e.tempoChangeTick += e.ticksPerClock;
    e.tempoTicks = e.songTick - e.tempoChangeTick;
    if (e.curTrack >= 0 && e.tracksLeft != 0)
        e.nextEventTime = DueAt(e, uint32_t(e.tracks[size_t(e.curTrack)].delta + e.tempoTicks));
    e.nextClockTime = e.tempoRefUs;
    e.clockTempoTicks = 0;
    e.tempoChangeInputTime = inputTimeMs;
    WakeEngine();
}

} // namespace pulsark

using namespace pulsark;
using namespace platform;

extern "C" void X90(uint32_t timerId, unsigned, uintptr_t, uintptr_t, uintptr_t) {
    LibraryState& s = State();
    SetInsideEngine(true);
    uint64_t next;
    {
        std::unique_lock hold(s.engine);
        next = Tick(s.engineState, timerId);
        if (next != kNoDue && s.timerId.load() == timerId)
            timeSetEventDue(timerId, next);
    }
    SetInsideEngine(false);
}
