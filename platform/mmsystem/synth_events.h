// Messages for the built-in synthesiser stamped with the sample they belong to, and the render
// that applies each one at its place: it renders up to the message's sample, applies it, and goes
// on. Any thread may push (one at a time inside); one thread renders; the renderer never waits.
// The audio callback renders through it, and so can an offline render of a song.
#pragma once

#include "platform/pi_mutex.h"

#include <fluidsynth.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

namespace platform::mm {

// Applies one short message (status | data1 << 8 | data2 << 16) to the synthesiser.
void ApplySynthMessage(fluid_synth_t* synth, uint32_t message);
// Applies a complete System Exclusive message, 0xF0 to 0xF7.
void ApplySynthSysEx(fluid_synth_t* synth, const std::vector<uint8_t>& message);

class TimedSynthEvents {
public:
    // False when full: the sender tries again later.
    bool Push(uint64_t sample, uint32_t message);
    bool PushSysEx(uint64_t sample, const uint8_t* bytes, size_t count);
    // Renders `frames` frames from sample `start` into the two channels, applying every message
    // whose sample falls before the block's end at its place (a late one at the block's start).
    // FluidSynth starts a voice at its next 64-sample step, the finest placement it offers.
    void Render(fluid_synth_t* synth, uint64_t start, unsigned frames, float* left, float* right);
    bool Empty() const { return read_.load() == write_.load(); }

private:
    static constexpr uint64_t kSlots = 4096;
    struct Slot {
        uint64_t sample = 0;
        uint32_t message = 0;
        const std::vector<uint8_t>* sysex = nullptr;
    };
    bool PushSlot(const Slot& slot);

    std::array<Slot, kSlots> slots_{};
    std::atomic<uint64_t> read_{0}, write_{0}; // counts; the slot is the count modulo kSlots
    PiMutex pushLock_;
    // System Exclusive copies, freed by the pushing side once the render has passed them.
    std::deque<std::pair<uint64_t, std::unique_ptr<std::vector<uint8_t>>>> sysexHeld_;
};

} // namespace platform::mm
