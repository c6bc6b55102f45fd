// midiIn* calls over the device table. What a source pushes goes through a lock-free ring to
// the device's own thread, which splits it into messages and calls the device's callback.
#include "platform/mmsystem.h"
#include "platform/mmsystem/device_common.h"
#include "platform/mmsystem/device_table.h"
#include "platform/mmsystem/input_ring.h"
#include "platform/mmsystem/stream_parser.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace platform {

// An open input and the threads that meet in it. The source pushes records into `ring` and counts
// them in `pushed`; the worker pops them, runs the parser and makes the callbacks; start, stop,
// reset and close change the state through WithDeliveryLocked. Where both locks are held,
// deliverMutex is taken before bufferMutex. Callbacks run with bufferMutex free, since they may
// queue buffers again.
struct MidiInDevice : mm::StreamHandler {
    static constexpr int kBufferWaitMs = 200;

    MidiCallback callback = nullptr;
    uintptr_t instance = 0;
    std::string key;
    std::unique_ptr<mm::InputSource> source;

    // The size must be a power of two. A 3-byte message takes 15 bytes with its 12-byte header, so
    // 262,144 bytes hold 17,476 of them.
    mm::InputRing ring{1u << 18};
    std::mutex producerMutex;
    std::atomic<bool> started{false};
    std::atomic<uint64_t> startMicros{0};
    std::atomic<uint32_t> pushed{0};
    std::atomic<uint32_t> delivered{0};
    std::atomic<bool> quit{false};
    std::thread worker;
    std::atomic<std::thread::id> workerId{};

    std::mutex bufferMutex; // the queued buffers and their flags
    std::deque<MidiHeader*> buffers;
    std::condition_variable bufferAdded;
    std::atomic<bool> stopping{false}; // a stop, reset or close waits for delivery
    bool lostReported = false;         // this message's loss was reported
    bool takingSysEx = false; // buffers were added since the last reset (under bufferMutex)

    // Delivery state, under deliverMutex: held while a callback runs, so that stop, reset and
    // close never overlap one.
    std::mutex deliverMutex;
    mm::StreamParser parser;
    uint32_t nowMs = 0;
    MidiHeader* filling = nullptr;
    uint32_t fillingMs = 0;

    ~MidiInDevice() override {
        source.reset(); // before the ring it pushes into
        StopWorker();
    }

    void Notify(unsigned message, uintptr_t p1, uintptr_t p2) {
        if (callback)
            callback(this, message, instance, p1, p2);
    }

    bool OnWorker() const { return std::this_thread::get_id() == workerId.load(); }

    void StartWorker() {
        worker = std::thread([this] {
            workerId = std::this_thread::get_id();
            Run();
        });
    }

    void StopWorker() {
        if (!worker.joinable())
            return;
        // Set before `pushed` grows, so the worker woken by the new count sees it, and so does a
        // WaitInputDelivered whose target includes this extra count.
        quit = true;
        pushed.fetch_add(1);
        pushed.notify_all();
        if (OnWorker())
            worker.detach(); // closed from its own callback: it ends after that returns
        else
            worker.join();
    }

    void Run() {
        std::vector<uint8_t> bytes;
        bytes.reserve(4096);
        uint64_t micros = 0;
        for (;;) {
            // Read before the ring is drained: a record pushed after the last Pop makes `pushed`
            // differ from `seen`, and the wait returns at once instead of sleeping over it.
            uint32_t seen = pushed.load(std::memory_order_acquire);
            while (ring.Pop(&bytes, &micros)) {
                {
                    std::lock_guard lock(deliverMutex);
                    if (started.load())
                        Deliver(bytes, micros);
                }
                // Records dropped while stopped count too, or WaitInputDelivered would go on
                // waiting for them.
                delivered.fetch_add(1, std::memory_order_release);
                delivered.notify_all();
            }
            if (quit.load())
                return;
            pushed.wait(seen);
        }
    }

