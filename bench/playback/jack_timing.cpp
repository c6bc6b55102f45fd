// The library playing into a JACK port: a capturing JACK client of our own on a private dummy
// server records the frame of every message that reaches it, and when that frame falls on JACK's
// clock. Each is compared with the message's exact time on the tempo map, in frames; the constant
// latency (the median) is taken off and the spread that remains reported, at the periods 64, 256
// and 1024 frames. One line per period, the last the worst over all. QVBX_JACK_SECONDS of music per
// period (6 unless set).
#include "callback_log.h"
#include "jack_support.h"
#include "platform/memory.h"
#include "platform/messages.h"
#include "platform/mmsystem.h"
#include "platform/mmtimer.h"
#include "pulsark/client.h"
#include "pulsark/device_config.h"
#include "pulsark/library_state.h"
#include "pulsark/pulsark.h"
#include "tests/support/midi_bytes.h"
#include "tests/support/owner_window.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t kTimebase = 480;
constexpr uint32_t kUsPerQuarter = 500000;
constexpr int kTracks = 8;

using qvbx_test::PutQuantity;

// Notes on a grid of 1/48 of a quarter that no period divides evenly, each track offset from the
// others, all on one port: every (track, note) is one key so that arrivals can be matched.
std::vector<uint8_t> MakeTrack(int index, uint32_t quarters, std::vector<uint32_t>* ticks) {
    std::vector<uint8_t> out = {0x00, 0xFF, 0x21, 0x01, 0x00};
    uint32_t last = 0;
    uint8_t status = uint8_t(0x90 | index);
    for (uint32_t t = uint32_t(index) * 7; t + 20 < quarters * kTimebase; t += 70) {
        PutQuantity(out, t - last);
        out.insert(out.end(), {status, uint8_t(36 + index), 100});
        PutQuantity(out, 20);
        out.insert(out.end(), {status, uint8_t(36 + index), 0});
        last = t + 20;
        ticks->push_back(t);
        ticks->push_back(t + 20);
    }
    out.insert(out.end(), {0, 0xFF, 0x2F, 0});
    return out;
}

struct Figures {
    unsigned period = 0;
    size_t messages = 0, lost = 0, outside = 0;
    double latencyMs = 0;
    long earliest = 0, latest = 0;
};

