// "Quaverbox Synth": FluidSynth with the General MIDI sound font, playing to the desktop's sound
// server, so a new user hears a song without any MIDI hardware. The MIDI Mapper routes here.
#include "platform/mmsystem.h"
#include "platform/mmsystem/backend.h"
#include "platform/mmsystem/stream_parser.h"

#include <alsa/asoundlib.h>
#include <fluidsynth.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <string>
#include <unistd.h>

namespace platform {
namespace mm {

bool JackServerRunning(); // jack_backend.cpp

namespace {

const char* const kSoundFonts[] = {"/usr/share/sounds/sf2/FluidR3_GM.sf2",
                                   "/usr/share/sounds/sf2/default-GM.sf2"};
const char* const kAudioDrivers[] = {"pulseaudio", "pipewire", "alsa", "jack"};
constexpr double kGain = 0.6; // FluidSynth's 0.2 is too quiet next to other programs

void QuietLog(int, const char*, void*) {}
void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}

void CollectOption(void* names, const char*, const char* option) {
    static_cast<std::vector<std::string>*>(names)->emplace_back(option);
}

// Loaded once, on first open, and kept for the life of the process (the sound font takes a
// noticeable moment and memory to load).
class SynthEngine {
public:
    static SynthEngine* Get() {
        static std::mutex mutex;
        static SynthEngine* engine = nullptr;
        static bool tried = false;
        std::lock_guard lock(mutex);
        if (!tried) {
            tried = true;
            auto* candidate = new SynthEngine;
            if (candidate->synth_)
                engine = candidate;
            else
                delete candidate;
        }
        return engine;
    }

    fluid_synth_t* synth() const { return synth_; }
    bool HasAudio() const { return audio_ != nullptr; }

private:
    SynthEngine() {
        settings_ = new_fluid_settings();
        fluid_settings_setnum(settings_, "synth.gain", kGain);
        synth_ = new_fluid_synth(settings_);
        std::vector<std::string> fonts(std::begin(kSoundFonts), std::end(kSoundFonts));
        if (const char* chosen = std::getenv("QVBX_SOUNDFONT"); chosen && *chosen)
            fonts.assign(1, chosen);
        bool loaded = false;
        for (const auto& path : fonts)
            if (!loaded && access(path.c_str(), R_OK) == 0 &&
                fluid_synth_sfload(synth_, path.c_str(), 1) != FLUID_FAILED)
                loaded = true;
        if (!loaded) {
            delete_fluid_synth(synth_);
            delete_fluid_settings(settings_);
            synth_ = nullptr;
            settings_ = nullptr;
            return;
        }
        StartAudio();
    }

    ~SynthEngine() {
        if (audio_)
            delete_fluid_audio_driver(audio_);
        if (synth_)
            delete_fluid_synth(synth_);
        if (settings_)
            delete_fluid_settings(settings_);
    }

    void StartAudio() {
        const char* wanted = std::getenv("QVBX_SYNTH_AUDIO");
        std::vector<std::string> drivers;
        if (wanted && *wanted)
            drivers.emplace_back(wanted);
        else
            drivers.assign(std::begin(kAudioDrivers), std::end(kAudioDrivers));
        std::vector<std::string> built; // the drivers this FluidSynth has
        fluid_settings_foreach_option(settings_, "audio.driver", &built, CollectOption);
        // Drivers without a server or card to play to complain loudly; a machine without sound
        // still runs, quietly.
        const int levels[] = {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO};
        for (int level : levels)
            fluid_set_log_function(level, QuietLog, nullptr);
        snd_lib_error_set_handler(QuietAlsa);
        for (const auto& name : drivers) {
            if (std::find(built.begin(), built.end(), name) == built.end())
                continue;
            // FluidSynth's JACK driver would try to start a server of its own.
            if (name == "jack" && !JackServerRunning())
                continue;
            fluid_settings_setstr(settings_, "audio.driver", name.c_str());
            audio_ = new_fluid_audio_driver(settings_, synth_);
            if (audio_)
                break;
        }
        // No sound server and no card: something must still render, or the synthesiser's event
        // queue fills and its voices never end. Render to nowhere at the pace of real time.
        // Only "none" leaves the rendering to the caller (RenderOffline).
        if (!audio_ && !(wanted && std::string(wanted) == "none")) {
            fluid_settings_setstr(settings_, "audio.driver", "file");
            fluid_settings_setstr(settings_, "audio.file.name", "/dev/null");
            fluid_settings_setstr(settings_, "audio.file.type", "raw");
            audio_ = new_fluid_audio_driver(settings_, synth_);
        }
        snd_lib_error_set_handler(nullptr);
        for (int level : levels)
            fluid_set_log_function(level, fluid_default_log_function, nullptr);
    }

