// JACK MIDI ports through RtMidi. A small client of our own watches the server: when it stops,
// or a port we send to goes away, sends answer MIDIERR_NODEVICE (RtMidi would drop them
// silently).
#include "platform/mmsystem/backend.h"
#include "platform/mmsystem/device_names.h"
#include "platform/mmsystem/rtmidi_port.h"

#include <jack/jack.h>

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
                return OpenRtMidiInput(RtMidi::UNIX_JACK, port, device, error);
            }));
    return list;
}

} // namespace platform::mm