    void Deliver(const std::vector<uint8_t>& bytes, uint64_t micros) {
        // With the start at 1,000,000, a record at 1,002,499 is stamped 2 ms and one at 1,002,500
        // is stamped 3 ms. One from before the start gets 0, as the unsigned difference would
        // wrap.
        uint64_t start = startMicros.load();
        // To the nearest millisecond, so stamps are not early by half a millisecond on average.
        nowMs = micros > start ? static_cast<uint32_t>((micros - start + 500) / 1000) : 0;
        parser.Feed(bytes.data(), bytes.size(), *this);
    }

    void ShortMessage(uint32_t packed) override { Notify(MIM_DATA, packed, nowMs); }

    // Spreads a message over the queued buffers: 10 bytes into buffers of 4 fill two, each handed
    // back at once, and the last 2 bytes go back with SysExEnd. Bytes that find no buffer are
    // dropped.
    void SysExBytes(const uint8_t* bytes, size_t count) override {
        while (count > 0) {
            if (!filling) {
                // The wait releases bufferMutex, so other threads can queue buffers, but
                // deliverMutex stays held. A program that has queued none since the last reset is
                // not waited for and gets no MIM_ERROR.
                std::unique_lock lock(bufferMutex);
                // The program hands buffers back as it takes them in; give it a moment before
                // bytes are lost.
                bufferAdded.wait_for(lock, std::chrono::milliseconds(kBufferWaitMs), [this] {
                    return !buffers.empty() || stopping.load() || !takingSysEx;
                });
                if (buffers.empty()) {
                    bool wanted = takingSysEx;
                    // The callback may call midiInAddBuffer, which takes this lock.
                    lock.unlock();
                    if (wanted && !lostReported)
                        Notify(MIM_ERROR, 0xF0, nowMs); // lost: said once per message
                    lostReported = true;
                    return;
                }
                // The buffer stays at the front of the queue until ReturnFilling, so midiInClose
                // still counts it as in use.
                filling = buffers.front();
                fillingMs = nowMs;
            }
            size_t room = filling->bufferLength - filling->bytesRecorded;
            size_t n = std::min(room, count);
            std::copy(bytes, bytes + n, filling->data + filling->bytesRecorded);
            filling->bytesRecorded += static_cast<uint32_t>(n);
            bytes += n;
            count -= n;
            if (filling->bytesRecorded == filling->bufferLength)
                ReturnFilling(MIM_LONGDATA);
        }
    }

    void SysExEnd(bool complete) override {
        lostReported = false;
        if (filling)
            ReturnFilling(complete ? MIM_LONGDATA : MIM_LONGERROR);
    }

    // Hands the buffer being filled back to the caller.
    void ReturnFilling(unsigned message) {
        MidiHeader* header = filling;
        // Cleared before the callback, which may stop or reset the device and must not find this
        // buffer still being filled.
        filling = nullptr;
        {
            // The flags change before the callback runs, so the callback can queue the same buffer
            // again.
            std::lock_guard lock(bufferMutex);
            if (!buffers.empty() && buffers.front() == header)
                buffers.pop_front();
            header->flags = (header->flags & ~MHDR_INQUEUE) | MHDR_DONE;
        }
        Notify(message, reinterpret_cast<uintptr_t>(header), fillingMs);
    }

    // Under deliverMutex: stop, handing back a partly filled buffer.
    void StopLocked() {
        started = false;
        if (filling && filling->bytesRecorded > 0)
            ReturnFilling(MIM_LONGDATA);
        // A buffer with nothing in it stays queued, for the next start or for midiInReset to
        // return.
        filling = nullptr;
        // Forgets a message cut in half, so it cannot run on into bytes that arrive after the next
        // start.
        parser = mm::StreamParser{};
    }

    // Runs `f` with no other delivery in progress, or inside the current one when called from its
    // callback. `stopping` is set under bufferMutex so that SysExBytes cannot miss it between
    // testing its condition and falling asleep; otherwise this call could wait out the whole
    // kBufferWaitMs.
    template <typename F> void WithDeliveryLocked(F f) {
        if (OnWorker()) {
            f(); // from inside a callback: the lock is ours already
            return;
        }
        {
            std::lock_guard lock(bufferMutex);
            stopping = true; // a delivery waiting for a buffer gives up
        }
        bufferAdded.notify_all();
        std::lock_guard lock(deliverMutex);
        stopping = false;
        f();
    }
};