    fluid_settings_t* settings_ = nullptr;
    fluid_synth_t* synth_ = nullptr;
    fluid_audio_driver_t* audio_ = nullptr;
};

class SynthSink : public OutputSink, private StreamHandler {
public:
    explicit SynthSink(fluid_synth_t* synth) : synth_(synth) {}

    MMRESULT Send(const uint8_t* bytes, size_t count) override {
        std::lock_guard lock(mutex_); // the parser; FluidSynth locks for itself
        parser_.Feed(bytes, count, *this);
        return MMSYSERR_NOERROR;
    }

private:
    void ShortMessage(uint32_t packed) override {
        int status = packed & 0xFF, d1 = (packed >> 8) & 0x7F, d2 = (packed >> 16) & 0x7F;
        int channel = status & 0x0F;
        switch (status & 0xF0) {
        case 0x80:
            fluid_synth_noteoff(synth_, channel, d1);
            break;
        case 0x90:
            if (d2 == 0)
                fluid_synth_noteoff(synth_, channel, d1);
            else
                fluid_synth_noteon(synth_, channel, d1, d2);
            break;
        case 0xA0:
            fluid_synth_key_pressure(synth_, channel, d1, d2);
            break;
        case 0xB0:
            fluid_synth_cc(synth_, channel, d1, d2);
            break;
        case 0xC0:
            fluid_synth_program_change(synth_, channel, d1);
            break;
        case 0xD0:
            fluid_synth_channel_pressure(synth_, channel, d1);
            break;
        case 0xE0:
            fluid_synth_pitch_bend(synth_, channel, d1 | d2 << 7);
            break;
        default:
            if (status == 0xFF)
                fluid_synth_system_reset(synth_);
            break; // clock, start and stop mean nothing to a synthesiser
        }
    }

    void SysExBytes(const uint8_t* bytes, size_t count) override {
        sysex_.insert(sysex_.end(), bytes, bytes + count);
    }

    void SysExEnd(bool complete) override {
        // FluidSynth takes the message without its 0xF0 and 0xF7.
        if (complete && sysex_.size() >= 2)
            fluid_synth_sysex(synth_, reinterpret_cast<const char*>(sysex_.data() + 1),
                              static_cast<int>(sysex_.size() - 2), nullptr, nullptr, nullptr, 0);
        sysex_.clear();
    }

    fluid_synth_t* synth_;
    std::mutex mutex_;
    StreamParser parser_;
    std::vector<uint8_t> sysex_;
};

std::unique_ptr<OutputSink> OpenSynth(MMRESULT* error, MMRESULT failure) {
    SynthEngine* engine = SynthEngine::Get();
    if (!engine) {
        *error = failure;
        return nullptr;
    }
    return std::make_unique<SynthSink>(engine->synth());
}

OutputEntry SynthEntry(const char* name, uint16_t technology, const char* key, MMRESULT failure) {
    OutputEntry e;
    SetProductName(e.caps.productName, name);
    e.caps.technology = technology;
    e.caps.voices = 256;
    e.caps.notes = 256;
    e.key = key;
    e.open = [failure](MMRESULT* error) { return OpenSynth(error, failure); };
    return e;
}

} // namespace

std::vector<OutputEntry> ListSynthOutputs() {
    return {SynthEntry("Quaverbox Synth", MOD_SYNTH, "synth", MIDIERR_NODEVICE)};
}

OutputEntry SynthMapperEntry() {
    return SynthEntry("MIDI Mapper", MOD_MAPPER, "mapper", MIDIERR_NOMAP);
}

} // namespace mm

namespace synth {

bool RenderOffline(unsigned frames, std::vector<float>* interleaved) {
    mm::SynthEngine* engine = mm::SynthEngine::Get();
    if (!engine || engine->HasAudio() || !interleaved)
        return false;
    interleaved->assign(size_t(frames) * 2, 0.0f);
    return fluid_synth_write_float(engine->synth(), static_cast<int>(frames), interleaved->data(),
                                   0, 2, interleaved->data(), 1, 2) == FLUID_OK;
}

} // namespace synth

} // namespace platform
