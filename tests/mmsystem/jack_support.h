// A JACK server and peers of our own for the tests that pass MIDI through real JACK ports.
#pragma once

#include "callback_log.h"

#include <jack/jack.h>
#include <rtmidi/RtMidi.h>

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
    bool Start(std::string* problem) {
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
            execl("/usr/bin/jackd", "jackd", "-S", "-n", name_.c_str(), "-d", "dummy", "-r",
                  "48000", "-p", "256", static_cast<char*>(nullptr));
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
