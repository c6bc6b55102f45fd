// JACK MIDI ports: outputs through RtMidi, inputs through a JACK client of our own (RtMidi's JACK
// input drops System Exclusive messages above 16 380 bytes without a word; read directly, every
// event arrives whatever its size, and pieces of one message are joined by the input's parser).
// A small client of our own watches the server: when it stops, or a port we send to goes away,
// sends answer MIDIERR_NODEVICE (RtMidi would drop them silently).
#include "platform/mmsystem/backend.h"
#include "platform/mmsystem/device_names.h"
#include "platform/mmsystem/rtmidi_port.h"

#include <jack/jack.h>
#include <jack/midiport.h>

#include <map>
#include <mutex>

namespace platform::mm {

namespace {

void QuietJack(const char*) {}

// RtMidi's JACK output drops longer messages without a word (its buffer holds 16 KB), and its
// JACK input drops them above 16 380 bytes.
constexpr size_t kJackMaxMessage = 16000;

class JackWatch {
public:
    static std::shared_ptr<JackWatch> Connect() {
        jack_set_error_function(QuietJack);
        jack_set_info_function(QuietJack);
        jack_status_t status{};
        std::string name = std::string(kClientName) + "-watch";
        jack_client_t* client = jack_client_open(name.c_str(), JackNoStartServer, &status);
        if (!client)
            return nullptr;
        auto watch = std::shared_ptr<JackWatch>(new JackWatch(client));
        jack_on_shutdown(client, OnShutdown, watch.get());
        jack_set_port_registration_callback(client, OnPortRegistration, watch.get());
        if (jack_activate(client) != 0)
            return nullptr;
        return watch;
    }

    ~JackWatch() {
        // libjack crashes closing a client whose server has died; such a client is left as it
        // is (a few bytes, once per server that went away).
        if (alive_)
            jack_client_close(client_);
    }

    bool Alive() const { return alive_; }

    // A flag that stays true while `portName` exists.
    std::shared_ptr<std::atomic<bool>> Watch(const std::string& portName) {
        auto flag = std::make_shared<std::atomic<bool>>(true);
        std::lock_guard lock(mutex_);
        watched_.emplace(portName, flag);
        if (!alive_ || !jack_port_by_name(client_, portName.c_str()))
            *flag = false;
        return flag;
    }

    uint64_t PeriodMicros() const {
        jack_nframes_t rate = jack_get_sample_rate(client_);
        return rate ? uint64_t(jack_get_buffer_size(client_)) * 1000000 / rate : 0;
    }

private:
    explicit JackWatch(jack_client_t* client) : client_(client) {}

    static void OnShutdown(void* arg) {
        auto* self = static_cast<JackWatch*>(arg);
        self->alive_ = false;
        std::lock_guard lock(self->mutex_);
        for (auto& [name, weak] : self->watched_)
            if (auto flag = weak.lock())
                *flag = false;
    }

    // On JACK's notification thread.
    static void OnPortRegistration(jack_port_id_t, int registered, void* arg) {
        auto* self = static_cast<JackWatch*>(arg);
        if (registered)
            return;
        std::lock_guard lock(self->mutex_);
        for (auto it = self->watched_.begin(); it != self->watched_.end();) {
            auto flag = it->second.lock();
            if (!flag) {
                it = self->watched_.erase(it);
                continue;
            }
            if (!jack_port_by_name(self->client_, it->first.c_str()))
                *flag = false;
            ++it;
        }
    }

    jack_client_t* client_;
    std::atomic<bool> alive_{true};
    std::mutex mutex_;
    std::multimap<std::string, std::weak_ptr<std::atomic<bool>>> watched_;
};

std::mutex watchMutex;
std::shared_ptr<JackWatch> watch;

std::shared_ptr<JackWatch> CurrentWatch() {
    std::lock_guard lock(watchMutex);
    return watch && watch->Alive() ? watch : nullptr;
}

// One JACK input port connected from the chosen port. Events are stamped with the time JACK gives
// their frame, so their time stamps do not depend on when our threads run.
class JackInputSource : public InputSource {
public:
    explicit JackInputSource(MidiInDevice* device) : device_(device) {}

