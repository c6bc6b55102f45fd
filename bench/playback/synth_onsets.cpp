// Short percussive notes rendered offline through the synthesiser's render (the one its audio
// callback uses), in blocks of 64, 256 and 1024 frames: each note's onset is found in the audio and
// compared with its exact time on the tempo map. Two ways per block size: every message placed at
// its sample (as played now), and every message applied at the start of the block it falls in
// (as messages sent straight to FluidSynth were). One line each, the last the worst of the placed.
#include "platform/mmsystem/synth_events.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unistd.h>
#include <vector>

using platform::mm::TimedSynthEvents;

namespace {

constexpr double kRate = 44100;
constexpr uint32_t kTimebase = 480;
constexpr uint32_t kUsPerQuarter = 500000;
constexpr int kNotes = 60;

struct Figures {
    double medianMs = 0, earliestMs = 0, latestMs = 0;
};

// Onsets of the notes due at `due` (samples, exact), rendered in `block`-frame blocks. The sound's
// own attack, the same for every note, is taken off by the caller.
std::vector<double> Onsets(fluid_synth_t* synth, const std::vector<double>& due, unsigned block,
                           bool bySample) {
    TimedSynthEvents events;
    const unsigned total = unsigned(due.back()) + 20000;
    std::vector<float> left(total), right(total);
    size_t next = 0;
    for (unsigned at = 0; at < total; at += block) {
        unsigned frames = std::min(block, total - at);
        for (; next < due.size() && due[next] < at + frames; ++next) {
            uint64_t place = bySample ? uint64_t(std::llround(due[next])) : at;
            events.Push(place, 0x7F2A99); // a closed hi-hat
            events.Push(place + 100, 0x002A99);
        }
        events.Render(synth, at, frames, left.data() + at, right.data() + at);
    }
    std::vector<double> onsets;
    for (double d : due) {
        size_t k = size_t(std::max(0.0, d - 2000));
        while (k < total && std::abs(left[k]) < 1e-3f)
            ++k;
        onsets.push_back(double(k));
    }
    return onsets;
}

Figures Compare(const std::vector<double>& onsets, const std::vector<double>& due, double attack) {
    std::vector<double> errors;
    for (size_t i = 0; i < due.size(); ++i)
        errors.push_back((onsets[i] - attack - due[i]) / kRate * 1000);
    std::sort(errors.begin(), errors.end());
    return {errors[errors.size() / 2], errors.front(), errors.back()};
}

} // namespace

int main() {
    const char* font = "/usr/share/sounds/sf2/FluidR3_GM.sf2";
    if (access(font, R_OK) != 0) {
        std::printf("no General MIDI sound font\n");
        return 1;
    }
    fluid_settings_t* settings = new_fluid_settings();
    fluid_settings_setnum(settings, "synth.sample-rate", kRate);
    fluid_settings_setint(settings, "synth.reverb.active", 0);
    fluid_settings_setint(settings, "synth.chorus.active", 0);
    fluid_synth_t* synth = new_fluid_synth(settings);
    fluid_synth_sfload(synth, font, 1);

    // Notes at irregular ticks, half a second or so apart, at 120 beats a minute.
    std::vector<double> due;
    for (int i = 0; i < kNotes; ++i) {
        uint32_t tick = uint32_t(i) * 500 + uint32_t(i * 37 % 97);
        due.push_back(double(tick) * kUsPerQuarter / kTimebase * kRate / 1e6);
    }
    // The sound's own attack: the first note, due at sample 0, where nothing is rounded.
    double attack = Onsets(synth, due, 64, true)[0] - due[0];

    Figures worst{0, 0, 0};
    for (unsigned block : {64u, 256u, 1024u})
        for (bool bySample : {true, false}) {
            Figures f = Compare(Onsets(synth, due, block, bySample), due, attack);
            std::printf("block%-5u %-13s notes=%d median_ms=%.3f earliest_ms=%.3f latest_ms=%.3f\n",
                        block, bySample ? "by-sample" : "block-start", kNotes, f.medianMs,
                        f.earliestMs, f.latestMs);
            if (bySample) {
                worst.medianMs = std::max(worst.medianMs, f.medianMs);
                worst.earliestMs = std::min(worst.earliestMs, f.earliestMs);
                worst.latestMs = std::max(worst.latestMs, f.latestMs);
            }
        }
    std::printf("worst     %-13s notes=%d median_ms=%.3f earliest_ms=%.3f latest_ms=%.3f\n",
                "by-sample", kNotes * 3, worst.medianMs, worst.earliestMs, worst.latestMs);
    delete_fluid_synth(synth);
    delete_fluid_settings(settings);
    return 0;
}
