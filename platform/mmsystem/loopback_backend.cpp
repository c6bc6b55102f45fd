// Loopback devices: outputs that record what they receive, inputs fed by a test or by a wired
// output. They run the library against exact, timed byte sequences without any hardware.
#include "platform/mmsystem.h"
#include "platform/mmsystem/backend.h"
#include "platform/mmtimer.h"
#include "platform/pi_mutex.h"

#include <array>
#include <cstdlib>
#include <mutex>
#include <string>

namespace platform {
namespace mm {

namespace {

constexpr unsigned kMaxLoopback = 16;

// What an output took, kept without allocating on the sending thread (the engine's): times and
// bytes go into room made ahead by the reader, and Take builds the Received list.
struct Record {
    uint64_t micros = 0;
    uint32_t offset = 0; // into the bytes
    uint32_t count = 0;
};

struct Log {
    std::vector<Record> records;
    std::vector<uint8_t> bytes;

    // Only capacity is set, so the log stays empty; it covers 1024 sends or 4096 bytes between two
    // calls of Take.
    void MakeRoom() {
        records.reserve(1024);
        bytes.reserve(4096);
    }
};

struct LoopOutput {
    Log log;
    std::vector<loopback::CacheCall> cacheCalls;
    unsigned refuse = 0;
    bool present = true;
    uint32_t wiredInputs = 0;                           // bit n = input n
    std::array<std::array<uint16_t, 128>, 2> cached{};  // [drums][number]: channel bits
    std::array<std::array<bool, 128>, 2> uncacheable{}; // [drums][number]
};

struct LoopInput {
    std::mutex mutex; // held while pushing, so the device cannot close meanwhile
    MidiInDevice* device = nullptr;
};

PiMutex outputsMutex; // the engine's real-time thread sends
std::array<LoopOutput, kMaxLoopback> outputs;
std::array<LoopInput, kMaxLoopback> inputs;

// Hands bytes to the device open on input `in`, if there is one. With `wait`, it then waits for
// the device's worker to go through them; the input's lock stays held meanwhile, because
// LoopbackSource's destructor needs that lock to detach the device.
void PushTo(unsigned in, const uint8_t* bytes, size_t count, uint64_t micros, bool wait) {
    if (in >= kMaxLoopback)
        return;
    std::lock_guard lock(inputs[in].mutex);
    if (!inputs[in].device)
        return;
    if (PushInputShared(inputs[in].device, bytes, count, micros) && wait)
        WaitInputDelivered(inputs[in].device);
}

class LoopbackSink : public OutputSink {
public:
    explicit LoopbackSink(unsigned index) : index_(index) {}

    // Logs the message under outputsMutex, then pushes it to the wired inputs after letting that
    // lock go, so it is not held together with an input's lock. The log and the inputs get the
    // same time.
    MMRESULT Send(const uint8_t* bytes, size_t count) override {
        uint32_t wired = 0;
        uint64_t micros = 0;
        {
            std::lock_guard lock(outputsMutex);
            LoopOutput& out = outputs[index_];
            if (!out.present)
                return MIDIERR_NODEVICE;
            // A refused send uses up one refusal and leaves no trace in the log. An absent output
            // has answered already, so it uses up none.
            if (out.refuse > 0) {
                --out.refuse;
                return MIDIERR_NOTREADY;
            }
            micros = timeGetTimeMicros();
            // The offset is the byte count before this message is appended, so the record has to
            // come first: messages of 3 and 2 bytes give offsets 0 and 3.
            out.log.records.push_back({micros, uint32_t(out.log.bytes.size()), uint32_t(count)});
            out.log.bytes.insert(out.log.bytes.end(), bytes, bytes + count);
            wired = out.wiredInputs;
        }
        // Bit 0 is input 0: a mask of 5 reaches inputs 0 and 2, and the loop ends once no set bits
        // are left. The sender does not wait for delivery.
        for (unsigned in = 0; wired != 0; ++in, wired >>= 1)
            if (wired & 1)
                PushTo(in, bytes, count, micros, false);
        return MMSYSERR_NOERROR;
    }