    ~JackInputSource() override {
        if (!client_)
            return;
        // As for the watch: a client whose server died is not closed (libjack would crash).
        if (CurrentWatch()) {
            jack_deactivate(client_);
            jack_client_close(client_);
        }
    }

    bool Open(const std::string& portName, MMRESULT* error) {
        jack_status_t status{};
        client_ = jack_client_open(kClientName, JackNoStartServer, &status);
        if (!client_) {
            *error = MIDIERR_NODEVICE;
            return false;
        }
        port_ = jack_port_register(client_, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
        if (!port_ || jack_set_process_callback(client_, Process, this) != 0 ||
            jack_activate(client_) != 0) {
            *error = MMSYSERR_ERROR;
            return false;
        }
        if (jack_connect(client_, portName.c_str(), jack_port_name(port_)) != 0) {
            *error = MIDIERR_NODEVICE;
            return false;
        }
        return true;
    }

    uint64_t NowMicros() const override { return jack_get_time(); }

private:
    // JACK's real-time thread: no locks, no allocation.
    static int Process(jack_nframes_t frames, void* arg) {
        auto* self = static_cast<JackInputSource*>(arg);
        void* buffer = jack_port_get_buffer(self->port_, frames);
        jack_nframes_t cycleStart = jack_last_frame_time(self->client_);
        uint32_t count = jack_midi_get_event_count(buffer);
        for (uint32_t i = 0; i < count; ++i) {
            jack_midi_event_t event;
            if (jack_midi_event_get(&event, buffer, i) != 0 || event.size == 0)
                continue;
            jack_time_t at = jack_frames_to_time(self->client_, cycleStart + event.time);
            PushInput(self->device_, event.buffer, event.size, at);
        }
        return 0;
    }

    MidiInDevice* device_;
    jack_client_t* client_ = nullptr;
    jack_port_t* port_ = nullptr;
};

} // namespace

bool JackServerRunning() {
    return CurrentWatch() != nullptr;
}

void RefreshJack() {
    std::lock_guard lock(watchMutex);
    if (watch && watch->Alive())
        return;
    watch = JackWatch::Connect();
}

std::vector<OutputEntry> ListJackOutputs() {
    std::vector<OutputEntry> list;
    if (!CurrentWatch())
        return list; // RtMidi would only warn about the missing server
    for (const auto& port : ListRtMidiPorts(RtMidi::UNIX_JACK, true))
        list.push_back(RtMidiOutputEntry("jack-out:", port, [port](MMRESULT* error) {
            auto w = CurrentWatch();
            if (!w) {
                *error = MIDIERR_NODEVICE;
                return std::unique_ptr<OutputSink>();
            }
            RtMidiOutputOptions options;
            options.present = w->Watch(port);
            // A long message leaves at the next cycle; it is done two periods later, by when
            // RtMidi's buffer has room for the next one.
            options.longDelayMicros = 2 * w->PeriodMicros();
            options.maxMessageBytes = kJackMaxMessage;
            return OpenRtMidiOutput(RtMidi::UNIX_JACK, port, std::move(options), error);
        }));
    return list;
}

std::vector<InputEntry> ListJackInputs() {
    std::vector<InputEntry> list;
    if (!CurrentWatch())
        return list;
    for (const auto& port : ListRtMidiPorts(RtMidi::UNIX_JACK, false))
        list.push_back(
            RtMidiInputEntry("jack-in:", port, [port](MidiInDevice* device, MMRESULT* error) {
                if (!CurrentWatch()) {
                    *error = MIDIERR_NODEVICE;
                    return std::unique_ptr<InputSource>();
                }
                auto source = std::make_unique<JackInputSource>(device);
                if (!source->Open(port, error))
                    return std::unique_ptr<InputSource>();
                return std::unique_ptr<InputSource>(std::move(source));
            }));
    return list;
}

} // namespace platform::mm
