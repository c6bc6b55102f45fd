// midiOut* calls over the device table.
#include "platform/mmsystem.h"
#include "platform/mmsystem/completion_thread.h"
#include "platform/mmsystem/device_common.h"
#include "platform/mmsystem/device_table.h"
#include "platform/mmsystem/stream_parser.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace platform {

// One open output. The handle given to the program is this object's address, while shared pointers
// keep it alive for sends and completions still running after a close. `mutex` guards `longBusy`
// and the state of queued headers; `runningStatus` is atomic because short messages use it without
// that lock.
struct MidiOutDevice {
    MidiCallback callback = nullptr;
    uintptr_t instance = 0;
    std::string key;
    std::unique_ptr<mm::OutputSink> sink;
    std::atomic<uint8_t> runningStatus{0};
    std::mutex mutex;
    std::condition_variable idle;
    bool longBusy = false; // a long message has not had its MOM_DONE yet

    // Call this without holding `mutex`: the callback may call midiOut functions on the same
    // handle, and they take that lock themselves.
    void Notify(unsigned message, uintptr_t p1) {
        if (callback)
            callback(this, message, instance, p1, 0);
    }
};

namespace {

mm::HandleTable<MidiOutDevice> handles;

std::shared_ptr<MidiOutDevice> Find(HMIDIOUT handle) {
    return handles.Find(handle);
}

// Run through RunLater when the sink's delay is over; the shared pointer keeps the device alive
// until then. The header is marked done before the callback and not touched after it, because the
// program may free or reuse it from then on.
void FinishLong(const std::shared_ptr<MidiOutDevice>& device, MidiHeader* header) {
    {
        std::lock_guard lock(device->mutex);
        header->offset = header->bufferLength;
        header->flags = (header->flags & ~MHDR_INQUEUE) | MHDR_DONE;
    }
    // Busy until the callback has run, so a close cannot overtake it.
    device->Notify(MOM_DONE, reinterpret_cast<uintptr_t>(header));
    {
        std::lock_guard lock(device->mutex);
        device->longBusy = false;
    }
    device->idle.notify_all();
}

} // namespace

unsigned midiOutGetNumDevs() {
    return static_cast<unsigned>(mm::CurrentTable()->outputs.size());
}

MMRESULT midiOutGetDevCaps(unsigned deviceId, MidiOutCaps* caps) {
    if (!caps)
        return MMSYSERR_INVALPARAM;
    auto table = mm::CurrentTable();
    // MIDI_MAPPER is not an index into `outputs`, so it is caught before the range check, which
    // would reject it.
    if (deviceId == MIDI_MAPPER) {
        *caps = table->mapper.caps;
        return MMSYSERR_NOERROR;
    }
    if (deviceId >= table->outputs.size())
        return MMSYSERR_BADDEVICEID;
    *caps = table->outputs[deviceId].caps;
    return MMSYSERR_NOERROR;
}

MMRESULT midiOutOpen(HMIDIOUT* out, unsigned deviceId, MidiCallback callback, uintptr_t instance,
                     unsigned flags) {
    if (MMRESULT bad = mm::CheckOpenArgs(out, callback, flags))
        return bad;
    *out = nullptr;
    // `entry` points into this table, so the local stays in scope until the open function has run.
    auto table = mm::CurrentTable();
    const mm::OutputEntry* entry = nullptr;
    if (deviceId == MIDI_MAPPER)
        entry = &table->mapper;
    else if (deviceId < table->outputs.size())
        entry = &table->outputs[deviceId];
    else
        return MMSYSERR_BADDEVICEID;

    // The key is claimed before the port is touched, so two opens of one device cannot both get
    // through; a failed open gives the claim back.
    if (!mm::ClaimDevice(entry->key))
        return MMSYSERR_ALLOCATED;
    MMRESULT error = MMSYSERR_NOERROR;
    auto sink = entry->open(&error);
    if (!sink) {
        mm::ReleaseDevice(entry->key);
        // An open function that fails without giving a reason still yields an error code.
        return error != MMSYSERR_NOERROR ? error : MMSYSERR_ERROR;
    }
    auto device = std::make_shared<MidiOutDevice>();
    device->callback = flags == CALLBACK_FUNCTION ? callback : nullptr;
    device->instance = instance;
    device->key = entry->key;
    device->sink = std::move(sink);
    // The handle is registered and stored in `*out` before MOM_OPEN, so the callback can already
    // use it.
    handles.Add(device);
    *out = device.get();
    device->Notify(MOM_OPEN, 0);
    return MMSYSERR_NOERROR;
}