    MMRESULT CachePatches(bool drums, unsigned bankOrPatch, uint16_t* words,
                          unsigned flags) override {
        std::lock_guard lock(outputsMutex);
        LoopOutput& out = outputs[index_];
        // Recorded before the switch, which may change `words`, so the list shows what the caller
        // passed, even for a call that fails.
        out.cacheCalls.push_back(
            {drums, bankOrPatch, flags, std::vector<uint16_t>(words, words + 128)});
        auto& cached = out.cached[drums];
        const auto& refused = out.uncacheable[drums];
        switch (flags) {
        case MIDI_CACHE_ALL:
            // All or nothing: the whole table is checked before anything is cached, so a refusal
            // leaves `cached` as it was and hands back zeroed words.
            for (unsigned n = 0; n < 128; ++n)
                if (words[n] && refused[n]) {
                    std::fill(words, words + 128, 0);
                    return MMSYSERR_NOMEM;
                }
            for (unsigned n = 0; n < 128; ++n)
                cached[n] |= words[n];
            break;
        case MIDI_CACHE_BESTFIT:
            // Takes what it can: refused numbers come back as 0, and the others are added to the
            // channels already cached.
            for (unsigned n = 0; n < 128; ++n) {
                if (refused[n])
                    words[n] = 0;
                cached[n] |= words[n];
            }
            break;
        case MIDI_CACHE_QUERY:
            std::copy(cached.begin(), cached.end(), words);
            break;
        case MIDI_UNCACHE:
            // Drops just the channels named: 0x0007 cached with 0x0002 given leaves 0x0005.
            for (unsigned n = 0; n < 128; ++n) {
                cached[n] &= ~words[n];
                words[n] = 0;
            }
            break;
        }
        return MMSYSERR_NOERROR;
    }

private:
    unsigned index_;
};

class LoopbackSource : public InputSource {
public:
    LoopbackSource(unsigned index, MidiInDevice* device) : index_(index) {
        std::lock_guard lock(inputs[index_].mutex);
        inputs[index_].device = device;
    }
    ~LoopbackSource() override {
        // Waits for a push in progress; after this PushTo finds no device and returns.
        std::lock_guard lock(inputs[index_].mutex);
        inputs[index_].device = nullptr;
    }
    // The same clock stamps Send and Feed, so the start time taken in midiInStart can be
    // subtracted from their times.
    uint64_t NowMicros() const override { return timeGetTimeMicros(); }

private:
    unsigned index_;
};

} // namespace

std::vector<OutputEntry> ListLoopbackOutputs() {
    std::vector<OutputEntry> list;
    for (unsigned i = 0; i < loopback::Count(); ++i) {
        OutputEntry e;
        SetProductName(e.caps.productName, "Loopback Out " + std::to_string(i + 1));
        e.caps.technology = MOD_MIDIPORT;
        e.caps.support = MIDICAPS_CACHE;
        e.key = "loopback-out:" + std::to_string(i);
        e.open = [i](MMRESULT* error) -> std::unique_ptr<OutputSink> {
            std::lock_guard lock(outputsMutex);
            if (!outputs[i].present) {
                *error = MIDIERR_NODEVICE;
                return nullptr;
            }
            return std::make_unique<LoopbackSink>(i);
        };
        list.push_back(std::move(e));
    }
    return list;
}

std::vector<InputEntry> ListLoopbackInputs() {
    std::vector<InputEntry> list;
    for (unsigned i = 0; i < loopback::Count(); ++i) {
        InputEntry e;
        SetProductName(e.caps.productName, "Loopback In " + std::to_string(i + 1));
        e.key = "loopback-in:" + std::to_string(i);
        e.open = [i](MidiInDevice* device, MMRESULT*) -> std::unique_ptr<InputSource> {
            return std::make_unique<LoopbackSource>(i, device);
        };
        list.push_back(std::move(e));
    }
    return list;
}

} // namespace mm

namespace loopback {

unsigned Count() {
    const char* value = std::getenv("PULSARK_LOOPBACK");
    if (!value)
        return 0;
    char* end = nullptr;
    long n = std::strtol(value, &end, 10);
    // Text that is not wholly a number, or a number below 2, gives 2: "abc", "3x" and "1" all do.
    // Larger numbers stop at kMaxLoopback, so "99" gives 16.
    if (end == value || *end != '\0' || n < 2)
        return 2;
    return static_cast<unsigned>(std::min<long>(n, mm::kMaxLoopback));
}

std::vector<Received> Take(unsigned index) {
    std::vector<Received> taken;
    if (index >= mm::kMaxLoopback)
        return taken;
    mm::Log log;
    log.MakeRoom();
    {
        // The swap leaves the sender an empty log with its room already made, and keeps the lock
        // short: the list below is built without it.
        std::lock_guard lock(mm::outputsMutex);
        std::swap(log, mm::outputs[index].log);
    }
    taken.reserve(log.records.size());
    for (const mm::Record& r : log.records) {
        const uint8_t* bytes = log.bytes.data() + r.offset;
        taken.push_back({uint32_t(r.micros / 1000), r.micros, {bytes, bytes + r.count}});
    }
    return taken;
}

void Feed(unsigned index, const std::vector<uint8_t>& bytes) {
    mm::PushTo(index, bytes.data(), bytes.size(), timeGetTimeMicros(), true);
}

void Wire(unsigned out, unsigned in, bool on) {
    if (out >= mm::kMaxLoopback || in >= mm::kMaxLoopback)
        return;
    std::lock_guard lock(mm::outputsMutex);
    if (on)
        mm::outputs[out].wiredInputs |= 1u << in;
    else
        mm::outputs[out].wiredInputs &= ~(1u << in);
}

// Sets the count rather than adding to it, so 0 cancels refusals still pending.
void RefuseNextSends(unsigned index, unsigned count) {
    if (index >= mm::kMaxLoopback)
        return;
    std::lock_guard lock(mm::outputsMutex);
    mm::outputs[index].refuse = count;
}

// Send reads this each time, so an output that is already open is affected from its next message.
void SetPresent(unsigned index, bool present) {
    if (index >= mm::kMaxLoopback)
        return;
    std::lock_guard lock(mm::outputsMutex);
    mm::outputs[index].present = present;
}

std::vector<CacheCall> TakeCacheCalls(unsigned index) {
    std::vector<CacheCall> taken;
    if (index >= mm::kMaxLoopback)
        return taken;
    std::lock_guard lock(mm::outputsMutex);
    taken.swap(mm::outputs[index].cacheCalls);
    return taken;
}

// Affects later cache calls only; what is already cached stays.
void SetCacheable(unsigned index, bool drums, unsigned number, bool cacheable) {
    if (index >= mm::kMaxLoopback || number >= 128)
        return;
    std::lock_guard lock(mm::outputsMutex);
    mm::outputs[index].uncacheable[drums][number] = !cacheable;
}

// Clears logs, refusals, wires and cache state, and makes every output present again. Inputs are
// left alone, as their device pointers belong to open sources. The fresh log has no room of its
// own, hence MakeRoom.
void ResetAll() {
    std::lock_guard lock(mm::outputsMutex);
    for (auto& out : mm::outputs) {
        out = mm::LoopOutput{};
        out.log.MakeRoom();
    }
}

} // namespace loopback

} // namespace platform
