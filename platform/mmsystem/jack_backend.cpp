// JACK MIDI ports, through JACK clients of our own. Outputs place every message at the frame of
// its exact time, a constant latency later (RtMidi writes each one at the start of the next
// cycle, a period of jitter, and lost messages under concurrent sends). Inputs read every event
// whatever its size (RtMidi's JACK input drops System Exclusive messages above 16 380 bytes
// without a word); pieces of one message are joined by the input's parser.
// A small client of our own watches the server: when it stops, or a port we send to goes away,
// sends answer MIDIERR_NODEVICE (RtMidi would drop them silently).
#include "platform/mmsystem/backend.h"
#include "platform/mmsystem/device_names.h"
#include "platform/mmsystem/rtmidi_port.h"

#include "platform/mmtimer.h"
#include "platform/pi_mutex.h"

#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/ringbuffer.h>

#include <algorithm>
#include <cstring>

#include <map>
#include <mutex>

namespace platform::mm {

namespace {

void QuietJack(const char*) {}

// The longest message an output takes in one piece: one JACK MIDI event must fit the port's
// buffer of a cycle beside the others.
constexpr size_t kJackMaxMessage = 16000;
// What an output's latency adds to one period: room for the engine's thread to wake a little late
// and still reach the cycle its messages belong to.
constexpr uint64_t kJackMarginMicros = 1000;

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

// One JACK output port connected to the chosen port. Each message goes out at the frame of its
// due time plus a constant latency (one period and a margin), so it arrives at its exact frame
// whatever the period; a message the process callback finds late goes at the start of the cycle.
// Messages keep their order on the port.
class JackOutputSink : public OutputSink {
public:
    explicit JackOutputSink(std::shared_ptr<std::atomic<bool>> present)
        : present_(std::move(present)) {}

    ~JackOutputSink() override {
        if (client_ && CurrentWatch()) {
            jack_deactivate(client_);
            jack_client_close(client_);
        }
        if (ring_)
            jack_ringbuffer_free(ring_);
    }

    bool Open(const std::string& portName, MMRESULT* error) {
        ring_ = jack_ringbuffer_create(kRingBytes);
        jack_status_t status{};
        client_ = jack_client_open(kClientName, JackNoStartServer, &status);
        if (!ring_ || !client_) {
            *error = MIDIERR_NODEVICE;
            return false;
        }
        jack_ringbuffer_mlock(ring_);
        jack_nframes_t rate = jack_get_sample_rate(client_);
        periodMicros_ = rate ? uint64_t(jack_get_buffer_size(client_)) * 1000000 / rate : 0;
        port_ = jack_port_register(client_, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        if (!port_ || jack_set_process_callback(client_, Process, this) != 0 ||
            jack_set_buffer_size_callback(client_, BufferSize, this) != 0 ||
            jack_activate(client_) != 0) {
            *error = MMSYSERR_ERROR;
            return false;
        }
        if (jack_connect(client_, jack_port_name(port_), portName.c_str()) != 0) {
            *error = MIDIERR_NODEVICE;
            return false;
        }
        return true;
    }

    MMRESULT Send(const uint8_t* bytes, size_t count) override { return SendAt(bytes, count, 0); }

    MMRESULT SendAt(const uint8_t* bytes, size_t count, uint64_t dueMicros) override {
        if (present_ && !present_->load())
            return MIDIERR_NODEVICE;
        if (count == 0 || count > kJackMaxMessage)
            return MMSYSERR_INVALPARAM;
        // On JACK's clock: the due time's distance from now, so that our clock and JACK's need
        // not be the same one. A message later than the whole latency goes as soon as it can.
        const uint64_t now = timeGetTimeMicros();
        const uint64_t late = dueMicros != 0 && dueMicros < now ? now - dueMicros : 0;
        const uint64_t latency = LatencyMicros();
        Header header;
        header.jackTime = jack_get_time() + latency - std::min(late, latency);
        header.size = uint32_t(count);
        std::lock_guard lock(writeMutex_); // one writer at a time: the ring has a single one
        if (jack_ringbuffer_write_space(ring_) < sizeof header + count)
            return MIDIERR_NOTREADY; // tried again later, never dropped
        jack_ringbuffer_write(ring_, reinterpret_cast<const char*>(&header), sizeof header);
        jack_ringbuffer_write(ring_, reinterpret_cast<const char*>(bytes), count);
        return MMSYSERR_NOERROR;
    }

    uint64_t LongDoneDelayMicros(size_t) const override { return LatencyMicros() + periodMicros_; }
    size_t MaxMessageBytes() const override { return kJackMaxMessage; }

    uint64_t LatencyMicros() const { return periodMicros_.load() + kJackMarginMicros; }

private:
    static constexpr size_t kRingBytes = 1 << 17;

    struct Header {
        jack_time_t jackTime = 0;
        uint32_t size = 0;
    };

    static int BufferSize(jack_nframes_t frames, void* arg) {
        auto* self = static_cast<JackOutputSink*>(arg);
        jack_nframes_t rate = jack_get_sample_rate(self->client_);
        if (rate != 0)
            self->periodMicros_ = uint64_t(frames) * 1000000 / rate;
        return 0;
    }

    // JACK's real-time thread: no locks, no allocation. Writes every message whose frame falls
    // in this cycle; the rest wait in the ring for theirs.
    static int Process(jack_nframes_t frames, void* arg) {
        auto* self = static_cast<JackOutputSink*>(arg);
        void* buffer = jack_port_get_buffer(self->port_, frames);
        jack_midi_clear_buffer(buffer);
        const jack_nframes_t cycleStart = jack_last_frame_time(self->client_);
        jack_nframes_t last = 0;
        for (;;) {
            Header header;
            size_t waiting = jack_ringbuffer_read_space(self->ring_);
            if (waiting < sizeof header ||
                jack_ringbuffer_peek(self->ring_, reinterpret_cast<char*>(&header),
                                     sizeof header) != sizeof header ||
                waiting < sizeof header + header.size)
                break;
            const int64_t offset =
                int64_t(jack_time_to_frames(self->client_, header.jackTime)) - int64_t(cycleStart);
            if (offset >= int64_t(frames))
                break; // a later cycle's, and so is everything behind it
            const jack_nframes_t at = std::max<jack_nframes_t>(last, offset > 0 ? offset : 0);
            jack_midi_data_t* data = jack_midi_event_reserve(buffer, at, header.size);
            if (!data)
                break; // the cycle's buffer is full: the next cycle takes it
            jack_ringbuffer_read_advance(self->ring_, sizeof header);
            jack_ringbuffer_read(self->ring_, reinterpret_cast<char*>(data), header.size);
            last = at;
        }
        return 0;
    }

    std::shared_ptr<std::atomic<bool>> present_;
    jack_client_t* client_ = nullptr;
    jack_port_t* port_ = nullptr;
    jack_ringbuffer_t* ring_ = nullptr;
    std::atomic<uint64_t> periodMicros_{0};
    PiMutex writeMutex_;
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
            auto sink = std::make_unique<JackOutputSink>(w->Watch(port));
            if (!sink->Open(port, error))
                return std::unique_ptr<OutputSink>();
            return std::unique_ptr<OutputSink>(std::move(sink));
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
