// "Quaverbox Synth": FluidSynth with the General MIDI sound font, playing to the desktop's sound
// server, so a new user hears a song without any MIDI hardware. The MIDI Mapper routes here.
// Playing to a sound server, every message takes effect at the sample of its exact time, a
// constant latency (one audio block and a margin) later: the audio callback renders up to each
// message and applies it there.
#include "platform/mmsystem.h"
#include "platform/mmsystem/backend.h"
#include "platform/mmsystem/stream_parser.h"
#include "platform/mmsystem/synth_events.h"
#include "platform/mmtimer.h"

#include <alsa/asoundlib.h>
#include <fluidsynth.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <string>
#include <unistd.h>

namespace platform {
namespace mm {

bool JackServerRunning(); // jack_backend.cpp

namespace {

const char* const kAudioDrivers[] = {"pulseaudio", "pipewire", "alsa", "jack"};
// What the latency adds to one audio block: room for the engine's thread to wake a little late
// and still reach the block its messages belong to.
constexpr double kMarginMicros = 1000;

void QuietLog(int, const char*, void*) {}
void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}

// Set before the first open for an offline render: no audio driver, and every message placed at
// the sample of its due time counted from `origin`.
struct OfflineClock {
    bool on = false;
    double rate = 44100;
    uint64_t origin = 0;
};
OfflineClock& Offline() {
    static OfflineClock clock;
    return clock;
}

// Loaded once, on first open, and kept for the life of the process (the sound font takes a
// noticeable moment and memory to load).
class SynthEngine {
public:
    static SynthEngine* Get() {
        static SynthEngine* engine = nullptr;
        std::lock_guard lock(Mutex());
        if (!Tried()) {
            Tried() = true;
            auto* candidate = new SynthEngine;
            if (candidate->synth_)
                engine = candidate;
            else
                delete candidate;
        }
        return engine;
    }

    static bool Loaded() {
        std::lock_guard lock(Mutex());
        return Tried();
    }

    fluid_synth_t* synth() const { return synth_; }
    bool HasAudio() const { return audio_ != nullptr; }
    bool IsOffline() const { return offline_; }
    // True when the audio callback is ours: messages then go through `events()`.
    bool Timed() const { return timed_; }
    TimedSynthEvents& events() { return events_; }

    // The sample at which a message due at `dueMicros` (timeGetTimeMicros() clock, 0 = now)
    // takes effect: its exact time plus the constant latency.
    uint64_t SampleFor(uint64_t dueMicros) {
        const uint64_t now = timeGetTimeMicros();
        if (offline_) {
            // The clock waits for the render, so a message is never late: its sample is exact.
            const uint64_t due = dueMicros == 0 ? now : dueMicros;
            return due <= anchorTime_
                       ? 0
                       : uint64_t(std::llround(double(due - anchorTime_) * rate_ / 1e6));
        }
        if (dueMicros == 0 || dueMicros > now)
            dueMicros = now;
        std::lock_guard lock(anchorLock_);
        if (!anchored_)
            return 0; // no block rendered yet: at the start of the first
        double at = double(anchorSample_) +
                    (double(int64_t(dueMicros - anchorTime_)) + kMarginMicros) * rate_ / 1e6 +
                    double(blockFrames_);
        return at > 0 ? uint64_t(std::llround(at)) : 0;
    }

private:
    static std::mutex& Mutex() {
        static std::mutex mutex;
        return mutex;
    }
    static bool& Tried() {
        static bool tried = false;
        return tried;
    }

    SynthEngine() {
        const synth::SynthSettings chosen = synth::ReadSynthSettings();
        settings_ = new_fluid_settings();
        fluid_settings_setnum(settings_, "synth.gain", chosen.gain);
        fluid_settings_setint(settings_, "synth.reverb.active", chosen.reverb ? 1 : 0);
        fluid_settings_setint(settings_, "synth.chorus.active", chosen.chorus ? 1 : 0);
        // Only the samples of the presets a song selects are read, when it selects them: the
        // whole General MIDI font would take a second and most of the program's memory.
        fluid_settings_setint(settings_, "synth.dynamic-sample-loading", 1);
        const OfflineClock& offline = Offline();
        if (offline.on)
            fluid_settings_setnum(settings_, "synth.sample-rate", offline.rate);
        synth_ = new_fluid_synth(settings_);
        std::string font = chosen.soundFont.empty() ? synth::DefaultSoundFont() : chosen.soundFont;
        if (const char* named = std::getenv("QVBX_SOUNDFONT"); named && *named)
            font = named;
        const bool loaded = access(font.c_str(), R_OK) == 0 &&
                            fluid_synth_sfload(synth_, font.c_str(), 1) != FLUID_FAILED;
        if (!loaded) {
            delete_fluid_synth(synth_);
            delete_fluid_settings(settings_);
            synth_ = nullptr;
            settings_ = nullptr;
            return;
        }
        fluid_settings_getnum(settings_, "synth.sample-rate", &rate_);
        if (offline.on) {
            offline_ = timed_ = anchored_ = true;
            anchorTime_ = offline.origin;
            return;
        }
        StartAudio(chosen.audioDriver);
    }

