// Our programs' way into the MIDI library: its numbered exports behind named calls, ownership
// held by an object, and the information record read into fields. Built into our programs (not
// exported from the library), which keeps the library's C interface the contract.
#pragma once

#include "pulsark/pulsark.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace pulsark {

using EventMask = uint8_t; // PKM_* bits: a set bit filters those events out

// The exports our programs call, behind an interface so that a program's use of the library can
// be driven against a stand-in. The stand-in overrides what it answers; the rest fail.
class Exports {
public:
    virtual ~Exports() = default;
    virtual uint16_t MIDIVERSION(void* buffer, uint16_t size);
    virtual int X04(const char* portConfig);
    virtual int X10();
    virtual int X11();
    virtual uint16_t X13(char* buffer, uint16_t size);
    virtual int X16();
    virtual int X19(PkBlock block, int16_t bufferId);
    virtual int X21(uint16_t timebase);
    virtual int X22(uint16_t code, uint16_t value);
    virtual int X23(uint32_t countInTicks, uint16_t mode, uint16_t clocksPerBeat,
                    uint16_t beatsPerBar);
    virtual int X25();
    virtual int X27();
    virtual int X28(uint16_t status, uint16_t data1, uint16_t data2);
    virtual uint16_t X30(uint16_t trackId);
    virtual int X31(uint16_t kind, intptr_t value);
    virtual int X33(uint16_t which, uint16_t channel, uint16_t note, uint16_t velocity);
    virtual void X34();
    virtual int X35(PkWindow window, uint16_t delayMs, uint16_t ignored);
    virtual int X36(PkBlock block, int16_t id, uint16_t trackId);
    virtual uint32_t X37(int16_t bufferId);
    virtual int X38(uint16_t code, uint16_t trackId, uint32_t value);
    virtual uint16_t X39(int16_t port, char* buffer, uint16_t size);
    virtual int X40(PkWindow window);
    virtual int X41(PkBlock block, uint32_t length, uint16_t trackId);
    virtual int X42(const void* bytes, uint32_t length);
    virtual int X43(uint32_t usPerQuarter);
    virtual int X44(PkBlock block);
    virtual int X45();
    virtual int X46(uint16_t port, uint16_t flag, void* buffer, uint16_t size);
};

// The library this program is linked with.
class LinkedExports : public Exports {
public:
    uint16_t MIDIVERSION(void* buffer, uint16_t size) override;
    int X04(const char* portConfig) override;
    int X10() override;
    int X11() override;
    uint16_t X13(char* buffer, uint16_t size) override;
    int X16() override;
    int X19(PkBlock block, int16_t bufferId) override;
    int X21(uint16_t timebase) override;
    int X22(uint16_t code, uint16_t value) override;
    int X23(uint32_t countInTicks, uint16_t mode, uint16_t clocksPerBeat,
            uint16_t beatsPerBar) override;
    int X25() override;
    int X27() override;
    int X28(uint16_t status, uint16_t data1, uint16_t data2) override;
    uint16_t X30(uint16_t trackId) override;
    int X31(uint16_t kind, intptr_t value) override;
    int X33(uint16_t which, uint16_t channel, uint16_t note, uint16_t velocity) override;
    void X34() override;
    int X35(PkWindow window, uint16_t delayMs, uint16_t ignored) override;
    int X36(PkBlock block, int16_t id, uint16_t trackId) override;
    uint32_t X37(int16_t bufferId) override;
    int X38(uint16_t code, uint16_t trackId, uint32_t value) override;
    uint16_t X39(int16_t port, char* buffer, uint16_t size) override;
    int X40(PkWindow window) override;
    int X41(PkBlock block, uint32_t length, uint16_t trackId) override;
    int X42(const void* bytes, uint32_t length) override;
    int X43(uint32_t usPerQuarter) override;
    int X44(PkBlock block) override;
    int X45() override;
    int X46(uint16_t port, uint16_t flag, void* buffer, uint16_t size) override;
};
Exports& Linked();

// The 172-byte record MIDIVERSION copies out.
struct InfoRecord {
    uint16_t size = 0;
    uint16_t version = 0;
    std::string driver;     // "MME"
    uint16_t portCount = 0; // output ports configured and open, 0 = not configured
    uint16_t firstMessage = 0;
    uint16_t lastMessage = 0;
    uint16_t level = 0;
    bool sysEx = false;
    bool recording = false;
    bool playback = false;
    uint16_t oldestProgram = 0;
    std::string portConfig;
    bool thru = false;

    // A record shorter than PULSARK_INFO_SIZE reads as if zero-filled.
    static InfoRecord Decode(const uint8_t* bytes, size_t size);
    // The library is new enough for a program of that version, still serves it, posts every
    // notification a program handles and offers the interface level programs need.
    bool Compatible(uint16_t programVersion) const;
};

struct LibraryError {
    uint16_t code = PKE_NONE;
    std::string text;
};

// The named calls. Those that need ownership act for whichever object of this program took it;
// the rest need none. Each returns the export's own success.
class Client {
public:
    explicit Client(Exports& exports = Linked()) : x_(&exports) {}
    Exports& exports() const { return *x_; }

    // Outside ownership: configuration, the record, errors, exit.
    InfoRecord Info() const;
    bool Configure(const std::string& portConfig) const; // empty: the library's default
    bool ConfigureByDialog() const;
    uint16_t ClearError() const; // the pending code, now cleared
    LibraryError TakeError(uint16_t size = 256) const;
    uint16_t DeviceName(int16_t port, std::string* name) const; // the checksum, 0 on failure
    int PassBufferDone(uintptr_t kind, intptr_t value) const;   // X31's own result
    bool StartTimer(PkWindow window, uint16_t delayMs) const;
    void Exit() const;

