/*
 * Turns MIDI input and sent messages into track data (delta times, events, running status) in
 * blocks the program supplies, and runs the buffers that receive long input messages. Input enters
 * at X91, which hands short and long messages to the two input functions; these feed thru,
 * recording, notifications and the external clock, or a raw capture in UART mode. Record slot 0
 * takes the input and slot 1 what is sent, both under State().engine, while the input buffers have
 * a lock of their own. A record buffer is set up, timed from the start of the run, optionally
 * switched to a queued block when full, then closed and released.
 */
#include "pulsark/recording.h"

#include "pulsark/engine.h"
#include "pulsark/output_sending.h"
#include "pulsark/playback.h"
#include "pulsark/pulsark.h"

namespace pulsark {

namespace {
using namespace platform;

// The input buffers' table: the program (X31, X44, X45) and the input thread (a buffer that no
// window will hand back) both return buffers.
std::mutex inputBufferLock;

// Null also covers a valid id whose buffer was not set up, so callers need no separate check of
// the set flags.
RecordBuffer* BufferOf(EngineState& e, int16_t id) {
    if (id == PK_RECORD_INPUT && e.recordInputSet)
        return &e.records[0];
    if (id == PK_RECORD_SENT && e.recordSentSet)
        return &e.records[1];
    return nullptr;
}

// The block a record buffer filled goes back to the program; the queued one becomes its block.
void FinishSwitch(RecordBuffer& r) {
    // Makes a second hand-back of the same switch harmless: without it the block being written now
    // would be unlocked.
    if (!r.switchPending)
        return;
    MemHandle filled = r.block;
    // While a switch is pending, nextSize no longer holds the queued block's size but the byte
    // count of the filled one; WriteByte swapped them.
    uint32_t count = r.nextSize;
    GlobalUnlock(filled);
    r.block = r.nextBlock;
    r.nextBlock = 0;
    r.nextStart = nullptr;
    r.nextSize = 0;
    r.switchPending = false;
    if (WindowId window = State().notifyWindow.load())
        PostMessage(window, PKN_RELEASED, filled, intptr_t(count));
}

// Every recorded byte passes through here, so an event may begin in one block and end in the next.
// The block that fills up is either the last, reported with PKN_RECFULL, or is followed at once by
// the queued one, while the filled block waits for the program to hand it back through
// ReleaseRecordSwitch.
void WriteByte(RecordBuffer& r, uint8_t byte) {
    if (r.left == 0)
        return; // closed, or full with nothing queued
    *r.writePos++ = byte;
    r.written += 1;
    r.left -= 1;
    r.everWritten = true;
    if (r.left != 0)
        return;
    WindowId window = State().notifyWindow.load();
    // A block that was switched to but not yet handed back is no free room.
    if (r.nextStart == nullptr || r.switchPending) {
        if (window != 0)
            PostMessage(window, PKN_RECFULL, uint16_t(r.id), 0);
        return;
    }
    r.left = r.nextSize;
    r.writePos = r.nextStart;
    // The filled block's count is parked in nextSize for FinishSwitch, and written starts again,
    // so it counts the bytes of the current block alone. The new size must be copied to left
    // before this line overwrites it.
    r.nextSize = r.written;
    r.written = 0;
    r.switchPending = true;
    // With no window, or when the post fails, nobody will hand the switch back, so it is completed
    // here; otherwise switchPending would stay set and no further block could be queued.
    if (window == 0 ||
        !PostMessage(window, PKN_BUFFERDONE, PKB_RECORD, reinterpret_cast<intptr_t>(&r)))
        FinishSwitch(r);
}

// Writes a variable-length quantity: seven bits per byte, highest group first, bit 7 set on each
// byte but the last. 200 splits into the groups 0x48 and 0x01 and is written as 81 48. The do loop
// makes 0 come out as one zero byte, and five groups hold any 32-bit value.
void WriteQuantity(RecordBuffer& r, uint32_t value) {
    uint8_t groups[5];
    int n = 0;
    do {
        groups[n++] = uint8_t(value & 0x7F);
        value >>= 7;
    } while (value != 0 && n < 5);
    while (n > 1)
        WriteByte(r, uint8_t(groups[--n] | 0x80));
    WriteByte(r, groups[0]);
}

// The song tick of an input time stamp, from the last anchor of the tempo map. Stamps before
// the anchor (a clock that came late) stay at the anchor.
uint32_t TickAt(const EngineState& e, uint32_t ts) {
    // The anchor tick is read as signed because it can lie before tick 0; a result still below 0
    // is recorded at 0. With a timebase of 480 and 500000 us per quarter, a stamp 250 ms after the
    // anchor adds 250 * 480000 / 500000 = 240 ticks.
    int64_t tick = int32_t(e.tempoChangeTick);
    int32_t since = int32_t(ts - e.tempoChangeInputTime);
    if (since > 0 && e.usPerQuarter != 0)
        tick += MulDiv32(uint32_t(since), uint32_t(e.timebase) * 1000u, e.usPerQuarter);
    return tick < 0 ? 0 : uint32_t(tick);
}

// Without record timing the anchor's own input time is passed to TickAt, which yields the anchor
// tick, so events that arrive before the run is timed do not move ahead by their stamps.
void WriteDelta(const EngineState& e, RecordBuffer& r, uint32_t ts) {
    uint32_t tick = e.recordTiming ? TickAt(e, ts) : TickAt(e, e.tempoChangeInputTime);
    // The file's position never goes back: a later event is never placed before an earlier one.
    uint32_t delta = tick >= r.lastTime ? tick - r.lastTime : 0;
    // Advances by the delta written rather than to the event's tick, so after an event that came
    // too early lastTime still equals the sum of the deltas in the track.
    r.lastTime += delta;
    WriteQuantity(r, delta);
}

void RecordChannelMessage(const EngineState& e, RecordBuffer& r, uint32_t message, uint32_t ts,
                          bool notify) {
    uint8_t status = uint8_t(message);
    uint8_t data1 = uint8_t(message >> 8) & 0x7F;
    uint8_t data2 = uint8_t(message >> 16) & 0x7F;
    // This test must come before WriteDelta: a filtered event then leaves lastTime alone, and the
    // next recorded event's delta covers the gap.
    if (MaskFilters(e.recordFilter, status, data2))
        return;
    WriteDelta(e, r, ts);
    // Note-offs, including note-ons of velocity 0, are written but not counted, so a note counts
    // once.
    if (status >= 0xA0 || (status >= 0x90 && data2 != 0))
        r.eventCount += 1;
    // Running status: a status equal to the previous event's is left out. A fresh RecordBuffer has
    // 0 here, which no channel message carries, so the first event writes its status.
    if (status != r.runningStatus) {
        WriteByte(r, status);
        r.runningStatus = status;
    }
    WriteByte(r, data1);
    // Program change and channel pressure (0xC0 to 0xDF) have a single data byte.
    if (status < 0xC0 || status > 0xDF)
        WriteByte(r, data2);
    WindowId window = State().notifyWindow.load();
    if (notify && window != 0 && e.recNotify && !MaskFilters(e.recNotifyFilter, status, data2))
        PostMessage(window, PKN_RECORDED, r.eventCount,
                    intptr_t(uint32_t(status) << 16 | uint32_t(data1) << 8 | data2));
}

// Writes the bytes as a track's System Exclusive event, whose length excludes the leading F0: F0
// 43 10 F7 is stored as F0 03 43 10 F7. A piece that does not begin with F0 is stored as F7, its
// full length and its bytes.
void RecordSysEx(const EngineState& e, RecordBuffer& r, const uint8_t* bytes, uint32_t n,
                 uint32_t ts) {
    if (!e.sysexRecord || n == 0)
        return;
    WriteDelta(e, r, ts);
    r.eventCount += 1;
    if (bytes[0] == 0xF0) {
        WriteByte(r, 0xF0);
        bytes += 1;
        n -= 1;
    } else {
        WriteByte(r, 0xF7); // the rest of a message that filled the buffer before
    }
    WriteQuantity(r, n);
    for (uint32_t i = 0; i < n; ++i)
        WriteByte(r, bytes[i]);
    // A channel event after a System Exclusive one carries its status again, as track readers
    // expect.
    r.runningStatus = 0;
    WindowId window = State().notifyWindow.load();
    if (window != 0 && e.recNotify)
        PostMessage(window, PKN_RECORDED, r.eventCount, intptr_t(0x00F0u << 16));
}

// Compares addresses instead of following the value, since it comes from the program through X31.
// Freed slots have block 0 and do not match, so a header handed back after its release is ignored.
InputBuffer* InputBufferOf(intptr_t header) {
    for (InputBuffer& b : State().inputBuffers)
        if (b.block != 0 && reinterpret_cast<intptr_t>(&b.header) == header)
            return &b;
    return nullptr;
}

// Under inputBufferLock.
void GiveToDevice(InputBuffer& b) {
    // The caller must have filled data and bufferLength, and the header must not be prepared
    // already. If the device refuses the buffer, its memory is freed and the slot emptied, which
    // lets AddInputBuffersStopped fill it again later.
    HMIDIIN in = State().input.device;
    b.header.bytesRecorded = 0;
    b.header.flags = 0;
    if (in == nullptr || midiInPrepareHeader(in, &b.header, sizeof b.header) != 0 ||
        midiInAddBuffer(in, &b.header, sizeof b.header) != 0) {
        if (in != nullptr)
            midiInUnprepareHeader(in, &b.header, sizeof b.header);
        GlobalUnlock(b.block);
        GlobalFree(b.block);
        b.block = 0;
        b.header = MidiHeader{};
    }
}

// The raw capture of UART mode: bytes past the end of the block are dropped, uncounted.
void Capture(const uint8_t* bytes, size_t count) {
    LibraryState& s = State();
    std::lock_guard hold(s.engine);
    for (size_t i = 0; i < count && s.uart.writePos != nullptr && s.uart.writePos < s.uart.end;
         ++i) {
        *s.uart.writePos++ = bytes[i];
        s.uart.count += 1;
    }
}

// Message length in bytes with its status: 0xC5 gives 2, 0xF2 gives 3, 0xF8 gives 1. Capture
// relies on it to leave out the unused bytes of the packed message.
unsigned ShortLength(uint8_t status) {
    if ((status >= 0xC0 && status <= 0xDF) || status == 0xF1 || status == 0xF3)
        return 2;
    if (status == 0xF0 || status >= 0xF4)
        return 1;
    return 3;
}

// Runs on the device's callback. UART mode takes the message whole, with no thru, recording or
// notification. Otherwise thru comes first, then channel messages go to recording, and the rest
// are posted and may drive the external clock or start.
void InputShortMessage(uint32_t message, uint32_t ts) {
    LibraryState& s = State();
    uint8_t status = uint8_t(message);
    if (s.uartMode.load()) {
        uint8_t bytes[3] = {status, uint8_t(message >> 8), uint8_t(message >> 16)};
        Capture(bytes, ShortLength(status));
        return;
    }
    bool thru, extClock;
    uint16_t realtimeMask;
    {
        // The settings are copied so that the engine lock is free again before the message is
        // queued to the thru port or passed to ExternalClock and ExternalStart.
        std::lock_guard hold(s.engine);
        thru = s.load.thru;
        extClock = s.load.extClock;
        realtimeMask = s.load.realtimeMask;
    }
    HMIDIOUT thruPort = s.thruPort.load();
    if (thru && thruPort != nullptr)
        QueueShortMessage(thruPort, message);
    if (status >= 0x80 && status <= 0xEF) {
        std::lock_guard hold(s.engine);
        EngineState& e = s.engineState;
        if (!e.recordInputSet)
            return;
        RecordChannelMessage(e, e.records[0], message, ts, true);
        if (thru)
            UpdateHeldNotes(s.thruHeld, message);
        return;
    }
    WindowId window = s.notifyWindow.load();
    // The low nibble of the status picks the mask bit: Timing Clock, 0xF8, is muted by bit 8. The
    // mask affects the posting alone; a muted clock or start still reaches the engine below.
    if (((realtimeMask >> (status & 0x0F)) & 1) == 0 && window != 0)
        PostMessage(window, PKN_SYSTEM, 0, intptr_t(message));
    if (status == 0xF8 && extClock)
        ExternalClock(ts);
    else if (status == 0xFA || status == 0xFB)
        ExternalStart(ts);
}

// A MIM_LONGERROR buffer is not recorded, but like any other it must go back, or the device would
// run short of buffers. The data is copied out before the post, because the buffer may be reused
// as soon as the program returns it.
void InputLongMessage(unsigned kind, MidiHeader* header, uint32_t ts) {
    LibraryState& s = State();
    if (s.uartMode.load()) {
        Capture(header->data, header->bytesRecorded);
    } else if (kind == MIM_LONGDATA) {
        std::lock_guard hold(s.engine);
        EngineState& e = s.engineState;
        if (e.recordInputSet)
            RecordSysEx(e, e.records[0], header->data, header->bytesRecorded, ts);
    }
    WindowId window = s.notifyWindow.load();
    intptr_t value = reinterpret_cast<intptr_t>(header);
    if (window == 0 || !PostMessage(window, PKN_BUFFERDONE, PKB_INPUT, value))
        ReturnInputBuffer(value); // no window will hand it back
}

} // namespace

// Takes a lock on the block that lasts until FinishSwitch or ReleaseRecordBuffers undoes it. The
// slot is overwritten without unlocking what it held, so an earlier buffer of this id has to be
// released first. The block's whole size is available for recording.
uint16_t SetUpRecordBuffer(MemHandle block, int16_t id) {
    LibraryState& s = State();
    auto* data = static_cast<uint8_t*>(GlobalLock(block));
    if (data == nullptr)
        return PKE_MEMORY;
    std::lock_guard hold(s.engine);
    EngineState& e = s.engineState;
    RecordBuffer& r = e.records[id == PK_RECORD_INPUT ? 0 : 1];
    r = RecordBuffer{};
    r.block = block;
    r.writePos = data;
    r.left = uint32_t(GlobalSize(block));
    r.id = id;
    if (id == PK_RECORD_INPUT) {
        e.recordInputSet = true;
        s.thruHeld.fill(0);
    } else {
        e.recordSentSet = true;
    }
    return PKE_NONE;
}

// One block can wait at a time. During a pending switch nextStart is still set, so a new block is
// refused with PKE_RECORD_SET until the filled one has been handed back.
uint16_t QueueRecordBlock(MemHandle block, int16_t id) {
    LibraryState& s = State();
    {
        std::lock_guard hold(s.engine);
        RecordBuffer* r = BufferOf(s.engineState, id);
        if (r == nullptr)
            return PKE_INVALID;
        if (r->nextStart != nullptr)
            return PKE_RECORD_SET;
    }
    auto* data = static_cast<uint8_t*>(GlobalLock(block));
    if (data == nullptr)
        return PKE_MEMORY;
    {
        // The engine lock was free while the block was being locked, so the buffer may have been
        // released or given another block meanwhile; the test is repeated, and on refusal the
        // block is unlocked again.
        std::lock_guard hold(s.engine);
        RecordBuffer* r = BufferOf(s.engineState, id);
        if (r != nullptr && r->nextStart == nullptr) {
            r->nextBlock = block;
            r->nextStart = data;
            r->nextSize = uint32_t(GlobalSize(block));
            return PKE_NONE;
        }
    }
    GlobalUnlock(block);
    return PKE_RECORD_SET;
}

// False means that no recording is set up, and the outputs are then untouched. A known id whose
// buffer is not set up gives 0 bytes and no error. After a switch the count covers the current
// block only.
bool RecordedBytes(int16_t id, uint32_t* bytes, uint16_t* error) {
    LibraryState& s = State();
    std::lock_guard hold(s.engine);
    EngineState& e = s.engineState;
    if (!e.recordInputSet && !e.recordSentSet)
        return false;
    *bytes = 0;
    *error = PKE_NONE;
    if (RecordBuffer* r = BufferOf(e, id))
        *bytes = r->written;
    else if (id != PK_RECORD_INPUT && id != PK_RECORD_SENT)
        *error = PKE_INVALID;
    return true;
}

// The descriptor is the RecordBuffer address posted with PKN_BUFFERDONE. It is matched against the
// two slots and never followed, so an unknown value does nothing.
void ReleaseRecordSwitch(intptr_t descriptor) {
    LibraryState& s = State();
    std::lock_guard hold(s.engine);
    EngineState& e = s.engineState;
    for (int i = 0; i < 2; ++i) {
        bool set = i == 0 ? e.recordInputSet : e.recordSentSet;
        if (set && reinterpret_cast<intptr_t>(&e.records[size_t(i)]) == descriptor)
            FinishSwitch(e.records[size_t(i)]);
    }
}

void ReturnInputBuffer(intptr_t header) {
    LibraryState& s = State();
    std::lock_guard<std::mutex> hold(inputBufferLock);
    InputBuffer* b = InputBufferOf(header);
    if (b == nullptr || (b->header.flags & MHDR_INQUEUE) != 0)
        return; // not ours, or still with the device
    // A header has to be unprepared before its memory is freed or it is prepared again by
    // GiveToDevice.
    if (s.input.device != nullptr)
        midiInUnprepareHeader(s.input.device, &b->header, sizeof b->header);
    if (!s.releaseInputBuffers.load()) {
        GiveToDevice(*b);
        return;
    }
    GlobalUnlock(b->block);
    GlobalFree(b->block);
    b->block = 0;
    b->header = MidiHeader{};
}

// The device is stopped while the buffers go in. Restarting it begins its time stamps again at 0.
void AddInputBuffers() {
    LibraryState& s = State();
    HMIDIIN in = s.input.device;
    if (in == nullptr)
        return;
    midiInStop(in);
    AddInputBuffersStopped();
    midiInStart(in);
}

void AddInputBuffersStopped() {
    LibraryState& s = State();
    s.releaseInputBuffers.store(false);
    int16_t size;
    {
        std::lock_guard hold(s.engine);
        size = s.load.inputBufferSize;
    }
    {
        std::lock_guard<std::mutex> hold(inputBufferLock);
        for (InputBuffer& b : s.inputBuffers) {
            if (b.block != 0)
                continue; // still with the device, or on its way back (it goes in again)
            MemHandle block = GlobalAlloc(GMEM_SHARE | GMEM_MOVEABLE, size_t(size));
            auto* data = block != 0 ? static_cast<uint8_t*>(GlobalLock(block)) : nullptr;
            if (data == nullptr) {
                if (block != 0)
                    GlobalFree(block);
                // Out of memory is no error here: input goes on with the buffers added so far.
                break;
            }
            b.block = block;
            b.header = MidiHeader{};
            b.header.data = data;
            b.header.bufferLength = uint32_t(size);
            GiveToDevice(b);
        }
    }
}

void ReleaseInputBuffers() {
    LibraryState& s = State();
    HMIDIIN in = s.input.device;
    if (in == nullptr)
        return;
    // Switched before the reset: a buffer handed back at once (no window to post to) must not
    // go straight back to the device that is returning it.
    s.releaseInputBuffers.store(true);
    midiInReset(in);
}

// Counts the occupied slots, which includes buffers posted to the program and not yet returned.
unsigned InputBuffersWithDriver() {
    std::lock_guard<std::mutex> hold(inputBufferLock);
    unsigned n = 0;
    for (const InputBuffer& b : State().inputBuffers)
        n += b.block != 0;
    return n;
}

// Input stamps count milliseconds from midiInStart, so the engine time is read right beside that
// call and kept as inputStartTime, which ties the two clocks together for the run.
void RestartInputForRun(bool sysexRecord) {
    LibraryState& s = State();
    HMIDIIN in = s.input.device;
    if (in != nullptr) {
        midiInStop(in);
        if (sysexRecord)
            AddInputBuffersStopped();
    }
    // Spins for at most about a millisecond: at 12345678 us the boundary is 12346000. The loop
    // ends only if the clock moves on its own, so it is skipped with the manual clock.
    if (!ManualClockInUse()) {
        // On a millisecond boundary: the input's milliseconds then fall on the engine's, and a
        // recorded time is off by less than one of them.
        uint64_t boundary = (timeGetTimeMicros() / 1000 + 1) * 1000;
        while (timeGetTimeMicros() < boundary) {
        }
    }
    uint32_t start = EngineNow();
    if (in != nullptr)
        midiInStart(in);
    std::lock_guard hold(s.engine);
    s.engineState.inputStartTime = start;
    s.engineState.clockInputSeen = false;
}

// While waiting for an external start, timing stays off and events fall on the anchor tick. The
// input track counts its deltas from tick 0, the sent track from the anchor, or from 0 when the
// anchor is negative.
void StartRecordTiming(EngineState& e, bool waiting) {
    bool any = e.recordInputSet || e.recordSentSet;
    e.recordTiming = any && !waiting;
    e.records[0].lastTime = 0;
    int32_t anchor = int32_t(e.tempoChangeTick);
    e.records[1].lastTime = anchor < 0 ? 0 : uint32_t(anchor);
}

// Called once the anchor stands for the external start, since the sent track's position is taken
// from it.
void RecordTimingAtExternalStart(EngineState& e) {
    if (e.recordInputSet || e.recordSentSet)
        e.recordTiming = true;
    e.records[1].lastTime = TickAt(e, e.tempoChangeInputTime);
}

void CloseRecordBuffers(EngineState& e) {
    WindowId window = State().notifyWindow.load();
    for (int i = 0; i < 2; ++i) {
        if (!(i == 0 ? e.recordInputSet : e.recordSentSet))
            continue;
        RecordBuffer& r = e.records[size_t(i)];
        // The end of track goes in whole or not at all: a full block ends with its last event.
        bool room = r.left >= 4 || (r.left > 0 && r.nextStart != nullptr && !r.switchPending);
        if (r.everWritten && room && r.left != 0) {
            static const uint8_t end[4] = {0x00, 0xFF, 0x2F, 0x00};
            for (uint8_t b : end)
                WriteByte(r, b);
        }
        // Closes the buffer: WriteByte drops whatever still arrives. The count posted below
        // includes the end of track.
        r.left = 0;
        if (window != 0)
            PostMessage(window, PKN_RECDONE, uint16_t(r.id), intptr_t(r.written));
    }
    e.recordTiming = false;
}

// Unlocks the blocks but does not free them; they remain the program's. With a switch still
// pending, both the filled block and the one being written are unlocked. The set flags are left as
// they are.
void ReleaseRecordBuffers(EngineState& e) {
    for (int i = 0; i < 2; ++i) {
        if (!(i == 0 ? e.recordInputSet : e.recordSentSet))
            continue;
        RecordBuffer& r = e.records[size_t(i)];
        if (r.block != 0)
            GlobalUnlock(r.block);
        if (r.nextBlock != 0 && r.nextStart != nullptr)
            GlobalUnlock(r.nextBlock);
        r = RecordBuffer{};
    }
}

void RecordSentMessage(uint32_t message) {
    LibraryState& s = State();
    // The time is taken before waiting for the engine lock, so a busy engine does not delay the
    // recorded position. Subtracting inputStartTime turns it into an input stamp: 5250 with a
    // start at 5000 gives 250, which TickAt can place.
    uint32_t now = EngineNow();
    std::lock_guard hold(s.engine);
    EngineState& e = s.engineState;
    if (e.recordSentSet)
        RecordChannelMessage(e, e.records[1], message, now - e.inputStartTime, false);
}

} // namespace pulsark

using namespace pulsark;
using namespace platform;

// Input callback of the MIDI device: p1 is the packed short message or the buffer's header, p2 the
// stamp in milliseconds since the input was started.
extern "C" void X91(void*, unsigned message, uintptr_t, uintptr_t p1, uintptr_t p2) {
    switch (message) {
    case MIM_DATA:
        InputShortMessage(uint32_t(p1), uint32_t(p2));
        break;
    case MIM_LONGDATA:
    case MIM_LONGERROR:
        InputLongMessage(message, reinterpret_cast<MidiHeader*>(p1), uint32_t(p2));
        break;
    case MIM_ERROR:
        // The device had to drop System Exclusive bytes: no buffer was free to take them.
        if (uint8_t(p1) == 0xF0)
            SetError(PKE_SYSEX_LONG);
        break;
    default:
        break;
    }
}