namespace {

mm::HandleTable<MidiInDevice> handles;

std::shared_ptr<MidiInDevice> Find(HMIDIIN handle) {
    return handles.Find(handle);
}

} // namespace

namespace mm {

bool PushInput(MidiInDevice* device, const uint8_t* bytes, size_t count, uint64_t micros) {
    // An early filter only: Run tests `started` again under deliverMutex.
    if (!device->started.load(std::memory_order_relaxed))
        return false;
    if (!device->ring.Push(bytes, count, micros))
        return false;
    // Counted once the record is in the ring, so a worker that sees the count finds the record.
    // The worker may pop it even earlier, which lets `delivered` run ahead of `pushed` for a
    // moment.
    device->pushed.fetch_add(1, std::memory_order_release);
    device->pushed.notify_one();
    return true;
}

bool PushInputShared(MidiInDevice* device, const uint8_t* bytes, size_t count, uint64_t micros) {
    std::lock_guard lock(device->producerMutex);
    return PushInput(device, bytes, count, micros);
}

void WaitInputDelivered(MidiInDevice* device) {
    if (device->OnWorker())
        return;
    uint32_t target = device->pushed.load(std::memory_order_acquire);
    // `pushed` also counts the wake-up at close; a closing device delivers nothing more.
    for (;;) {
        if (device->quit.load())
            return;
        uint32_t done = device->delivered.load(std::memory_order_acquire);
        // The signed difference survives the counters' wrap: target 2 and done 0xFFFFFFFF give -3,
        // so the wait goes on.
        if (static_cast<int32_t>(done - target) >= 0)
            return;
        device->delivered.wait(done);
    }
}

} // namespace mm

unsigned midiInGetNumDevs() {
    return static_cast<unsigned>(mm::CurrentTable()->inputs.size());
}

MMRESULT midiInGetDevCaps(unsigned deviceId, MidiInCaps* caps) {
    if (!caps)
        return MMSYSERR_INVALPARAM;
    auto table = mm::CurrentTable();
    if (deviceId >= table->inputs.size())
        return MMSYSERR_BADDEVICEID;
    *caps = table->inputs[deviceId].caps;
    return MMSYSERR_NOERROR;
}

MMRESULT midiInOpen(HMIDIIN* in, unsigned deviceId, MidiCallback callback, uintptr_t instance,
                    unsigned flags) {
    if (MMRESULT bad = mm::CheckOpenArgs(in, callback, flags))
        return bad;
    *in = nullptr;
    auto table = mm::CurrentTable();
    if (deviceId >= table->inputs.size())
        return MMSYSERR_BADDEVICEID;
    const mm::InputEntry& entry = table->inputs[deviceId];
    if (!mm::ClaimDevice(entry.key))
        return MMSYSERR_ALLOCATED;

    auto device = std::make_shared<MidiInDevice>();
    device->callback = flags == CALLBACK_FUNCTION ? callback : nullptr;
    device->instance = instance;
    device->key = entry.key;
    device->StartWorker();
    MMRESULT error = MMSYSERR_NOERROR;
    device->source = entry.open(device.get(), &error);
    if (!device->source) {
        device->StopWorker();
        mm::ReleaseDevice(entry.key);
        return error != MMSYSERR_NOERROR ? error : MMSYSERR_ERROR;
    }
    handles.Add(device);
    *in = device.get();
    // The handle is already registered and stored in `in`, so the callback can use it.
    device->Notify(MIM_OPEN, 0, 0);
    return MMSYSERR_NOERROR;
}

