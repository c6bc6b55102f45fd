/*
 * Carries MIDI messages from pushing threads to the one that renders FluidSynth audio, through a
 * ring of slots indexed by two growing counts. Pushers share a lock and advance the write count;
 * Render alone advances the read count, splitting its block wherever a message falls. A slot holds
 * a packed short message or points to a System Exclusive copy owned by the pushing side. Messages
 * must be pushed in sample order, since Render stops at the first one due later.
 */
#include "platform/mmsystem/synth_events.h"

#include <mutex>

namespace platform::mm {

void ApplySynthMessage(fluid_synth_t* synth, uint32_t message) {
    int status = message & 0xFF, d1 = (message >> 8) & 0x7F, d2 = (message >> 16) & 0x7F;
    int channel = status & 0x0F;
    switch (status & 0xF0) {
    case 0x80:
        fluid_synth_noteoff(synth, channel, d1);
        break;
    case 0x90:
        if (d2 == 0)
            fluid_synth_noteoff(synth, channel, d1);
        else
            fluid_synth_noteon(synth, channel, d1, d2);
        break;
    case 0xA0:
        fluid_synth_key_pressure(synth, channel, d1, d2);
        break;
    case 0xB0:
        fluid_synth_cc(synth, channel, d1, d2);
        break;
    case 0xC0:
        fluid_synth_program_change(synth, channel, d1);
        break;
    case 0xD0:
        fluid_synth_channel_pressure(synth, channel, d1);
        break;
    case 0xE0:
        // Two 7-bit halves, low one first: data bytes 0x00 0x40 give 0 | 64 << 7 = 8192, the
        // centre.
        fluid_synth_pitch_bend(synth, channel, d1 | d2 << 7);
        break;
    default:
        if (status == 0xFF)
            fluid_synth_system_reset(synth);
        break; // clock, start and stop mean nothing to a synthesiser
    }
}

void ApplySynthSysEx(fluid_synth_t* synth, const std::vector<uint8_t>& message) {
    // FluidSynth takes the message without its 0xF0 and 0xF7.
    if (message.size() >= 2)
        fluid_synth_sysex(synth, reinterpret_cast<const char*>(message.data() + 1),
                          static_cast<int>(message.size() - 2), nullptr, nullptr, nullptr, 0);
}

bool TimedSynthEvents::PushSlot(const Slot& slot) {
    const uint64_t write = write_.load(std::memory_order_relaxed);
    // Acquire pairs with the release in Render, so a slot is reused only once its message has been
    // applied.
    if (write - read_.load(std::memory_order_acquire) >= kSlots)
        return false;
    slots_[write % kSlots] = slot;
    write_.store(write + 1, std::memory_order_release);
    return true;
}

bool TimedSynthEvents::Push(uint64_t sample, uint32_t message) {
    std::lock_guard lock(pushLock_);
    return PushSlot(Slot{sample, message, nullptr});
}

bool TimedSynthEvents::PushSysEx(uint64_t sample, const uint8_t* bytes, size_t count) {
    std::lock_guard lock(pushLock_);
    const uint64_t passed = read_.load(std::memory_order_acquire);
    // Render is done with the slot at count n once the read count exceeds n. Freeing here keeps
    // deallocation off the render thread.
    while (!sysexHeld_.empty() && sysexHeld_.front().first < passed)
        sysexHeld_.pop_front();
    auto copy = std::make_unique<std::vector<uint8_t>>(bytes, bytes + count);
    const uint64_t at = write_.load(std::memory_order_relaxed);
    // When full, the copy is freed on return; no slot points at it.
    if (!PushSlot(Slot{sample, 0, copy.get()}))
        return false;
    sysexHeld_.emplace_back(at, std::move(copy));
    return true;
}

void TimedSynthEvents::Render(fluid_synth_t* synth, uint64_t start, unsigned frames, float* left,
                              float* right) {
    unsigned done = 0;
    uint64_t read = read_.load(std::memory_order_relaxed);
    while (read != write_.load(std::memory_order_acquire)) {
        const Slot& slot = slots_[read % kSlots];
        if (slot.sample >= start + frames)
            break; // a later block's, and so is everything behind it
        // With start 1000, a message at 1100 gives 100: frames 0 to 99 are rendered before it
        // applies.
        const unsigned at = slot.sample <= start ? 0 : unsigned(slot.sample - start);
        if (at > done) {
            fluid_synth_write_float(synth, int(at - done), left, int(done), 1, right, int(done), 1);
            done = at;
        }
        if (slot.sysex)
            ApplySynthSysEx(synth, *slot.sysex);
        else
            ApplySynthMessage(synth, slot.message);
        // From here a pusher may overwrite the slot or free its copy, so this must follow the
        // apply.
        read_.store(++read, std::memory_order_release);
    }
    if (done < frames)
        fluid_synth_write_float(synth, int(frames - done), left, int(done), 1, right, int(done), 1);
}

} // namespace platform::mm
