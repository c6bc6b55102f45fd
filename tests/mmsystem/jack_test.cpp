// Real MIDI through JACK: a private dummy-driver server, a peer client with an input and an
// output port that echoes what it hears, and our devices sending to the peer and hearing it back.
#include "platform/mmsystem.h"
#include "platform/mmtimer.h"

#include "callback_log.h"
#include "jack_support.h"

#include <jack/jack.h>
#include <jack/midiport.h>
#include <rtmidi/RtMidi.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

using namespace platform;
using namespace std::chrono_literals;

namespace {

using mmtest::Bytes;
using mmtest::CapturePeer;
using mmtest::EchoPeer;
using mmtest::JackServer;
using mmtest::kThreadSanitizer;
using mmtest::WaitConnected;

// Each message makes a round trip: our output, the peer's input, its echo, then our input. The
// test then takes away one port and finally the server, and checks what the open devices answer.
TEST(MmsystemJack, NotesAndSystemExclusivePassBetweenRealPorts) {
    // Instrumented clients miss JACK's cycle deadlines: the server then drops and repeats
    // events (measured: duplicated notes, lost ones). The normal build runs this test.
    if (kThreadSanitizer)
        GTEST_SKIP() << "JACK cannot keep its real-time deadlines under ThreadSanitizer";
    JackServer server;
    std::string problem;
    ASSERT_TRUE(server.Start(&problem)) << problem;
    // The peers connect to the running server and must have their ports open before the rescan
    // below, or they would not be in the device list.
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
        // A result of 0 from rfind with position 0 means that the name starts with the text.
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
    // 8192 bytes hold the 4096-byte message below in one piece, so a single MIM_LONGDATA is
    // expected.
    std::vector<uint8_t> buffer(8192);
    MidiHeader inHeader;
    inHeader.data = buffer.data();
    inHeader.bufferLength = static_cast<uint32_t>(buffer.size());
    ASSERT_EQ(midiInPrepareHeader(in, &inHeader, sizeof inHeader), MMSYSERR_NOERROR);
    ASSERT_EQ(midiInAddBuffer(in, &inHeader, sizeof inHeader), MMSYSERR_NOERROR);
    ASSERT_EQ(midiInStart(in), MMSYSERR_NOERROR);
    // Connections are made on later server cycles; a note sent before that would reach nobody.
    ASSERT_TRUE(WaitConnected({"qvbxpeerin:in", "qvbxpeerout:out"}));

    // The status is in the low byte, then the two data bytes: 0x643C90 travels as 90 3C 64.
    ASSERT_EQ(midiOutShortMsg(out, 0x643C90), MMSYSERR_NOERROR);
    ASSERT_EQ(midiOutShortMsg(out, 0x003C80), MMSYSERR_NOERROR);
    auto data = inLog.Wait(MIM_DATA, 2);
    ASSERT_EQ(data.size(), 2u);
    EXPECT_EQ(data[0].p1, 0x643C90u);
    EXPECT_EQ(data[1].p1, 0x003C80u);
    EXPECT_GE(data[1].p2, data[0].p2);

    Bytes sysex = mmtest::SysEx(4096, 0);
    // The remainder keeps the data bytes below 0x80, so none of them can be read as a status byte.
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
    // Note on, note off and the long message; the refused one must not have reached the peer.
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
    // The loss is noticed some time after the port closes, so the send is repeated for up to 5 s
    // (100 tries, 50 ms apart).
    for (int i = 0; i < 100 && answer != MIDIERR_NODEVICE; ++i) {
        std::this_thread::sleep_for(50ms);
        answer = midiOutShortMsg(gone, 0x643C90);
    }
    EXPECT_EQ(answer, MIDIERR_NODEVICE);
    EXPECT_EQ(midiOutShortMsg(out, 0x003C80), MMSYSERR_NOERROR);
    EXPECT_EQ(midiOutClose(gone), MMSYSERR_NOERROR);

    // The server goes away: every JACK device answers so.
    server.Stop();
    // Still MIDIERR_NODEVICE from the check above; without this reset the loop would not run at
    // all.
    answer = MMSYSERR_NOERROR;
    for (int i = 0; i < 100 && answer != MIDIERR_NODEVICE; ++i) {
        std::this_thread::sleep_for(50ms);
        answer = midiOutShortMsg(out, 0x643C90);
    }
    EXPECT_EQ(answer, MIDIERR_NODEVICE);

    // With the server gone, the handles must still reset, unprepare and close normally.
    ASSERT_EQ(midiInReset(in), MMSYSERR_NOERROR);
    EXPECT_EQ(midiInClose(in), MMSYSERR_NOERROR);
    EXPECT_EQ(midiOutUnprepareHeader(out, &outHeader, sizeof outHeader), MMSYSERR_NOERROR);
    EXPECT_EQ(midiOutClose(out), MMSYSERR_NOERROR);
    peer.reset();
    // The list changes with a rescan, after which the vanished peer can no longer be found.
    midiRescanDevices();
    EXPECT_EQ(mmtest::FindOutput("qvbxpeerin:in"), -1);
}

} // namespace