MMRESULT midiOutClose(HMIDIOUT handle) {
    auto device = Find(handle);
    if (!device)
        return MMSYSERR_INVALHANDLE;
    {
        std::lock_guard lock(device->mutex);
        // The handle stays open after this refusal, so the program can wait for MOM_DONE or reset,
        // then close again.
        if (device->longBusy)
            return MIDIERR_STILLPLAYING;
    }
    // From here on lookups of the handle fail, also inside the MOM_CLOSE callback; the local
    // shared pointer keeps the device alive for the calls below.
    handles.Remove(handle);
    device->Notify(MOM_CLOSE, 0);
    // The sink goes with the last reference: a send on another thread may still be using it.
    mm::ReleaseDevice(device->key);
    return MMSYSERR_NOERROR;
}

MMRESULT midiOutReset(HMIDIOUT handle) {
    auto device = Find(handle);
    if (!device)
        return MMSYSERR_INVALHANDLE;
    MMRESULT result = MMSYSERR_NOERROR;
    // Channel 3, for example, gets B3 40 00 and B3 7B 00. The sustain pedal is released as well
    // because a held pedal can keep notes sounding after All Notes Off. An error does not stop the
    // loop, so the other channels still get their messages.
    for (uint8_t channel = 0; channel < 16; ++channel) {
        const uint8_t sustainOff[3] = {uint8_t(0xB0 | channel), 64, 0};
        const uint8_t allNotesOff[3] = {uint8_t(0xB0 | channel), 123, 0};
        MMRESULT a = device->sink->Send(sustainOff, 3);
        MMRESULT b = device->sink->Send(allNotesOff, 3);
        if (result == MMSYSERR_NOERROR)
            result = a != MMSYSERR_NOERROR ? a : b;
    }
    device->runningStatus = 0;
    // Long messages under way are done once their MOM_DONE has been delivered; a reset from
    // inside that very callback cannot wait for it.
    if (!mm::OnCompletionThread()) {
        std::unique_lock lock(device->mutex);
        // The wait gives up the mutex, which FinishLong needs in order to clear `longBusy`. An
        // idle device passes at once.
        device->idle.wait(lock, [&] { return !device->longBusy; });
    }
    return result == MIDIERR_NODEVICE ? MIDIERR_NODEVICE : MMSYSERR_NOERROR;
}

MMRESULT midiOutShortMsg(HMIDIOUT handle, uint32_t message) {
    return midiOutShortMsgAt(handle, message, 0);
}

MMRESULT midiOutShortMsgAt(HMIDIOUT handle, uint32_t message, uint64_t dueMicros) {
    auto device = Find(handle);
    if (!device)
        return MMSYSERR_INVALHANDLE;
    uint8_t bytes[3] = {uint8_t(message), uint8_t(message >> 8), uint8_t(message >> 16)};
    const uint8_t* start = bytes;
    unsigned length = mm::MessageLength(bytes[0]);
    // After a 0x90 message, 0x403C arrives as 3C 40 00 and is shifted to 90 3C 40. The length
    // comes from the remembered status, so after 0xC0 only two bytes are sent.
    if (bytes[0] < 0x80) { // running status: the data bytes follow the last status sent
        uint8_t status = device->runningStatus;
        if (status == 0)
            return MMSYSERR_INVALPARAM;
        bytes[2] = bytes[1];
        bytes[1] = bytes[0];
        bytes[0] = status;
        length = mm::MessageLength(status);
    }
    if (length == 0) // 0xF0 and 0xF7 belong in long messages
        return MMSYSERR_INVALPARAM;
    MMRESULT result = device->sink->SendAt(start, length, dueMicros);
    // A refused message leaves the running status alone. Channel statuses are remembered, 0xF1 to
    // 0xF6 cancel them, and real-time bytes from 0xF8 change nothing.
    if (result == MMSYSERR_NOERROR) {
        if (bytes[0] < 0xF0)
            device->runningStatus = bytes[0];
        else if (bytes[0] < 0xF8)
            device->runningStatus = 0;
    }
    return result;
}

