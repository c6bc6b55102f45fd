// The built-in synthesiser's settings, in a section of quavrbox.ini of their own, which the
// editor and the player share.
#include "platform/mmsystem.h"
#include "platform/profile.h"

#include <fluidsynth.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace platform::synth {

namespace {

constexpr const char* kFile = "quavrbox.ini";
constexpr const char* kSection = "Synth";
const char* const kSoundFonts[] = {"/usr/share/sounds/sf2/FluidR3_GM.sf2",
                                   "/usr/share/sounds/sf2/default-GM.sf2"};

// Copies the option's text into a string, so the list stays valid after AudioDrivers deletes the
// settings.
void CollectOption(void* names, const char*, const char* option) {
    static_cast<std::vector<std::string>*>(names)->emplace_back(option);
}

} // namespace

std::string DefaultSoundFont() {
    for (const char* path : kSoundFonts)
        if (access(path, R_OK) == 0)
            return path;
    // With neither file readable the first path is returned anyway: the result is never empty, but
    // may not open.
    return kSoundFonts[0];
}

// fluid_is_soundfont looks only at the file's header, so the font is also loaded into a throwaway
// synthesiser, which shows whether the rest can be parsed.
bool CanLoadSoundFont(const std::string& path) {
    if (access(path.c_str(), R_OK) != 0 || !fluid_is_soundfont(path.c_str()))
        return false;
    fluid_settings_t* settings = new_fluid_settings();
    // Samples are then loaded only for selected presets, and the 0 given to fluid_synth_sfload
    // selects none, so even a large font is checked quickly.
    fluid_settings_setint(settings, "synth.dynamic-sample-loading", 1);
    fluid_synth_t* synth = new_fluid_synth(settings);
    const bool loaded = synth && fluid_synth_sfload(synth, path.c_str(), 0) != FLUID_FAILED;
    // The synthesiser must go before the settings it was created from.
    if (synth)
        delete_fluid_synth(synth);
    delete_fluid_settings(settings);
    return loaded;
}

SynthSettings ReadSynthSettings() {
    SynthSettings s;
    char text[1024] = {};
    GetPrivateProfileString(kSection, "SoundFont", "", text, sizeof text, kFile);
    s.soundFont = text;
    GetPrivateProfileString(kSection, "Gain", "", text, sizeof text, kFile);
    char* end = nullptr;
    const double gain = std::strtod(text, &end);
    // strtod leaves end at text when it finds no number, so a missing or unreadable gain keeps the
    // default; -1 becomes 0.
    if (end != text)
        s.gain = std::clamp(gain, 0.0, kMaxGain);
    s.reverb = GetPrivateProfileInt(kSection, "Reverb", 1, kFile) != 0;
    s.chorus = GetPrivateProfileInt(kSection, "Chorus", 1, kFile) != 0;
    GetPrivateProfileString(kSection, "AudioDriver", "", text, sizeof text, kFile);
    s.audioDriver = text;
    return s;
}

bool WriteSynthSettings(const SynthSettings& s) {
    char gain[32];
    // Rounded to two decimals, so the gain read back can differ slightly from the one passed in.
    std::snprintf(gain, sizeof gain, "%.2f", std::clamp(s.gain, 0.0, kMaxGain));
    // An empty string is passed as null, which in the Windows call of this name removes the key.
    // The chain stops at the first failure, and the keys before it stay written.
    return WritePrivateProfileString(kSection, "SoundFont",
                                     s.soundFont.empty() ? nullptr : s.soundFont.c_str(), kFile) &&
           WritePrivateProfileString(kSection, "Gain", gain, kFile) &&
           WritePrivateProfileString(kSection, "Reverb", s.reverb ? "1" : "0", kFile) &&
           WritePrivateProfileString(kSection, "Chorus", s.chorus ? "1" : "0", kFile) &&
           WritePrivateProfileString(kSection, "AudioDriver",
                                     s.audioDriver.empty() ? nullptr : s.audioDriver.c_str(),
                                     kFile);
}

std::vector<std::string> AudioDrivers() {
    std::vector<std::string> names;
    fluid_settings_t* settings = new_fluid_settings();
    fluid_settings_foreach_option(settings, "audio.driver", &names, CollectOption);
    delete_fluid_settings(settings);
    // Writing to a file is no way to listen.
    names.erase(std::remove(names.begin(), names.end(), "file"), names.end());
    return names;
}

} // namespace platform::synth