MMRESULT midiInClose(HMIDIIN handle) {
    auto device = Find(handle);
    if (!device)
        return MMSYSERR_INVALHANDLE;
    {
        // A queued buffer blocks the close, a partly filled one included; midiInReset hands them
        // back.
        std::lock_guard lock(device->bufferMutex);
        if (!device->buffers.empty())
            return MIDIERR_STILLPLAYING;
    }
    // Later calls with this handle now fail, while `device` keeps the object alive to the end of
    // this function. The key is released last, so the port stays claimed until the close is done.
    handles.Remove(handle);
    device->WithDeliveryLocked([&] { device->StopLocked(); });
    device->source.reset(); // nothing is pushed after this
    device->StopWorker();
    device->Notify(MIM_CLOSE, 0, 0);
    mm::ReleaseDevice(device->key);
    return MMSYSERR_NOERROR;
}

MMRESULT midiInStart(HMIDIIN handle) {
    auto device = Find(handle);
    if (!device)
        return MMSYSERR_INVALHANDLE;
    device->WithDeliveryLocked([&] {
        if (device->started)
            return;
        // `started` goes last: records are accepted from then on, and their stamps need the new
        // start time. Starting twice keeps the first start's time base.
        device->source->Restart();
        device->startMicros = device->source->NowMicros();
        device->started = true;
    });
    return MMSYSERR_NOERROR;
}

MMRESULT midiInStop(HMIDIIN handle) {
    auto device = Find(handle);
    if (!device)
        return MMSYSERR_INVALHANDLE;
    device->WithDeliveryLocked([&] { device->StopLocked(); });
    return MMSYSERR_NOERROR;
}

MMRESULT midiInReset(HMIDIIN handle) {
    auto device = Find(handle);
    if (!device)
        return MMSYSERR_INVALHANDLE;
    device->WithDeliveryLocked([&] {
        // Returns a partly filled buffer with its bytes; the others come back below with
        // bytesRecorded still 0.
        device->StopLocked();
        // The buffers queued now come back; one a callback adds meanwhile stays for later.
        std::deque<MidiHeader*> returned;
        {
            std::lock_guard lock(device->bufferMutex);
            device->takingSysEx = false;
            returned.swap(device->buffers);
            for (MidiHeader* header : returned)
                header->flags = (header->flags & ~MHDR_INQUEUE) | MHDR_DONE;
        }
        for (MidiHeader* header : returned)
            device->Notify(MIM_LONGDATA, reinterpret_cast<uintptr_t>(header), 0);
    });
    return MMSYSERR_NOERROR;
}

MMRESULT midiInPrepareHeader(HMIDIIN handle, MidiHeader* header, unsigned size) {
    auto device = Find(handle);
    return device ? mm::PrepareHeader(header, size, device->bufferMutex) : MMSYSERR_INVALHANDLE;
}

MMRESULT midiInUnprepareHeader(HMIDIIN handle, MidiHeader* header, unsigned size) {
    auto device = Find(handle);
    return device ? mm::UnprepareHeader(header, size, device->bufferMutex) : MMSYSERR_INVALHANDLE;
}

MMRESULT midiInAddBuffer(HMIDIIN handle, MidiHeader* header, unsigned size) {
    auto device = Find(handle);
    if (!device)
        return MMSYSERR_INVALHANDLE;
    // A buffer of length 0 would come back as full without taking a byte.
    if (!mm::HeaderArgsOk(header, size) || header->bufferLength == 0)
        return MMSYSERR_INVALPARAM;
    std::lock_guard lock(device->bufferMutex);
    // Tested under bufferMutex, as the worker changes the same flags when it returns a buffer.
    if (!(header->flags & MHDR_PREPARED))
        return MIDIERR_UNPREPARED;
    if (header->flags & MHDR_INQUEUE)
        return MIDIERR_STILLPLAYING;
    header->bytesRecorded = 0;
    header->flags = (header->flags & ~MHDR_DONE) | MHDR_INQUEUE;
    device->buffers.push_back(header);
    device->takingSysEx = true;
    device->bufferAdded.notify_all();
    return MMSYSERR_NOERROR;
}

} // namespace platform
