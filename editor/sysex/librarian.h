// The librarian's transfers through the MIDI library: receiving a dump into the buffer (after
// sending a request when one is chosen), with the count shown every 500 ms, and sending the
// buffer back message by message with a pause between messages. The state lives here, away from
// the window, which shows `Status()` and enables its controls after `Mode()`.
#pragma once

#include "editor/sysex/dump_buffer.h"
#include "platform/messages.h"
#include "platform/mmtimer.h"
#include "pulsark/client.h"

#include <functional>
#include <string>

namespace editor::sysex {

struct SysExSettings {
    uint16_t sysXPort = 0;     // "SysXPort": output port, 0-based
    uint16_t sxDelay = 100;    // "SXDelay": milliseconds between messages
    std::string sxExt = "SYX"; // "SXExt"
};

inline constexpr uint32_t kProgressPeriodMs = 500;
inline constexpr uint32_t kTimerMessage = 0x0113;   // the progress timer's tick
inline constexpr uint32_t kCommandMessage = 0x0111; // wParam: 1110 send next, 1014 end sending
inline constexpr unsigned kSendNextCommand = 1110;
inline constexpr unsigned kSendCommand = 1014;

class Librarian {
public:
    enum class Mode { Idle, Receiving, Sending };

    explicit Librarian(DumpBuffer& buffer);
    ~Librarian();
    Librarian(const Librarian&) = delete;
    Librarian& operator=(const Librarian&) = delete;

    void SetSettings(const SysExSettings& settings) { settings_ = settings; }
    const SysExSettings& Settings() const { return settings_; }
    // Called after every change of mode or status.
    void SetChanged(std::function<void()> changed) { changed_ = std::move(changed); }

    Mode GetMode() const { return mode_; }
    bool TransferMode() const { return transferMode_; }
    const std::string& Status() const { return status_; }
    void SetStatus(std::string text);
    platform::WindowId Window() const { return window_; }

    // Receive: sends `request` first when it holds bytes. False when it could not start (the
    // user has been told).
    bool StartReceive(const Bytes& request);
    void StopReceive();
    bool StartSend();
    // Ends a sending (the Stop button, or the last message sent).
    void StopSend();

private:
    intptr_t Handle(uint32_t message, uintptr_t wParam, intptr_t lParam);
    void SendNext();
    void ShowLibraryError();
    void Changed();

    DumpBuffer& buffer_;
    SysExSettings settings_;
    pulsark::Session session_;
    platform::WindowId window_ = 0;
    platform::TimerId timer_ = 0;
    Mode mode_ = Mode::Idle;
    bool transferMode_ = false;
    size_t sendPosition_ = 0;
    std::string status_ = "0 bytes used";
    std::function<void()> changed_;
};

} // namespace editor::sysex
