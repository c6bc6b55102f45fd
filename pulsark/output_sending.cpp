/*
 * Sends MIDI output along two paths. Short messages enter the queue and leave through FlushQueue,
 * run by the caller, the engine's timer or X93; what a device is not ready for stays for a later
 * flush. Long messages travel in prepared headers whose `user` field is the shared state, guarded
 * by State().sysex: non-zero while a buffer is out, 0 when it is free. X92 takes completions and
 * posts their ids to the notify window, whose program hands the buffer back through X31; when
 * nothing can be posted, X92 frees it directly.
 */
#include "pulsark/output_sending.h"

#include "pulsark/playback.h"
#include "pulsark/port_loss.h"
#include "pulsark/pulsark.h"
#include "pulsark/recording.h"

#include <chrono>
#include <cstring>
#include <map>
#include <thread>

namespace pulsark {

namespace {
using namespace platform;

// All ones serves as a mark that differs from 0, the value `user` takes when the block has come
// back.
constexpr uintptr_t kLongSendBusy = ~uintptr_t{0}; // an X42 block on its way
constexpr intptr_t kSysExIdBase = 0x10000;
constexpr intptr_t kLongSendIdBase = 0x20000;

// The header of the X42 transfer in progress, guarded by State().sysex.
struct LongSend {
    // The device is given this header's address and IdOfHeader compares it, so the header lives
    // here and not on X42's stack.
    MidiHeader header;
    uint32_t sequence = 0;
    bool active = false;
} longSend;

// One-shot timers of X35 and the windows they notify.
std::mutex timerTableLock;
// X35 adds an entry and X93 removes it when the timer fires. A timer id without an entry belongs
// to ArmFlushTimer.
std::map<TimerId, WindowId> windowTimers;

void ArmFlushTimer() {
    LibraryState& s = State();
    // The exchange lets one caller through, so at most one flush timer is pending however many
    // threads ask.
    if (s.flushPending.exchange(true))
        return;
    // With no timer started, X93 would not run to clear the flag, and later calls would wait for a
    // flush that never comes.
    if (timeSetEvent(1, 0, &X93, 0, TIME_ONESHOT) == 0)
        s.flushPending.store(false);
}

intptr_t LongSendId(uint32_t sequence) {
    // The low 16 bits of the sequence tell transfers apart: sequence 0x10001 gives 0x20001. A late
    // return of an earlier block therefore does not match the current one, until the ids repeat
    // after 65536 transfers.
    return kLongSendIdBase + intptr_t(sequence & 0xFFFF);
}

// The value to post for a header that came back, 0 when it is none of ours.
intptr_t IdOfHeader(const MidiHeader* header) {
    // The caller holds State().sysex. Headers are matched by address, never by content.
    LibraryState& s = State();
    for (int p = 0; p < kMaxPorts; ++p)
        for (int b = 0; b < kSysExBuffers; ++b)
            if (&s.ports[size_t(p)].sysex[size_t(b)].header == header)
                return SysExBufferId(p, b);
    if (longSend.active && &longSend.header == header)
        return LongSendId(longSend.sequence);
    return 0;
}

// Frees a buffer that came back when no window will see PKN_BUFFERDONE.
void FreeReturnedBuffer(intptr_t id) {
    LibraryState& s = State();
    // Ids from kLongSendIdBase up belong to X42, lower ones to port buffers. The caller holds
    // State().sysex and passes an id from IdOfHeader, so the index needs no range check here.
    if (id >= kLongSendIdBase) {
        if (longSend.active && LongSendId(longSend.sequence) == id)
            longSend.header.user = 0;
        return;
    }
    intptr_t index = id - kSysExIdBase;
    s.ports[size_t(index >> 8)].sysex[size_t(index & 0xFF)].header.user = 0;
}
} // namespace

intptr_t SysExBufferId(int port, int slot) {
    // The port sits above the low byte and the slot in it: port 2, slot 3 gives 0x10203. X31 and
    // FreeReturnedBuffer take the id apart the same way.
    return kSysExIdBase + (intptr_t(port) << 8) + slot;
}

bool FlushQueue() {
    LibraryState& s = State();
    return s.queue.Flush(&SendShortNotingLoss, s.lastOutputResult);
}

namespace {
// One flag per thread: while the engine runs on its own thread, messages queued by other threads
// still wake it.
thread_local bool insideEngine = false;
} // namespace

void SetInsideEngine(bool inside) {
    insideEngine = inside;
}

void WakeEngine() {
    if (insideEngine)
        return; // it flushes and looks again before it sleeps
    if (TimerId id = State().timerId.load(); id != 0)
        timeSetEventDue(id, 0);
}

bool QueueShortMessage(HMIDIOUT device, uint32_t message, bool* dropped, uint64_t dueMicros) {
    LibraryState& s = State();
    bool stored = s.queue.Enqueue(device, message, dueMicros);
    if (dropped != nullptr)
        *dropped = !stored;
    // A full queue does not end the call: the flush or wake below still runs and makes room for
    // the next message.
    if (!stored)
        SetError(PKE_QUEUE_FULL);
    if (s.timerId.load() != 0) {
        WakeEngine(); // the engine's timer flushes
        return true;
    }
    if (!FlushQueue())
        return false;
    // The device was not ready, so X93 tries again in about a millisecond, and keeps doing so
    // while messages remain.
    ArmFlushTimer();
    return true;
}

bool DrainQueue(uint32_t timeoutMs) {
    LibraryState& s = State();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Flush may find the end just before another thread enqueues, so Empty is asked as well. The
    // deadline is tested after a flush, which means a timeout of 0 still makes one attempt.
    while (FlushQueue() || !s.queue.Empty()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            SetError(PKE_MME);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void UpdateHeldNotes(HeldNotes& held, uint32_t message) {
    uint8_t status = uint8_t(message);
    uint8_t key = uint8_t(message >> 8);
    uint8_t velocity = uint8_t(message >> 16);
    // A note-on with velocity 0 is a note-off in MIDI, so it falls through to the removal below.
    if ((status & 0xF0) == 0x90 && velocity > 0) {
        for (uint16_t& slot : held)
            if (slot == 0) {
                // Status in the low byte, key in the high one: key 60 on channel index 3 is stored
                // as 0x3C93. A status byte of 0x90 or more keeps an entry from being 0, the mark
                // of a free slot. A key struck twice takes two slots.
                slot = uint16_t(status | key << 8);
                return;
            }
        return; // all 64 taken: played but not remembered
    }
    if ((status & 0xF0) == 0x90 || (status & 0xF0) == 0x80) {
        // Both kinds of note-off are turned into the stored note-on form, so 0x83 with key 60 also
        // looks for 0x3C93. One matching entry is cleared, leaving a second strike of the same key
        // held.
        uint16_t note = uint16_t((0x90 | (status & 0x0F)) | key << 8);
        for (uint16_t& slot : held)
            if (slot == note) {
                slot = 0;
                return;
            }
    }
}

void SendNotesOff(HMIDIOUT device, HeldNotes& held) {
    for (uint16_t& slot : held) {
        if (slot == 0)
            continue;
        // The stored 16 bits are already a whole message, since the velocity byte above them is 0.
        QueueShortMessage(device, slot); // the note-on with velocity 0
        slot = 0;
    }
}

void AllocateSysExBuffers(int port) {
    LibraryState& s = State();
    OutputPort& row = s.ports[size_t(port)];
    if (row.device == nullptr)
        return;
    int16_t size = s.load.sysexBufferSize;
    for (SysExBuffer& buffer : row.sysex) {
        // Buffers that already exist are kept, so a repeated call fills just the empty slots. The
        // first failure ends the loop and leaves the port with the buffers it has so far.
        if (buffer.block != 0)
            continue;
        MemHandle block = GlobalAlloc(GMEM_SHARE | GMEM_MOVEABLE, size_t(size));
        if (block == 0)
            return;
        auto* data = static_cast<uint8_t*>(GlobalLock(block));
        MidiHeader header;
        header.data = data;
        header.bufferLength = uint32_t(size);
        if (data == nullptr || midiOutPrepareHeader(row.device, &header, sizeof header) != 0) {
            GlobalFree(block);
            return;
        }
        // The slot is filled in one step under the lock, after the header is prepared, so
        // SendPendingSysEx cannot choose a half-built buffer.
        std::lock_guard<std::mutex> hold(s.sysex);
        buffer.block = block;
        buffer.header = header;
        buffer.header.user = 0;
    }
}

void ReleaseSysExBuffers(int port) {
    LibraryState& s = State();
    OutputPort& row = s.ports[size_t(port)];
    bool busy = false;
    {
        std::lock_guard<std::mutex> hold(s.sysex);
        for (SysExBuffer& buffer : row.sysex)
            busy = busy || (buffer.block != 0 && buffer.header.user != 0);
    }
    // Called without State().sysex, because X92 needs that lock to handle the completions a reset
    // brings.
    if (busy && row.device != nullptr)
        midiOutReset(row.device); // brings queued long messages back
    for (SysExBuffer& buffer : row.sysex) {
        if (buffer.block == 0)
            continue;
        MemHandle block;
        {
            std::lock_guard<std::mutex> hold(s.sysex);
            // Clearing `block` first takes the buffer out of use: SendPendingSysEx passes over it
            // and X31 ignores its id while it is unprepared and freed.
            buffer.header.user = 0;
            block = buffer.block;
            buffer.block = 0;
        }
        if (row.device != nullptr)
            midiOutUnprepareHeader(row.device, &buffer.header, sizeof buffer.header);
        GlobalUnlock(block);
        GlobalFree(block);
    }
}

unsigned FreeSysExBuffers(int port) {
    LibraryState& s = State();
    std::lock_guard<std::mutex> hold(s.sysex);
    unsigned free = 0;
    for (const SysExBuffer& buffer : s.ports[size_t(port)].sysex)
        free += buffer.block != 0 && buffer.header.user == 0;
    return free;
}

bool SendPendingSysEx(EngineState& e) {
    LibraryState& s = State();
    if (e.pendingSysExLength == 0)
        return false;
    OutputPort& port = s.ports[e.pendingSysExPort];
    // The length must stay below the buffer size to leave room for a leading 0xF0: a 512-byte
    // buffer takes at most 511 bytes plus that one. A negative size counts as 0 and refuses
    // everything. A message that is too long is discarded, or it would block the ones after it.
    if (e.pendingSysExLength >= uint32_t(s.load.sysexBufferSize > 0 ? s.load.sysexBufferSize : 0)) {
        SetError(PKE_SYSEX_LONG);
        e.pendingSysExLength = 0;
        return false;
    }
    SysExBuffer* chosen = nullptr;
    {
        std::lock_guard<std::mutex> hold(s.sysex);
        for (SysExBuffer& buffer : port.sysex)
            if (buffer.block != 0 && buffer.header.user == 0) {
                chosen = &buffer;
                // Claimed before sending, since the completion may arrive before midiOutLongMsg
                // returns. The device is stored as the mark because X31 reads it back to prepare
                // the header again.
                buffer.header.user = reinterpret_cast<uintptr_t>(port.device);
                break;
            }
    }
    if (chosen == nullptr)
        return true; // every buffer busy: later events wait for one
    uint8_t* out = chosen->header.data;
    uint32_t length = e.pendingSysExLength;
    // The pending data of this type lacks its status byte, so it is put in front; other types go
    // out exactly as stored.
    if (e.pendingSysExType == 0xF0) {
        *out++ = 0xF0;
        std::memcpy(out, e.pendingSysExData, length);
        length += 1;
    } else {
        std::memcpy(out, e.pendingSysExData, length);
    }
    chosen->header.bufferLength = length;
    MMRESULT result = midiOutLongMsg(port.device, &chosen->header, sizeof chosen->header);
    s.lastOutputResult.store(result);
    if (result == MMSYSERR_NOERROR) {
        e.pendingSysExLength = 0;
        return false;
    }
    {
        // No completion will come for a refused buffer: free it here, or it would stay busy.
        std::lock_guard<std::mutex> hold(s.sysex);
        chosen->header.user = 0;
    }
    // The pending length is left alone here, so the next call sends the same message again. Any
    // other refusal drops it.
    if (result == MIDIERR_NOTREADY)
        return true;
    e.pendingSysExLength = 0;
    return false;
}

bool PumpBufferDoneFor(WindowId window, bool (*done)(void*), void* context, uint32_t timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done(context)) {
        Message message;
        // The filter leaves the window's other messages in its queue. Dispatching may run a
        // handler that calls X31, which can make `done` true, so it is asked again at once; the
        // deadline counts only when no message was taken.
        if (window != 0 &&
            PeekMessage(&message, window, PKN_BUFFERDONE, PKN_BUFFERDONE, PM_REMOVE)) {
            DispatchMessage(message);
            continue;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace pulsark

using namespace pulsark;
using namespace platform;

extern "C" int X28(uint16_t status, uint16_t data1, uint16_t data2) {
    LibraryState& s = State();
    std::lock_guard<std::recursive_mutex> api(s.api);
    if (!CheckOwner() || !CheckNotUart())
        return 0;
    // Only channel messages pass: status 0x80 to 0xEF with 7-bit data.
    if (status < 0x80 || status > 0xEF || data1 > 127 || data2 > 127) {
        SetError(PKE_INVALID);
        return 0;
    }
    // Status goes in the low byte: 0x90, 60, 64 becomes 0x00403C90.
    uint32_t message = uint32_t(status) | uint32_t(data1) << 8 | uint32_t(data2) << 16;
    bool dropped = false;
    QueueShortMessage(s.sendPort.load(), message, &dropped);
    if (!dropped)
        RecordSentMessage(message);
    if (dropped)
        return 0; // error 17 is set: the message did not go out
    if (s.lastOutputResult.load() != MMSYSERR_NOERROR) {
        SetError(PKE_MME);
        return 0;
    }
    return 1;
}

extern "C" int X31(uint16_t kind, intptr_t value) {
    // An unknown kind is answered with its distance above PKB_TRACK, so the first one past it
    // returns 1.
    if (kind > PKB_TRACK)
        return int(kind) - PKB_TRACK;
    if (kind == PKB_TRACK) {
        ReleaseSwitchedBlock(value);
        return 0;
    }
    LibraryState& s = State();
    std::lock_guard<std::recursive_mutex> api(s.api);
    if (kind == PKB_INPUT) {
        ReturnInputBuffer(value);
        return 0;
    }
    if (kind == PKB_RECORD) {
        ReleaseRecordSwitch(value);
        return 0;
    }
    if (value >= kLongSendIdBase && value < kLongSendIdBase + 0x10000) {
        std::lock_guard<std::mutex> hold(s.sysex);
        if (longSend.active && LongSendId(longSend.sequence) == value)
            longSend.header.user = 0;
        return 0;
    }
    intptr_t index = value - kSysExIdBase;
    // The low byte could name slots up to 255, so it is checked apart from the port. 0x10203 gives
    // index 0x203, which is port 2, slot 3.
    if (index < 0 || index >= (intptr_t(kMaxPorts) << 8) || (index & 0xFF) >= kSysExBuffers)
        return 0; // not a buffer this library handed out
    SysExBuffer& buffer = s.ports[size_t(index >> 8)].sysex[size_t(index & 0xFF)];
    HMIDIOUT device;
    {
        std::lock_guard<std::mutex> hold(s.sysex);
        // A buffer returned twice, or already released, is left as it is.
        if (buffer.block == 0 || buffer.header.user == 0)
            return 0;
        device = reinterpret_cast<HMIDIOUT>(buffer.header.user);
    }
    // The header is prepared again outside the lock. `user` stays non-zero until the end, which
    // keeps SendPendingSysEx from taking the buffer meanwhile.
    midiOutUnprepareHeader(device, &buffer.header, sizeof buffer.header);
    buffer.header.flags = 0;
    midiOutPrepareHeader(device, &buffer.header, sizeof buffer.header);
    std::lock_guard<std::mutex> hold(s.sysex);
    buffer.header.user = 0;
    return 0;
}

extern "C" void X92(void*, unsigned message, uintptr_t, uintptr_t p1, uintptr_t) {
    if (message != MOM_DONE)
        return;
    LibraryState& s = State();
    intptr_t id;
    {
        std::lock_guard<std::mutex> hold(s.sysex);
        id = IdOfHeader(reinterpret_cast<const MidiHeader*>(p1));
    }
    if (id == 0)
        return;
    WindowId window = s.notifyWindow.load();
    // Once posted, the buffer stays busy until the program passes the id to X31. With no window,
    // or when posting fails, it is freed below.
    if (window != 0 && PostMessage(window, PKN_BUFFERDONE, PKB_OUTPUT, id))
        return;
    std::lock_guard<std::mutex> hold(s.sysex);
    FreeReturnedBuffer(id);
}

extern "C" void X93(uint32_t timerId, unsigned, uintptr_t, uintptr_t, uintptr_t) {
    LibraryState& s = State();
    WindowId window = 0;
    {
        std::lock_guard<std::mutex> hold(timerTableLock);
        // Two kinds of timer end here: those of X35, found in the table, notify their window, and
        // the rest flush the queue.
        auto it = windowTimers.find(timerId);
        if (it != windowTimers.end()) {
            window = it->second;
            windowTimers.erase(it);
        }
    }
    timeKillEvent(timerId);
    if (window != 0) {
        PostMessage(window, PKN_TIMER, timerId, 0);
        return;
    }
    // Cleared before the flush, because ArmFlushTimer does nothing while the flag is set and
    // leftover messages would get no new timer.
    s.flushPending.store(false);
    if (s.timerId.load() != 0) {
        WakeEngine(); // the engine's timer flushes
        return;
    }
    if (FlushQueue())
        ArmFlushTimer();
}

extern "C" int X35(PkWindow window, uint16_t delayMs, uint16_t) {
    LibraryState& s = State();
    std::lock_guard<std::recursive_mutex> api(s.api);
    if (window == 0 || !IsWindow(window)) {
        SetError(PKE_INVALID);
        return 0;
    }
    std::lock_guard<std::mutex> hold(timerTableLock); // before X93 can look the timer up
    // A delay of 0 is raised to 1 ms. The entry is added under the same lock, so a timer that
    // fires at once waits in X93 until its window is known.
    TimerId id =
        timeSetEvent(delayMs == 0 ? 1 : delayMs, s.load.minPeriod, &X93, window, TIME_ONESHOT);
    if (id == 0) {
        SetError(PKE_TIMERS);
        return 0;
    }
    windowTimers[id] = window;
    return 1;
}

extern "C" int X42(const void* bytes, uint32_t length) {
    LibraryState& s = State();
    std::lock_guard<std::recursive_mutex> api(s.api);
    if (!CheckOwner())
        return 0;
    WindowId window = s.notifyWindow.load();
    if (window == 0 || !IsWindow(window)) {
        SetError(PKE_NOT_RUNNING); // the buffer's return could never be seen
        return 0;
    }
    HMIDIOUT device = s.sysexPort.load();
    {
        std::lock_guard<std::mutex> hold(s.sysex);
        // State().api is recursive, so a handler dispatched by the wait below can enter X42 again
        // on this thread; this test turns it away before it overwrites the header in use.
        if (longSend.active) {
            SetError(
                PKE_RUNNING); // a transfer is already on its way (called from a message handler)
            return 0;
        }
    }
    MemHandle block = GlobalAlloc(GMEM_SHARE | GMEM_MOVEABLE, length);
    auto* data = block != 0 ? static_cast<uint8_t*>(GlobalLock(block)) : nullptr;
    if (data == nullptr || (length > 0 && bytes == nullptr)) {
        if (block != 0)
            GlobalFree(block);
        SetError(PKE_MEMORY);
        return 0;
    }
    if (length > 0)
        std::memcpy(data, bytes, length);
    {
        std::lock_guard<std::mutex> hold(s.sysex);
        longSend.header = MidiHeader{};
        longSend.header.data = data;
        longSend.header.bufferLength = length;
        // Marked busy before the device sees the header, so an early completion is not overwritten
        // afterwards.
        longSend.header.user = kLongSendBusy;
        longSend.sequence += 1;
        longSend.active = true;
    }
    // Every exit after this point goes through here: the header is unprepared and the transfer
    // made inactive before its memory is freed, and a late id then matches nothing.
    auto finish = [&](uint16_t error) {
        midiOutUnprepareHeader(device, &longSend.header, sizeof longSend.header);
        {
            std::lock_guard<std::mutex> hold(s.sysex);
            longSend.active = false;
        }
        GlobalUnlock(block);
        GlobalFree(block);
        if (error != 0)
            SetError(error);
        return error == 0 ? 1 : 0;
    };
    if (midiOutPrepareHeader(device, &longSend.header, sizeof longSend.header) != 0)
        return finish(13);
    MMRESULT result = midiOutLongMsg(device, &longSend.header, sizeof longSend.header);
    s.lastOutputResult.store(result);
    if (result != MMSYSERR_NOERROR)
        return finish(20); // refused: no completion will come
    // X31 or FreeReturnedBuffer clears the mark, depending on whether the window received the
    // completion.
    auto sent = [&s] {
        std::lock_guard<std::mutex> hold(s.sysex);
        return longSend.header.user != kLongSendBusy;
    };
    // About the wire's pace (3125 bytes a second), with room to spare.
    uint32_t timeoutMs = 2000 + length / 2;
    // For 3125 bytes the wire needs about 1000 ms and the limit is 2000 + 1562 = 3562 ms.
    if (!PumpBufferDone(window, sent, timeoutMs)) {
        midiOutReset(device); // takes the block back from the device before it is freed
        PumpBufferDone(window, sent, 200);
        return finish(20);
    }
    return finish(0);
}

extern "C" int X18(const void* bytes, uint16_t length) {
    // The 16-bit length limits this entry to 65535 bytes; the wait, the result and the errors are
    // those of X42.
    return X42(bytes, length);
}
