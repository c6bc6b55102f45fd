// A JACK server and peers of our own for the tests that pass MIDI through real JACK ports.
#pragma once

#include "callback_log.h"

#include <jack/jack.h>
#include <jack/midiport.h>
#include <rtmidi/RtMidi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <initializer_list>
#include <mutex>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace mmtest {

using namespace std::chrono_literals;

// `jackd -d dummy` under a name of its own (tests may run side by side), stopped by its process
// id and by nobody else. Synchronous mode (-S): on a busy machine a client that misses its cycle
// would otherwise have its last events read again, or lost.
class JackServer {
public:
    bool Start(std::string* problem, unsigned period = 256) {
        name_ = "qvbxtest-" + std::to_string(getpid());
        setenv("JACK_DEFAULT_SERVER", name_.c_str(), 1);
        setenv("JACK_NO_START_SERVER", "1", 1);
        if (access("/usr/bin/jackd", X_OK) != 0) {
            *problem = "jackd is not installed (scripts/install-deps installs jackd2)";
            return false;
        }
        pid_ = fork();
        if (pid_ < 0) {
            *problem = "cannot start jackd";
            pid_ = 0;
            return false;
        }
        if (pid_ == 0) {
            // The server goes with this process, even when a test crashes.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            const std::string frames = std::to_string(period);
            execl("/usr/bin/jackd", "jackd", "-S", "-n", name_.c_str(), "-d", "dummy", "-r",
                  "48000", "-p", frames.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        // Ready when a client can connect; until then libjack complains at every try.
        jack_set_error_function([](const char*) {});
        auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline) {
            jack_status_t status{};
            if (jack_client_t* c = jack_client_open("qvbxprobe", JackNoStartServer, &status)) {
                jack_client_close(c);
                return true;
            }
            int wstatus = 0;
            if (waitpid(pid_, &wstatus, WNOHANG) == pid_) {
                pid_ = 0;
                *problem = "jackd exited at once";
                return false;
            }
            std::this_thread::sleep_for(50ms);
        }
        *problem = "jackd did not answer within 10 s";
        return false;
    }

    void Stop() {
        if (pid_ <= 0)
            return;
        kill(pid_, SIGTERM);
        for (int i = 0; i < 100; ++i) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = 0;
                return;
            }
            std::this_thread::sleep_for(50ms);
        }
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = 0;
    }

    ~JackServer() { Stop(); }

private:
    std::string name_;
    pid_t pid_ = 0;
};

// Another JACK program: what reaches its input goes back out of its output.
class EchoPeer {
public:
    EchoPeer() : in_(RtMidi::UNIX_JACK, "qvbxpeerin"), out_(RtMidi::UNIX_JACK, "qvbxpeerout") {
        in_.ignoreTypes(false, false, false);
        in_.setCallback(OnMessage, this);
        in_.openVirtualPort("in");
        out_.openVirtualPort("out");
    }

    std::vector<Bytes> Heard() {
        std::lock_guard lock(mutex_);
        return heard_;
    }

private:
    static void OnMessage(double, std::vector<unsigned char>* message, void* user) {
        auto* self = static_cast<EchoPeer*>(user);
        self->out_.sendMessage(message);
        std::lock_guard lock(self->mutex_);
        self->heard_.emplace_back(message->begin(), message->end());
    }

    RtMidiIn in_;
    RtMidiOut out_;
    std::mutex mutex_;
    std::vector<Bytes> heard_;
};

// A JACK program of our own with one MIDI input, "qvbxcapture:in": records the frame of every
// event that reaches it. Its process callback only appends to storage reserved beforehand.
class CapturePeer {
public:
    struct Event {
        jack_nframes_t frame = 0;
        jack_time_t time = 0; // the frame on JACK's clock, as the server maps it in that cycle
        Bytes bytes;
    };

    explicit CapturePeer(size_t room = 1 << 16) {
        events_.resize(room);
        for (Event& e : events_)
            e.bytes.reserve(3); // the process callback never allocates
        jack_status_t status{};
        client_ = jack_client_open("qvbxcapture", JackNoStartServer, &status);
        if (!client_)
            return;
        port_ = jack_port_register(client_, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
        jack_set_process_callback(client_, Process, this);
        jack_activate(client_);
    }
    ~CapturePeer() {
        if (client_) {
            jack_deactivate(client_);
            jack_client_close(client_);
        }
    }
    bool Ready() const { return client_ && port_; }
    jack_client_t* Client() const { return client_; }

    // Everything captured since the last call.
    std::vector<Event> Take() {
        size_t end = count_.load();
        std::vector<Event> out(events_.begin() + long(taken_), events_.begin() + long(end));
        taken_ = end;
        return out;
    }
    size_t Count() const { return count_.load(); }

private:
    static int Process(jack_nframes_t frames, void* arg) {
        auto* self = static_cast<CapturePeer*>(arg);
        void* buffer = jack_port_get_buffer(self->port_, frames);
        jack_nframes_t start = jack_last_frame_time(self->client_);
        uint32_t n = jack_midi_get_event_count(buffer);
        size_t at = self->count_.load();
        for (uint32_t i = 0; i < n && at < self->events_.size(); ++i) {
            jack_midi_event_t event;
            if (jack_midi_event_get(&event, buffer, i) != 0)
                continue;
            Event& e = self->events_[at++];
            e.frame = start + event.time;
            e.time = jack_frames_to_time(self->client_, e.frame);
            // Short messages fit the vector's own small reserve made at construction.
            e.bytes.assign(event.buffer, event.buffer + std::min<size_t>(event.size, 3));
        }
        self->count_.store(at);
        return 0;
    }

    jack_client_t* client_ = nullptr;
    jack_port_t* port_ = nullptr;
    std::vector<Event> events_;
    std::atomic<size_t> count_{0};
    size_t taken_ = 0;
};

// Waits until each port has a connection (ours are made on the server's next cycles).
inline bool WaitConnected(std::initializer_list<const char*> ports) {
    jack_status_t status{};
    jack_client_t* probe = jack_client_open("qvbxprobe", JackNoStartServer, &status);
    if (!probe)
        return false;
    bool all = false;
    for (int i = 0; i < 200 && !all; ++i) {
        all = true;
        for (const char* name : ports) {
            jack_port_t* port = jack_port_by_name(probe, name);
            all = all && port && jack_port_connected(port) > 0;
        }
        if (!all)
            std::this_thread::sleep_for(25ms);
    }
    jack_client_close(probe);
    return all;
}

#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadSanitizer = true;
#elif defined(__has_feature)
constexpr bool kThreadSanitizer = __has_feature(thread_sanitizer);
#else
constexpr bool kThreadSanitizer = false;
#endif

} // namespace mmtest