    // Library-wide options.
    bool SetThru(bool on) const;
    bool SetTempoFromClock(bool followClock) const;
    bool SetWaitForStart(bool wait) const;
    bool SetStartPosition(uint16_t quarters) const;
    bool StopBeatNotify() const;
    bool StopPlayNotify() const;
    bool StopRecordNotify() const;
    bool SetChaseNotify(bool on) const;
    bool SetParameterByte(EventMask value) const;
    bool SetTrackMaskByParameter(uint16_t trackId, EventMask mask) const;
    bool SetSendStartStop(bool on) const;
    bool SetSendClock(bool on) const;
    bool SetMetronomePort(uint16_t port) const;
    bool SetSendPort(uint16_t port) const;
    bool SetRealTimePort(uint16_t port) const;
    bool SetThruPort(uint16_t port) const;
    bool SetSysExPort(uint16_t port) const;
    bool SetPlayNotifyFilter(EventMask mask) const;
    bool SetRecordNotifyFilter(EventMask mask) const;
    bool SetMinTimerPeriod(uint16_t ms) const;
    bool SetInputBufferSize(uint16_t bytes) const;
    bool SetInputBufferCount() const;
    bool SetSysExBufferSize(uint16_t bytes) const;
    bool SetSysExBufferCount() const;
    bool SetRecordFilter(EventMask mask) const;
    bool SetRecordSysEx(bool on) const;
    bool SetSpeed(uint16_t thousandths) const;
    bool SetRealTimeMask(uint16_t mask) const;

    // Per-track options.
    bool SetTrackMask(uint16_t trackId, EventMask mask) const;
    bool SetTrackDelay(uint16_t trackId, uint32_t ticks) const;
    bool SetTranspose(uint16_t trackId, int8_t semitones) const;
    bool SetChannel(uint16_t trackId, uint8_t channel) const; // PKT_CHANNEL_NONE: its own
    bool SetVelocityOffset(uint16_t trackId, int8_t offset) const;
    bool SetPlayCount(uint16_t trackId, uint16_t times) const;

    // A run.
    bool SetTimebase(uint16_t ticksPerQuarter) const;
    bool SetTempo(uint32_t usPerQuarter) const;
    bool SetMetronome(uint32_t countInTicks, uint16_t mode, uint16_t clocksPerBeat = 0,
                      uint16_t beatsPerBar = 0) const;
    bool SetClick(uint16_t which, uint16_t channel, uint16_t note, uint16_t velocity) const;
    bool HandInTrack(PkBlock block, uint32_t length, uint16_t trackId) const;
    bool HandInTrack(PkBlock block, uint32_t length, uint16_t trackId, EventMask mask) const;
    bool SetUpRecord(PkBlock block, int16_t bufferId = PK_RECORD_INPUT) const;
    bool QueueNext(PkBlock block, int16_t id, uint16_t trackId = 0) const;
    bool Start() const;
    bool Stop() const;
    bool ReleaseRun() const; // tracks, record and output buffers, after a run
    uint16_t Position(uint16_t trackId) const;
    uint32_t RecordedBytes(int16_t bufferId) const;
    uint32_t CapturedBytes() const; // in UART mode

    // Sending.
    bool Send(uint16_t status, uint16_t data1, uint16_t data2) const;
    // Notes off, modulation, volume, sustain and pitch bend back to rest on every channel.
    bool ResetPort(uint16_t port) const;
    bool SendSysEx(const void* bytes, uint32_t length) const;
    bool StartUart(PkBlock block) const;
    bool EndUart() const;
    bool CopyPatchMap(uint16_t port, void* buffer, uint16_t size) const;

private:
    bool Option(uint16_t code, uint16_t value = 0) const { return x_->X22(code, value) != 0; }
    bool TrackOption(uint16_t code, uint16_t trackId, uint32_t value) const {
        return x_->X38(code, trackId, value) != 0;
    }

    Exports* x_;
};

// Ownership of the library, given back when the object goes.
class Session : public Client {
public:
    explicit Session(Exports& exports = Linked()) : Client(exports) {}
    explicit Session(PkWindow window, Exports& exports = Linked()) : Client(exports) {
        Take(window);
    }
    ~Session() { Release(); }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    bool Take(PkWindow window);
    // Gives ownership back now; false when the library refused (or it was not held).
    bool Release();
    bool Owned() const { return owned_; }
    explicit operator bool() const { return owned_; }

private:
    bool owned_ = false;
};

// The configuration text naming loopback outputs 1..outputs, and input 1 when asked.
std::string LoopbackConfig(int outputs, bool input = false);

// For tests and benchmarks: the loopback devices configured and the library owned through a
// window of its own, which hands every returned buffer straight back and notes the stop; runs
// start at once with no Start/Stop and no clock, so a port receives only what tracks send. The
// tracks handed in through it live in blocks the session frees.
class LoopbackSession : public Session {
public:
    using Handler = std::function<void(uint32_t message, uintptr_t wParam, intptr_t lParam)>;
    explicit LoopbackSession(int outputs = 1, bool input = false, Handler handler = {});
    ~LoopbackSession();

    PkWindow window() const { return window_; }
    bool stopped() const { return stopped_; }
    // A copy of the track body in a block of the session's, handed in as track `trackId`.
    bool HandInBody(const std::vector<uint8_t>& body, uint16_t trackId);

private:
    PkWindow window_ = 0;
    bool stopped_ = false;
    Handler handler_;
    std::vector<PkBlock> blocks_;
};

} // namespace pulsark
