// Real MIDI through JACK: a private dummy-driver server, a peer client with an input and an
// output port that echoes what it hears, and our devices sending to the peer and hearing it back.
#include "platform/mmsystem.h"

#include "callback_log.h"

#include <jack/jack.h>
#include <rtmidi/RtMidi.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <initializer_list>
#include <mutex>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace platform;
using namespace std::chrono_literals;

namespace {

using mmtest::Bytes;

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
bool WaitConnected(std::initializer_list<const char*> ports) {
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

TEST(MmsystemJack, NotesAndSystemExclusivePassBetweenRealPorts) {
    // Instrumented clients miss JACK's cycle deadlines: the server then drops and repeats
    // events (measured: duplicated notes, lost ones). The normal build runs this test.
    if (kThreadSanitizer)
        GTEST_SKIP() << "JACK cannot keep its real-time deadlines under ThreadSanitizer";
    JackServer server;
    std::string problem;
    ASSERT_TRUE(server.Start(&problem)) << problem;
    auto peer = std::make_unique<EchoPeer>();
    auto leaving = std::make_unique<RtMidiIn>(RtMidi::UNIX_JACK, "qvbxleaving");
    leaving->openVirtualPort("in");

    midiRescanDevices();
    int outId = mmtest::FindOutput("qvbxpeerin:in");
    int inId = mmtest::FindInput("qvbxpeerout:out");
    ASSERT_GE(outId, 0);
    ASSERT_GE(inId, 0);
    // Our own ports are not offered as devices.
    for (unsigned i = 0; i < midiInGetNumDevs(); ++i) {
        MidiInCaps caps;
        midiInGetDevCaps(i, &caps);
        EXPECT_NE(std::string(caps.productName).rfind("Quaverbox", 0), 0u) << caps.productName;
    }

    mmtest::CallbackLog outLog, inLog;
    HMIDIOUT out = nullptr;
    HMIDIIN in = nullptr;
    ASSERT_EQ(midiOutOpen(&out, outId, mmtest::CallbackLog::Callback, outLog.Instance(),
                          CALLBACK_FUNCTION),
              MMSYSERR_NOERROR);
    ASSERT_EQ(
        midiInOpen(&in, inId, mmtest::CallbackLog::Callback, inLog.Instance(), CALLBACK_FUNCTION),
        MMSYSERR_NOERROR);
    std::vector<uint8_t> buffer(8192);
    MidiHeader inHeader;
    inHeader.data = buffer.data();
    inHeader.bufferLength = static_cast<uint32_t>(buffer.size());
    ASSERT_EQ(midiInPrepareHeader(in, &inHeader, sizeof inHeader), MMSYSERR_NOERROR);
    ASSERT_EQ(midiInAddBuffer(in, &inHeader, sizeof inHeader), MMSYSERR_NOERROR);
    ASSERT_EQ(midiInStart(in), MMSYSERR_NOERROR);
    ASSERT_TRUE(WaitConnected({"qvbxpeerin:in", "qvbxpeerout:out"}));

    ASSERT_EQ(midiOutShortMsg(out, 0x643C90), MMSYSERR_NOERROR);
    ASSERT_EQ(midiOutShortMsg(out, 0x003C80), MMSYSERR_NOERROR);
    auto data = inLog.Wait(MIM_DATA, 2);
    ASSERT_EQ(data.size(), 2u);
    EXPECT_EQ(data[0].p1, 0x643C90u);
    EXPECT_EQ(data[1].p1, 0x003C80u);
    EXPECT_GE(data[1].p2, data[0].p2);

    Bytes sysex = mmtest::SysEx(4096, 0);
    for (size_t i = 1; i + 1 < sysex.size(); ++i)
        sysex[i] = static_cast<uint8_t>(i % 128);
    MidiHeader outHeader = mmtest::HeaderFor(sysex);
    ASSERT_EQ(midiOutPrepareHeader(out, &outHeader, sizeof outHeader), MMSYSERR_NOERROR);
    ASSERT_EQ(midiOutLongMsg(out, &outHeader, sizeof outHeader), MMSYSERR_NOERROR);
    ASSERT_EQ(outLog.Wait(MOM_DONE, 1).size(), 1u);
    auto longs = inLog.Wait(MIM_LONGDATA, 1);
    ASSERT_EQ(longs.size(), 1u);
    EXPECT_EQ(longs[0].bytes, sysex);

    // Longer than JACK passes whole: refused, not lost on the way.
    Bytes huge = mmtest::SysEx(17000, 0x01);
    MidiHeader hugeHeader = mmtest::HeaderFor(huge);
    ASSERT_EQ(midiOutPrepareHeader(out, &hugeHeader, sizeof hugeHeader), MMSYSERR_NOERROR);
    EXPECT_EQ(midiOutLongMsg(out, &hugeHeader, sizeof hugeHeader), MMSYSERR_INVALPARAM);

    auto heard = peer->Heard();
    ASSERT_EQ(heard.size(), 3u);
    EXPECT_EQ(heard[0], (Bytes{0x90, 0x3C, 0x64}));
    EXPECT_EQ(heard[2], sysex);

    // A port that goes away: its device answers instead of sending into nothing; others go on.
    HMIDIOUT gone = nullptr;
    ASSERT_EQ(midiOutOpen(&gone, mmtest::FindOutput("qvbxleaving:in"), nullptr, 0, CALLBACK_NULL),
              MMSYSERR_NOERROR);
    EXPECT_EQ(midiOutShortMsg(gone, 0x643C90), MMSYSERR_NOERROR);
    leaving.reset();
    MMRESULT answer = MMSYSERR_NOERROR;
    for (int i = 0; i < 100 && answer != MIDIERR_NODEVICE; ++i) {
        std::this_thread::sleep_for(50ms);
        answer = midiOutShortMsg(gone, 0x643C90);
    }
    EXPECT_EQ(answer, MIDIERR_NODEVICE);
    EXPECT_EQ(midiOutShortMsg(out, 0x003C80), MMSYSERR_NOERROR);
    EXPECT_EQ(midiOutClose(gone), MMSYSERR_NOERROR);

    // The server goes away: every JACK device answers so.
    server.Stop();
    answer = MMSYSERR_NOERROR;
    for (int i = 0; i < 100 && answer != MIDIERR_NODEVICE; ++i) {
        std::this_thread::sleep_for(50ms);
        answer = midiOutShortMsg(out, 0x643C90);
    }
    EXPECT_EQ(answer, MIDIERR_NODEVICE);

    ASSERT_EQ(midiInReset(in), MMSYSERR_NOERROR);
    EXPECT_EQ(midiInClose(in), MMSYSERR_NOERROR);
    EXPECT_EQ(midiOutUnprepareHeader(out, &outHeader, sizeof outHeader), MMSYSERR_NOERROR);
    EXPECT_EQ(midiOutClose(out), MMSYSERR_NOERROR);
    peer.reset();
    midiRescanDevices();
    EXPECT_EQ(mmtest::FindOutput("qvbxpeerin:in"), -1);
}

} // namespace
