// "Quaverbox Synth": FluidSynth with the General MIDI sound font, playing to the desktop's sound
// server, so a new user hears a song without any MIDI hardware. The MIDI Mapper routes here.
// Playing to a sound server, every message takes effect at the sample of its exact time, a
// constant latency (one audio block and a margin) later: the audio callback renders up to each
// message and applies it there.
// The sound font loads on a thread of its own, started by the first open, so that a program's
// window does not wait for it; whatever needs the synthesiser waits until it is there.
#include "platform/mmsystem.h"
#include "platform/mmsystem/backend.h"
#include "platform/mmsystem/stream_parser.h"
#include "platform/mmsystem/synth_events.h"
#include "platform/mmtimer.h"

#include <alsa/asoundlib.h>
#include <fluidsynth.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>

namespace platform {
namespace mm {

bool JackServerRunning(); // jack_backend.cpp

namespace {

const char* const kAudioDrivers[] = {"pulseaudio", "pipewire", "alsa", "jack"};
constexpr int kDrumChannel = 9;
constexpr int kDrumBank = 128; // FluidSynth's bank of drum kits
constexpr uint16_t kDrumBit = 1u << kDrumChannel;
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

std::string SoundFontToLoad(const synth::SynthSettings& chosen) {
    if (const char* named = std::getenv("QVBX_SOUNDFONT"); named && *named)
        return named;
    return chosen.soundFont.empty() ? synth::DefaultSoundFont() : chosen.soundFont;
}

// Loaded once (by SynthLoader) and kept for the life of the process.
class SynthEngine {
public:
    explicit SynthEngine(const synth::SynthSettings& chosen) {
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
        const std::string font = SoundFontToLoad(chosen);
        if (access(font.c_str(), R_OK) == 0)
            font_ = fluid_synth_sfload(synth_, font.c_str(), 1);
        if (font_ == FLUID_FAILED) {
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

    // With dynamic sample loading a preset's samples are read when a channel first selects it:
    // inside the audio callback, tens of milliseconds for one preset, a dropout. Pinned presets
    // are read on the caller's thread instead, and stay in memory until let go.
    void Pin(int bank, int program) {
        std::lock_guard lock(pinLock_);
        const int key = Key(bank, program);
        if (PinLocked(key))
            held_[0].insert(key);
    }

    // midiOutCachePatches and midiOutCacheDrumPatches: one word per program (or drum key), one
    // bit per channel. Programs stand for presets of bank `bankOrPatch` on melodic channels and
    // for drum kits on the drum channel; drum keys all belong to the kit `bankOrPatch`. A missing
    // kit falls back to the standard one, as FluidSynth (and any General MIDI device) plays it.
    MMRESULT Cache(bool drums, unsigned bankOrPatch, uint16_t* words, unsigned flags) {
        std::lock_guard lock(pinLock_);
        std::set<int>& mine = held_[drums ? 1 : 0];
        // A run asks for what its song needs, and what earlier songs needed may go (a preset
        // a channel still selects stays loaded all the same).
        std::set<int> wanted;
        bool all = true;
        for (unsigned n = 0; n < 128; ++n) {
            std::pair<uint16_t, int> presets[2]; // channel bits, preset
            int count = 0;
            if (!drums)
                presets[count++] = {uint16_t(~kDrumBit), Key(int(bankOrPatch), int(n))};
            presets[count++] = {kDrumBit, Key(kDrumBank, int(drums ? bankOrPatch : n))};
            uint16_t query = 0;
            for (int i = 0; i < count; ++i) {
                const auto [bits, key] = presets[i];
                if (flags == MIDI_CACHE_QUERY) {
                    query |= Held(key) ? bits : 0;
                } else if (flags == MIDI_UNCACHE) {
                    mine.erase(key);
                    Release(key);
                } else if (words[n] & bits) {
                    int got = PinLocked(key, wanted) ? key : -1;
                    if (got < 0 && key >> 7 == kDrumBank && PinLocked(Key(kDrumBank, 0), wanted))
                        got = Key(kDrumBank, 0);
                    if (got >= 0) {
                        wanted.insert(got);
                    } else {
                        words[n] &= uint16_t(~bits);
                        all = false;
                    }
                }
            }
            if (flags == MIDI_CACHE_QUERY || flags == MIDI_UNCACHE)
                words[n] = query;
        }
        if (flags == MIDI_CACHE_QUERY || flags == MIDI_UNCACHE)
            return MMSYSERR_NOERROR;
        std::swap(mine, wanted);
        for (int key : wanted)
            Release(key);
        if (flags == MIDI_CACHE_ALL && !all) {
            std::fill(words, words + 128, 0);
            return MMSYSERR_NOMEM;
        }
        return MMSYSERR_NOERROR;
    }

private:
    static int Key(int bank, int program) { return bank << 7 | (program & 0x7F); }

    bool Held(int key) const { return held_[0].count(key) || held_[1].count(key); }

    bool PinLocked(int key, const std::set<int>& alsoPinned = {}) {
        return Held(key) || alsoPinned.count(key) ||
               fluid_synth_pin_preset(synth_, font_, key >> 7, key & 0x7F) == FLUID_OK;
    }

    // Unpins a preset nobody holds any more.
    void Release(int key) {
        if (!Held(key))
            fluid_synth_unpin_preset(synth_, font_, key >> 7, key & 0x7F);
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
    int font_ = FLUID_FAILED;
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
    std::mutex pinLock_;
    // Pinned presets (bank << 7 | program): for programs and sends, and for the drum keys.
    std::set<int> held_[2];
};

// Loads the synthesiser once per process on a thread of its own. The first open starts it;
// whatever needs the synthesiser waits for it.
class SynthLoader {
public:
    static SynthLoader& Instance() {
        static SynthLoader loader;
        return loader;
    }

    // With the settings the opener has already read.
    void Start(const synth::SynthSettings& chosen) {
        std::lock_guard lock(mutex_);
        if (state_ != State::Idle)
            return;
        state_ = State::Loading;
        thread_ = std::thread([this, chosen] {
            auto* candidate = new SynthEngine(chosen);
            std::lock_guard done(mutex_);
            if (candidate->synth())
                engine_ = candidate;
            else
                delete candidate;
            state_ = State::Done;
            loaded_.notify_all();
        });
    }

    // Null when it could not load.
    SynthEngine* Wait() {
        if (!Started())
            Start(synth::ReadSynthSettings());
        std::unique_lock lock(mutex_);
        loaded_.wait(lock, [this] { return state_ == State::Done; });
        return engine_;
    }

    bool Started() {
        std::lock_guard lock(mutex_);
        return state_ != State::Idle;
    }

    bool Loading() {
        std::lock_guard lock(mutex_);
        return state_ == State::Loading;
    }

private:
    // A program that ends at once must not leave the thread inside FluidSynth.
    ~SynthLoader() {
        if (thread_.joinable())
            thread_.join();
    }

    enum class State { Idle, Loading, Done };
    std::mutex mutex_;
    std::condition_variable loaded_;
    State state_ = State::Idle;
    SynthEngine* engine_ = nullptr; // kept for the life of the process
    std::thread thread_;
};

class SynthSink : public OutputSink, private StreamHandler {
public:
    MMRESULT Send(const uint8_t* bytes, size_t count) override { return SendAt(bytes, count, 0); }

    MMRESULT SendAt(const uint8_t* bytes, size_t count, uint64_t dueMicros) override {
        std::lock_guard lock(mutex_); // the parser; FluidSynth locks for itself
        if (!engine_ && !(engine_ = SynthLoader::Instance().Wait()))
            return MIDIERR_NODEVICE; // the sound font looked right at the open, yet did not load
        due_ = dueMicros;
        refused_ = false;
        parser_.Feed(bytes, count, *this);
        return refused_ ? MIDIERR_NOTREADY : MMSYSERR_NOERROR;
    }

    MMRESULT CachePatches(bool drums, unsigned bankOrPatch, uint16_t* words,
                          unsigned flags) override {
        SynthEngine* engine = SynthLoader::Instance().Wait();
        return engine ? engine->Cache(drums, bankOrPatch, words, flags) : MIDIERR_NODEVICE;
    }

private:
    void ShortMessage(uint32_t packed) override {
        const unsigned status = packed & 0xFF, channel = status & 0x0F;
        const int data1 = (packed >> 8) & 0x7F;
        if ((status & 0xF0) == 0xB0 && data1 == 0)
            bank_[channel] = uint8_t((packed >> 16) & 0x7F);
        else if (status == 0xFF)
            bank_ = {};
        else if ((status & 0xF0) == 0xC0) // read now, not by the audio callback
            engine_->Pin(channel == kDrumChannel ? kDrumBank : bank_[channel], data1);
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

    SynthEngine* engine_ = nullptr; // once loaded
    std::mutex mutex_;
    StreamParser parser_;
    std::vector<uint8_t> sysex_;
    std::array<uint8_t, 16> bank_{}; // each channel's bank select, for the presets to read ahead
    uint64_t due_ = 0;
    bool refused_ = false;
};

// The open answers at once: whether the sound font is there and is one is quick to tell, and
// the rest of the load goes on behind.
std::unique_ptr<OutputSink> OpenSynth(MMRESULT* error, MMRESULT failure) {
    SynthLoader& loader = SynthLoader::Instance();
    bool usable = true;
    if (!loader.Started()) {
        const synth::SynthSettings chosen = synth::ReadSynthSettings();
        const std::string font = SoundFontToLoad(chosen);
        usable = access(font.c_str(), R_OK) == 0 && fluid_is_soundfont(font.c_str());
        if (usable)
            loader.Start(chosen);
    } else if (!loader.Loading()) {
        usable = loader.Wait() != nullptr;
    }
    if (!usable) {
        *error = failure;
        return nullptr;
    }
    return std::make_unique<SynthSink>();
}

OutputEntry SynthEntry(const char* name, uint16_t technology, const char* key, MMRESULT failure) {
    OutputEntry e;
    SetProductName(e.caps.productName, name);
    e.caps.technology = technology;
    e.caps.voices = 256;
    e.caps.notes = 256;
    e.caps.support = MIDICAPS_CACHE;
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

bool Loading() {
    return mm::SynthLoader::Instance().Loading();
}

void WaitLoaded() {
    if (mm::SynthLoader::Instance().Started())
        mm::SynthLoader::Instance().Wait();
}

bool RenderOffline(unsigned frames, std::vector<float>* interleaved) {
    mm::SynthEngine* engine = mm::SynthLoader::Instance().Wait();
    if (!engine || engine->HasAudio() || !interleaved)
        return false;
    interleaved->assign(size_t(frames) * 2, 0.0f);
    return fluid_synth_write_float(engine->synth(), static_cast<int>(frames), interleaved->data(),
                                   0, 2, interleaved->data(), 1, 2) == FLUID_OK;
}

bool UseOfflineClock(double sampleRate, uint64_t originMicros) {
    if (mm::SynthLoader::Instance().Started())
        return false;
    mm::Offline() = mm::OfflineClock{true, sampleRate, originMicros};
    return true;
}

bool RenderTimed(uint64_t start, unsigned frames, float* left, float* right) {
    mm::SynthEngine* engine = mm::SynthLoader::Instance().Wait();
    if (!engine || !engine->IsOffline())
        return false;
    engine->events().Render(engine->synth(), start, frames, left, right);
    return true;
}

} // namespace synth

} // namespace platform