bool RunPeriod(unsigned period, double seconds, Figures* f) {
    mmtest::JackServer server;
    std::string problem;
    if (!server.Start(&problem, period)) {
        std::printf("period %u: %s\n", period, problem.c_str());
        return false;
    }
    mmtest::CapturePeer capture(1 << 18);
    if (!capture.Ready()) {
        std::printf("period %u: no capturing client\n", period);
        return false;
    }
    platform::midiRescanDevices();
    int outId = mmtest::FindOutput("qvbxcapture:in");
    if (outId < 0) {
        std::printf("period %u: the capturing port is not offered\n", period);
        return false;
    }
    platform::MidiOutCaps caps;
    platform::midiOutGetDevCaps(unsigned(outId), &caps);
    std::string config = "D0," + std::to_string(pulsark::NameChecksum(caps.productName));
    bool stopped = false;
    platform::WindowId window = qvbx_test::OwnerWindow(stopped);
    pulsark::Session session;
    if (!session.Configure(config) || !session.Take(window)) {
        std::printf("period %u: cannot open the JACK output (error %d)\n", period,
                    session.ClearError());
        return false;
    }
    mmtest::WaitConnected({"qvbxcapture:in"});
    session.SetWaitForStart(false);
    session.SetSendStartStop(false);
    session.SetSendClock(false);
    session.SetTimebase(uint16_t(kTimebase));
    session.SetTempo(kUsPerQuarter);
    const uint32_t quarters = uint32_t(seconds * 2);
    std::vector<std::vector<uint32_t>> ticks(kTracks);
    std::vector<platform::MemHandle> blocks;
    for (int i = 0; i < kTracks; ++i) {
        std::vector<uint8_t> bytes = MakeTrack(i, quarters, &ticks[size_t(i)]);
        platform::MemHandle block =
            platform::GlobalAlloc(platform::GMEM_MOVEABLE | platform::GMEM_SHARE, bytes.size());
        std::memcpy(platform::GlobalLock(block), bytes.data(), bytes.size());
        platform::GlobalUnlock(block);
        blocks.push_back(block);
        session.HandInTrack(block, uint32_t(bytes.size()), uint16_t(i));
    }
    capture.Take();
    if (!session.Start()) {
        std::printf("period %u: start refused (error %d)\n", period, session.ClearError());
        return false;
    }
    uint64_t start;
    {
        pulsark::LibraryState& s = pulsark::State();
        std::lock_guard hold(s.engine);
        start = s.engineState.tempoRefUs;
    }
    // Our clock against JACK's, read side by side.
    const double jackOffset = double(jack_get_time()) - double(platform::timeGetTimeMicros());
    while (!stopped) {
        platform::WaitForMessage(20);
        platform::DispatchPendingMessages();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // the last cycles arrive
    std::vector<mmtest::CapturePeer::Event> got = capture.Take();
    session.ReleaseRun();
    session.Release();
    session.Exit();
    platform::DestroyWindowId(window);
    for (platform::MemHandle b : blocks)
        platform::GlobalFree(b);

    const double rate = jack_get_sample_rate(capture.Client());
    // When each arrival's frame falls on JACK's clock, per track in order.
    std::vector<std::vector<double>> arrived(kTracks);
    for (const auto& e : got)
        if (e.bytes.size() == 3 && (e.bytes[0] & 0xF0) == 0x90 && (e.bytes[0] & 0x0F) < kTracks)
            arrived[e.bytes[0] & 0x0F].push_back(double(e.time));
    // Against the exact time on the tempo map, in frames.
    std::vector<double> deviation;
    for (int i = 0; i < kTracks; ++i) {
        const auto& due = ticks[size_t(i)];
        f->lost +=
            due.size() > arrived[size_t(i)].size() ? due.size() - arrived[size_t(i)].size() : 0;
        for (size_t k = 0; k < std::min(due.size(), arrived[size_t(i)].size()); ++k) {
            double exact = double(start) + jackOffset + double(due[k]) * kUsPerQuarter / kTimebase;
            deviation.push_back((arrived[size_t(i)][k] - exact) * rate / 1e6);
        }
    }
    std::vector<double> sorted = deviation;
    std::sort(sorted.begin(), sorted.end());
    double median = sorted.empty() ? 0 : sorted[sorted.size() / 2];
    f->period = period;
    f->messages = deviation.size();
    f->latencyMs = median / rate * 1000;
    for (double d : deviation) {
        long off = std::lround(d - median);
        f->earliest = std::min(f->earliest, off);
        f->latest = std::max(f->latest, off);
        f->outside += std::abs(off) > 1;
    }
    return true;
}

void Print(const char* label, const Figures& f) {
    std::printf("%-10s messages=%zu lost=%zu latency_ms=%.3f spread_frames=%ld..%ld "
                "outside_1_frame=%zu\n",
                label, f.messages, f.lost, f.latencyMs, f.earliest, f.latest, f.outside);
}

} // namespace

int main() {
    setenv("QVBX_SYNTH_AUDIO", "none", 1);
    double seconds = 6;
    if (const char* s = std::getenv("QVBX_JACK_SECONDS"))
        seconds = std::max(1.0, std::atof(s));
    Figures worst;
    bool ok = true;
    for (unsigned period : {64u, 256u, 1024u}) {
        Figures f;
        if (!RunPeriod(period, seconds, &f))
            return 1;
        std::string label = "period" + std::to_string(period);
        Print(label.c_str(), f);
        std::fflush(stdout);
        ok = ok && f.lost == 0;
        worst.messages += f.messages;
        worst.lost += f.lost;
        worst.outside += f.outside;
        worst.latencyMs = std::max(worst.latencyMs, f.latencyMs);
        worst.earliest = std::min(worst.earliest, f.earliest);
        worst.latest = std::max(worst.latest, f.latest);
    }
    Print("worst", worst);
    return ok ? 0 : 1;
}