MMRESULT midiOutPrepareHeader(HMIDIOUT handle, MidiHeader* header, unsigned size) {
    auto device = Find(handle);
    // The device mutex is passed along because FinishLong and midiOutLongMsg change the header's
    // flags under it.
    return device ? mm::PrepareHeader(header, size, device->mutex) : MMSYSERR_INVALHANDLE;
}

MMRESULT midiOutUnprepareHeader(HMIDIOUT handle, MidiHeader* header, unsigned size) {
    auto device = Find(handle);
    return device ? mm::UnprepareHeader(header, size, device->mutex) : MMSYSERR_INVALHANDLE;
}

MMRESULT midiOutLongMsg(HMIDIOUT handle, MidiHeader* header, unsigned size) {
    auto device = Find(handle);
    if (!device)
        return MMSYSERR_INVALHANDLE;
    if (!mm::HeaderArgsOk(header, size) || header->bufferLength == 0 ||
        header->bufferLength > device->sink->MaxMessageBytes())
        return MMSYSERR_INVALPARAM;
    {
        // The lock spans the checks and the send, so two threads cannot both find the device free.
        // If the send fails, the header keeps its flags and no MOM_DONE follows.
        std::lock_guard lock(device->mutex);
        if (!(header->flags & MHDR_PREPARED))
            return MIDIERR_UNPREPARED;
        if (header->flags & MHDR_INQUEUE)
            return MIDIERR_STILLPLAYING;
        if (device->longBusy)
            return MIDIERR_NOTREADY;
        MMRESULT result = device->sink->Send(header->data, header->bufferLength);
        if (result != MMSYSERR_NOERROR)
            return result;
        device->longBusy = true;
        header->offset = 0;
        header->flags = (header->flags & ~MHDR_DONE) | MHDR_INQUEUE;
    }
    device->runningStatus = 0;
    // Only the header's address is captured, so the program must keep the header valid until
    // MOM_DONE. Scheduling comes after the flags are set, so FinishLong cannot run before them.
    mm::RunLater(device->sink->LongDoneDelayMicros(header->bufferLength),
                 [device, header] { FinishLong(device, header); });
    return MMSYSERR_NOERROR;
}

MMRESULT midiOutCachePatches(HMIDIOUT handle, unsigned bank, uint16_t* patches, unsigned flags) {
    auto device = Find(handle);
    if (!device)
        return MMSYSERR_INVALHANDLE;
    if (!patches)
        return MMSYSERR_INVALPARAM;
    // The range test relies on the cache flags being consecutive numbers, with MIDI_CACHE_ALL the
    // lowest and MIDI_UNCACHE the highest.
    if (flags < MIDI_CACHE_ALL || flags > MIDI_UNCACHE)
        return MMSYSERR_INVALFLAG;
    return device->sink->CachePatches(false, bank, patches, flags);
}

MMRESULT midiOutCacheDrumPatches(HMIDIOUT handle, unsigned patch, uint16_t* keys, unsigned flags) {
    auto device = Find(handle);
    if (!device)
        return MMSYSERR_INVALHANDLE;
    if (!keys)
        return MMSYSERR_INVALPARAM;
    if (flags < MIDI_CACHE_ALL || flags > MIDI_UNCACHE)
        return MMSYSERR_INVALFLAG;
    // True selects drum keys: `patch` names the kit and `keys` has one word per key, where
    // midiOutCachePatches has one per program.
    return device->sink->CachePatches(true, patch, keys, flags);
}

} // namespace platform
