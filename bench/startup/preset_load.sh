#!/usr/bin/env bash
# How long a program change holds up the thread that applies it (for the built-in synthesiser,
# the audio callback) when the sound font loads samples on demand: a preset read on first use,
# against the same presets read ahead (pinned) on another thread while the audio renders.
#   bench/startup/preset_load.sh [sound font]
set -euo pipefail
font=${1:-/usr/share/sounds/sf2/FluidR3_GM.sf2}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat >"$work/preset_load.cpp" <<'CPP'
#include <fluidsynth.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <initializer_list>
#include <thread>

using Clock = std::chrono::steady_clock;
static double Ms(Clock::time_point since) {
    return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

int main(int, char** argv) {
    fluid_settings_t* settings = new_fluid_settings();
    fluid_settings_setint(settings, "synth.dynamic-sample-loading", 1);
    fluid_synth_t* synth = new_fluid_synth(settings);
    const int font = fluid_synth_sfload(synth, argv[1], 1);
    if (font == FLUID_FAILED)
        return 1;
    float buffer[2 * 512];
    std::printf("program change on first use:");
    for (int program : {24, 30, 48, 56, 73}) {
        const auto start = Clock::now();
        fluid_synth_program_change(synth, 1, program);
        std::printf(" %d: %.2f ms", program, Ms(start));
    }
    std::printf("\n");
    // Rendering goes on while other presets are pinned.
    std::atomic<bool> stop{false};
    double worst = 0;
    std::thread audio([&] {
        while (!stop) {
            const auto start = Clock::now();
            fluid_synth_write_float(synth, 512, buffer, 0, 2, buffer, 1, 2);
            const double took = Ms(start);
            worst = took > worst ? took : worst;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    for (int program : {40, 41, 42, 19, 33})
        fluid_synth_pin_preset(synth, font, 0, program);
    std::printf("program change once pinned:");
    for (int program : {40, 41, 42, 19, 33}) {
        const auto start = Clock::now();
        fluid_synth_program_change(synth, 2, program);
        std::printf(" %d: %.2f ms", program, Ms(start));
    }
    stop = true;
    audio.join();
    std::printf("\nlongest 512-frame render while pinning: %.2f ms\n", worst);
    return 0;
}
CPP
g++ -O2 -std=c++20 "$work/preset_load.cpp" -o "$work/preset_load" $(pkg-config --cflags --libs fluidsynth) -pthread
"$work/preset_load" "$font" 2>/dev/null
