#include "editor/sysex/librarian.h"

#include "pulsark/pulsark.h"
#include "song/song_ui.h"

namespace editor::sysex {

namespace {

void PostTick(platform::TimerId, unsigned, uintptr_t window, uintptr_t, uintptr_t) {
    platform::PostMessage(platform::WindowId(window), kTimerMessage, 1, 0);
}

} // namespace

Librarian::Librarian(DumpBuffer& buffer) : buffer_(buffer) {
    window_ = platform::CreateWindowId(
        [this](platform::WindowId, uint32_t message, uintptr_t wParam, intptr_t lParam) {
            return Handle(message, wParam, lParam);
        });
}

Librarian::~Librarian() {
    if (mode_ == Mode::Receiving)
        StopReceive();
    else if (mode_ == Mode::Sending)
        StopSend();
    platform::DestroyWindowId(window_);
}

void Librarian::SetStatus(std::string text) {
    status_ = std::move(text);
    Changed();
}

void Librarian::Changed() {
    if (changed_)
        changed_();
}

void Librarian::ShowLibraryError() {
    char text[256] = {};
    X13(text, sizeof text);
    song::Ui().Report(text);
}

bool Librarian::StartReceive(const Bytes& request) {
    if (mode_ != Mode::Idle)
        return false;
    sendPosition_ = 0;
    buffer_.SetCount(0);
    timer_ =
        platform::timeSetEvent(kProgressPeriodMs, 10, &PostTick, window_, platform::TIME_PERIODIC);
    if (timer_ == 0) {
        song::Ui().Report("Out of timers");
        return false;
    }
    auto killTimer = [this] {
        platform::timeKillEvent(timer_);
        timer_ = 0;
    };
    if (!X40(window_)) {
        ShowLibraryError();
        killTimer();
        return false;
    }
    transferMode_ = true;
    X22(23, settings_.sysXPort);
    if (!X44(buffer_.Block())) {
        song::Ui().Report("Failure to Start UART mode");
        X10();
        transferMode_ = false;
        killTimer();
        return false;
    }
    mode_ = Mode::Receiving;
    Changed();
    if (!request.empty())
        X42(request.data(), uint32_t(request.size()));
    return true;
}

void Librarian::StopReceive() {
    if (mode_ != Mode::Receiving)
        return;
    if (platform::timeKillEvent(timer_) != platform::TIMERR_NOERROR)
        song::Ui().Report("Cannot kill timer");
    timer_ = 0;
    if (!X25())
        song::Ui().Report("Cannot Stop UART");
    buffer_.SetCount(X37(0));
    status_ = buffer_.CountText();
    uint16_t code = X13(nullptr, 0);
    if (!X10())
        song::Ui().Report("Error closing MIDI routines");
    transferMode_ = false;
    if (code == kQueueFullError)
        song::Ui().Report("Overflow occured while receiving data");
    mode_ = Mode::Idle;
    Changed();
}

bool Librarian::StartSend() {
    if (mode_ != Mode::Idle)
        return false;
    if (!X40(window_)) {
        ShowLibraryError();
        return false;
    }
    transferMode_ = true;
    X22(23, settings_.sysXPort);
    if (!X44(0)) {
        song::Ui().Report("Failure to Start UART mode");
        X10();
        transferMode_ = false;
        return false;
    }
    sendPosition_ = 0;
    mode_ = Mode::Sending;
    status_ = "0 bytes sent";
    Changed();
    platform::PostMessage(window_, kCommandMessage, kSendNextCommand, 0);
    return true;
}

void Librarian::SendNext() {
    if (!transferMode_ || mode_ != Mode::Sending)
        return;
    size_t end = buffer_.NextMessageEnd(sendPosition_);
    Bytes all = buffer_.Contents();
    if (end > sendPosition_ && end <= all.size())
        X42(all.data() + sendPosition_, uint32_t(end - sendPosition_));
    sendPosition_ = end;
    status_ =
        song::Format("%u of %u bytes sent", unsigned(sendPosition_), unsigned(buffer_.Count()));
    Changed();
    if (sendPosition_ < buffer_.Count()) {
        if (X35(window_, settings_.sxDelay, 1))
            return;
        song::Ui().Report("Out of timers");
    }
    platform::PostMessage(window_, kCommandMessage, kSendCommand, 0);
}

void Librarian::StopSend() {
    if (mode_ != Mode::Sending)
        return;
    if (!X25())
        ShowLibraryError();
    X10();
    transferMode_ = false;
    mode_ = Mode::Idle;
    Changed();
}

intptr_t Librarian::Handle(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    switch (message) {
    case PKN_BUFFERDONE:
        return X31(uint16_t(wParam), lParam);
    case PKN_TIMER:
        if (mode_ == Mode::Sending)
            platform::PostMessage(window_, kCommandMessage, kSendNextCommand, 0);
        return 0;
    case kTimerMessage:
        if (mode_ == Mode::Receiving) {
            buffer_.SetCount(X37(0));
            SetStatus(buffer_.CountText());
        }
        return 0;
    case kCommandMessage:
        if (wParam == kSendNextCommand)
            SendNext();
        else if (wParam == kSendCommand)
            StopSend();
        return 0;
    default:
        return 0;
    }
}

} // namespace editor::sysex