    ~SynthEngine() {
        if (audio_)
            delete_fluid_audio_driver(audio_);
        if (synth_)
            delete_fluid_synth(synth_);
        if (settings_)
            delete_fluid_settings(settings_);
    }

    void StartAudio(const std::string& setting) {
        const char* wanted = std::getenv("QVBX_SYNTH_AUDIO");
        if (!(wanted && *wanted) && !setting.empty())
            wanted = setting.c_str();
        std::vector<std::string> drivers;
        if (wanted && *wanted)
            drivers.emplace_back(wanted);
        else
            drivers.assign(std::begin(kAudioDrivers), std::end(kAudioDrivers));
        const std::vector<std::string> built = synth::AudioDrivers();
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
            audio_ = new_fluid_audio_driver2(settings_, &SynthEngine::Render, this);
            if (audio_) {
                timed_ = true;
                break;
            }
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

    // The audio driver's thread: no waiting, no allocation. Keeps the map from our clock to
    // samples, then renders the block with the messages that fall in it.
    static int Render(void* data, int frames, int, float**, int outputs, float** out) {
        auto* self = static_cast<SynthEngine*>(data);
        if (outputs < 1 || frames <= 0)
            return FLUID_OK;
        const uint64_t now = timeGetTimeMicros();
        if (self->anchorLock_.try_lock()) {
            // The sound card's clock and ours drift apart, and a block can come late: anchored
            // afresh whenever they differ by more than a block.
            double expected = double(self->anchorTime_) +
                              double(self->samples_ - self->anchorSample_) * 1e6 / self->rate_;
            if (!self->anchored_ || std::abs(double(now) - expected) > frames * 1e6 / self->rate_) {
                self->anchorTime_ = now;
                self->anchorSample_ = self->samples_;
                self->anchored_ = true;
            }
            self->blockFrames_ = unsigned(frames);
            self->anchorLock_.unlock();
        }
        float* left = out[0];
        float* right = outputs > 1 ? out[1] : out[0];
        self->events_.Render(self->synth_, self->samples_, unsigned(frames), left, right);
        self->samples_ += uint64_t(frames);
        return FLUID_OK;
    }

    fluid_settings_t* settings_ = nullptr;
    fluid_synth_t* synth_ = nullptr;
    fluid_audio_driver_t* audio_ = nullptr;
    bool timed_ = false;
    bool offline_ = false;
    TimedSynthEvents events_;
    uint64_t samples_ = 0; // rendered so far; the audio thread's own
    double rate_ = 44100;
    PiMutex anchorLock_; // the map from our clock to samples
    bool anchored_ = false;
    uint64_t anchorTime_ = 0, anchorSample_ = 0;
    unsigned blockFrames_ = 0;
};

class SynthSink : public OutputSink, private StreamHandler {
public:
    explicit SynthSink(SynthEngine* engine) : engine_(engine) {}

    MMRESULT Send(const uint8_t* bytes, size_t count) override { return SendAt(bytes, count, 0); }

    MMRESULT SendAt(const uint8_t* bytes, size_t count, uint64_t dueMicros) override {
        std::lock_guard lock(mutex_); // the parser; FluidSynth locks for itself
        due_ = dueMicros;
        refused_ = false;
        parser_.Feed(bytes, count, *this);
        return refused_ ? MIDIERR_NOTREADY : MMSYSERR_NOERROR;
    }

private:
    void ShortMessage(uint32_t packed) override {
        if (!engine_->Timed())
            ApplySynthMessage(engine_->synth(), packed);
        else if (!engine_->events().Push(engine_->SampleFor(due_), packed))
            refused_ = true; // sent again once the audio has taken some
    }

    void SysExBytes(const uint8_t* bytes, size_t count) override {
        sysex_.insert(sysex_.end(), bytes, bytes + count);
    }

    void SysExEnd(bool complete) override {
        if (complete &&
            (!engine_->Timed() ||
             !engine_->events().PushSysEx(engine_->SampleFor(due_), sysex_.data(), sysex_.size())))
            ApplySynthSysEx(engine_->synth(), sysex_);
        sysex_.clear();
    }

    SynthEngine* engine_;
    std::mutex mutex_;
    StreamParser parser_;
    std::vector<uint8_t> sysex_;
    uint64_t due_ = 0;
    bool refused_ = false;
};

std::unique_ptr<OutputSink> OpenSynth(MMRESULT* error, MMRESULT failure) {
    SynthEngine* engine = SynthEngine::Get();
    if (!engine) {
        *error = failure;
        return nullptr;
    }
    return std::make_unique<SynthSink>(engine);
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

bool UseOfflineClock(double sampleRate, uint64_t originMicros) {
    if (mm::SynthEngine::Loaded())
        return false;
    mm::Offline() = mm::OfflineClock{true, sampleRate, originMicros};
    return true;
}

bool RenderTimed(uint64_t start, unsigned frames, float* left, float* right) {
    mm::SynthEngine* engine = mm::SynthEngine::Get();
    if (!engine || !engine->IsOffline())
        return false;
    engine->events().Render(engine->synth(), start, frames, left, right);
    return true;
}

} // namespace synth

} // namespace platform