namespace {

// A JACK program that sends one long System Exclusive message: as one event when JACK's buffer
// takes it, else in as few pieces as it takes.
class LongSender {
public:
    // The callback is set before activation, because Process may run as soon as the client is
    // active. When the client cannot be opened, both pointers stay null and Ready() returns false.
    LongSender() {
        jack_status_t status{};
        client_ = jack_client_open("qvbxlong", JackNoStartServer, &status);
        if (!client_)
            return;
        port_ = jack_port_register(client_, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        jack_set_process_callback(client_, Process, this);
        jack_activate(client_);
    }
    ~LongSender() {
        if (client_) {
            // Deactivating first ends the calls to Process, which uses this object's members.
            jack_deactivate(client_);
            jack_client_close(client_);
        }
    }
    bool Ready() const { return client_ && port_; }
    // The message is stored before armed_ is set, because Process reads it from JACK's thread once
    // it sees the flag. The send position is not rewound, so one object sends one message.
    void Send(const Bytes& message) {
        message_ = message;
        armed_ = true;
    }
    bool Done() const { return !armed_; }
    size_t Pieces() const { return pieces_; }

private:
    static int Process(jack_nframes_t frames, void* arg) {
        auto* self = static_cast<LongSender*>(arg);
        void* buffer = jack_port_get_buffer(self->port_, frames);
        // An output buffer has to be cleared in each cycle, even with nothing to send, or it could
        // still hold old events.
        jack_midi_clear_buffer(buffer);
        if (!self->armed_)
            return 0;
        // The piece is what is left or the largest event that fits, whichever is smaller. If the
        // buffer took 32 000 bytes, a message of 40 000 would go as 32 000 and then 8 000 in the
        // next cycle.
        size_t n = std::min(self->message_.size() - self->sent_, jack_midi_max_event_size(buffer));
        if (n == 0)
            return 0;
        // If no space can be reserved, the position stays where it is and the next cycle tries the
        // same bytes again.
        if (jack_midi_data_t* out = jack_midi_event_reserve(buffer, 0, n)) {
            std::copy_n(self->message_.data() + self->sent_, n, out);
            self->sent_ += n;
            self->pieces_ += 1;
        }
        if (self->sent_ == self->message_.size())
            self->armed_ = false;
        return 0;
    }

    jack_client_t* client_ = nullptr;
    jack_port_t* port_ = nullptr;
    Bytes message_;
    // Touched only in Process, so it needs no lock; the two atomics below are shared with the
    // test's thread.
    size_t sent_ = 0;
    std::atomic<size_t> pieces_{0};
    std::atomic<bool> armed_{false};
};

TEST(MmsystemJack, SystemExclusiveLongerThanRtMidiTakesArrivesWhole) {
    if (kThreadSanitizer)
        GTEST_SKIP() << "JACK cannot keep its real-time deadlines under ThreadSanitizer";
    JackServer server;
    std::string problem;
    ASSERT_TRUE(server.Start(&problem)) << problem;
    // Declared after the server, so it is destroyed first and closes its client while the server
    // still runs.
    LongSender sender;
    ASSERT_TRUE(sender.Ready());
    midiRescanDevices();
    int inId = mmtest::FindInput("qvbxlong:out");
    ASSERT_GE(inId, 0);
    mmtest::CallbackLog log;
    HMIDIIN in = nullptr;
    ASSERT_EQ(
        midiInOpen(&in, inId, mmtest::CallbackLog::Callback, log.Instance(), CALLBACK_FUNCTION),
        MMSYSERR_NOERROR);
    // The message of 40 000 bytes fills four buffers of 8192 (32 768) and puts 7232 in a fifth.
    // The sixth stays queued as a spare.
    std::vector<std::vector<uint8_t>> memory(6, std::vector<uint8_t>(8192));
    // Sized once and never grown, since the device keeps the addresses of the queued headers.
    std::vector<MidiHeader> headers(memory.size());
    for (size_t i = 0; i < memory.size(); ++i) {
        headers[i].data = memory[i].data();
        headers[i].bufferLength = uint32_t(memory[i].size());
        ASSERT_EQ(midiInPrepareHeader(in, &headers[i], sizeof headers[i]), MMSYSERR_NOERROR);
        ASSERT_EQ(midiInAddBuffer(in, &headers[i], sizeof headers[i]), MMSYSERR_NOERROR);
    }
    ASSERT_EQ(midiInStart(in), MMSYSERR_NOERROR);
    ASSERT_TRUE(WaitConnected({"qvbxlong:out"}));

    Bytes message = mmtest::SysEx(40000, 0);
    // The pattern repeats every 127 bytes, which does not divide the buffer size: 8192 leaves 64
    // over. Buffers returned in the wrong order would therefore change the joined bytes; a period
    // of 128 would make full buffers look almost the same.
    for (size_t i = 1; i + 1 < message.size(); ++i)
        message[i] = static_cast<uint8_t>(i % 127);
    sender.Send(message);
    auto longs = log.Wait(MIM_LONGDATA, 5);
    ASSERT_EQ(longs.size(), 5u) << "sent in " << sender.Pieces() << " pieces";
    Bytes joined;
    // The parts are joined in the order they came back, with no header left out or repeated.
    for (const auto& e : longs)
        joined.insert(joined.end(), e.bytes.begin(), e.bytes.end());
    EXPECT_EQ(joined, message);
    EXPECT_TRUE(log.Of(MIM_LONGERROR).empty());
    EXPECT_TRUE(log.Of(MIM_ERROR).empty());

    // Gives back the sixth header, which is still queued, before the input is closed and its
    // memory goes away.
    ASSERT_EQ(midiInReset(in), MMSYSERR_NOERROR);
    EXPECT_EQ(midiInClose(in), MMSYSERR_NOERROR);
}

// Thousands of messages sent from two threads at once, some at once and some for an exact time,
// repeated: every one arrives, in the order each thread sent it.
TEST(MmsystemJack, ConcurrentSendsAllArriveInOrder) {
    if (kThreadSanitizer)
        GTEST_SKIP() << "JACK cannot keep its real-time deadlines under ThreadSanitizer";
    JackServer server;
    std::string problem;
    ASSERT_TRUE(server.Start(&problem)) << problem;
    // Its default room of 65 536 events covers the 18 000 sent in three rounds.
    CapturePeer capture;
    ASSERT_TRUE(capture.Ready());
    midiRescanDevices();
    int outId = mmtest::FindOutput("qvbxcapture:in");
    ASSERT_GE(outId, 0);
    HMIDIOUT out = nullptr;
    ASSERT_EQ(midiOutOpen(&out, outId, nullptr, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    ASSERT_TRUE(WaitConnected({"qvbxcapture:in"}));
    constexpr uint32_t kEach = 3000;
    for (int round = 0; round < 3; ++round) {
        auto sender = [out](uint32_t channel) {
            for (uint32_t i = 0; i < kEach; ++i) {
                // The two data bytes encode the index, so the receiver can check the order. For i
                // = 300 on channel 1 the note is 300 & 0x7F = 0x2C and the velocity 1 + 2 = 3,
                // giving 0x032C91. Velocity starts at 1 because a note on with velocity 0 means
                // note off.
                uint32_t message = (0x90 | channel) | (i & 0x7F) << 8 | (1 + (i >> 7)) << 16;
                // Channel 0 uses 0, which sends at once; channel 1 asks for a time 0 to 499
                // microseconds ahead. The offset falls from 499 back to 0 at i = 500, so a message
                // can be due before the one sent ahead of it and must still arrive after it.
                uint64_t due = channel == 1 ? timeGetTimeMicros() + i % 500 : 0;
                MMRESULT result;
                // MIDIERR_NOTREADY is the one answer that is retried, with the same message and
                // due time, so nothing is skipped.
                while ((result = midiOutShortMsgAt(out, message, due)) == MIDIERR_NOTREADY)
                    std::this_thread::sleep_for(1ms);
                ASSERT_EQ(result, MMSYSERR_NOERROR);
            }
        };
        std::thread a(sender, 0), b(sender, 1);
        a.join();
        b.join();
        // Count() keeps growing over the rounds, so the target is 6000, then 12 000, then 18 000.
        // Take() below returns just the new events.
        for (int i = 0; i < 200 && capture.Count() < (round + 1) * 2 * kEach; ++i)
            std::this_thread::sleep_for(25ms);
        // Holds the next index expected on each channel. The two channels may mix freely; order is
        // checked within each one.
        std::vector<uint32_t> next(2, 0);
        for (const auto& event : capture.Take()) {
            ASSERT_EQ(event.bytes.size(), 3u);
            uint32_t channel = event.bytes[0] & 0x0F;
            ASSERT_LT(channel, 2u);
            uint32_t i = next[channel]++;
            EXPECT_EQ(event.bytes[1], i & 0x7F) << "channel " << channel << " message " << i;
            EXPECT_EQ(event.bytes[2], 1 + (i >> 7)) << "channel " << channel << " message " << i;
        }
        // Catches messages missing at the end of a round, which the checks in the loop cannot see.
        EXPECT_EQ(next, (std::vector<uint32_t>{kEach, kEach})) << "round " << round;
    }
    EXPECT_EQ(midiOutClose(out), MMSYSERR_NOERROR);
}

} // namespace
