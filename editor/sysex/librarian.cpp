/*
 * Runs one transfer at a time over a MIDI session, driven by messages to a window of its own.
 * Receiving captures into the shared buffer while a periodic timer posts ticks that refresh the
 * count, until StopReceive is called. Sending is a chain: a posted command sends one message, the
 * session's timer waits, and its notice posts the next command until the buffer is used up. The
 * mode decides which messages still count, so those arriving after a stop do nothing. Each change
 * of mode or status reaches the owner through the callback.
 */
#include "editor/sysex/librarian.h"

#include "pulsark/client.h"
#include "song/song_ui.h"

namespace editor::sysex {

namespace {

// The callback touches no Librarian state; it only posts, and the count is read when Handle gets
// the message.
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
    // A running transfer is ended while the window its session and timer report to still exists.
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
    song::Ui().Report(session_.TakeError().text);
}

bool Librarian::StartReceive(const Bytes& request) {
    if (mode_ != Mode::Idle)
        return false;
    sendPosition_ = 0;
    buffer_.SetCount(0);
    // Timer, session and capture are acquired in this order, and each failure below releases what
    // was already acquired before returning false.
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
    if (!session_.Take(window_)) {
        ShowLibraryError();
        killTimer();
        return false;
    }
    transferMode_ = true;
    session_.SetSysExPort(settings_.sysXPort);
    if (!session_.StartUart(buffer_.Block())) {
        song::Ui().Report("Failure to Start UART mode");
        session_.Release();
        transferMode_ = false;
        killTimer();
        return false;
    }
    // Capture is already running when the request goes out, so the first bytes of the answer are
    // not missed.
    mode_ = Mode::Receiving;
    Changed();
    if (!request.empty())
        session_.SendSysEx(request.data(), uint32_t(request.size()));
    return true;
}

void Librarian::StopReceive() {
    if (mode_ != Mode::Receiving)
        return;
    if (platform::timeKillEvent(timer_) != platform::TIMERR_NOERROR)
        song::Ui().Report("Cannot kill timer");
    timer_ = 0;
    if (!session_.EndUart())
        song::Ui().Report("Cannot Stop UART");
    // Ticks come only every 500 ms, so this last reading adds what arrived since the latest one.
    // It is taken before the session is released.
    buffer_.SetCount(session_.CapturedBytes());
    status_ = buffer_.CountText();
    // The error code is fetched while the session is still held, but an overflow is reported only
    // after everything has been released.
    uint16_t code = session_.ClearError();
    if (!session_.Release())
        song::Ui().Report("Error closing MIDI routines");
    transferMode_ = false;
    if (code == PKE_QUEUE_FULL)
        song::Ui().Report("Overflow occured while receiving data");
    mode_ = Mode::Idle;
    Changed();
}

bool Librarian::StartSend() {
    if (mode_ != Mode::Idle)
        return false;
    if (!session_.Take(window_)) {
        ShowLibraryError();
        return false;
    }
    transferMode_ = true;
    session_.SetSysExPort(settings_.sysXPort);
    // Sending needs no capture, so no block is handed over.
    if (!session_.StartUart(0)) {
        song::Ui().Report("Failure to Start UART mode");
        session_.Release();
        transferMode_ = false;
        return false;
    }
    sendPosition_ = 0;
    mode_ = Mode::Sending;
    status_ = "0 bytes sent";
    Changed();
    // The first message is posted like the later ones, so StartSend returns before any data goes
    // out.
    platform::PostMessage(window_, kCommandMessage, kSendNextCommand, 0);
    return true;
}

// Sends the bytes from sendPosition_ to the next message end. With F0 01 F7 F0 02 F7 in the
// buffer, the first call sends three bytes and shows "3 of 6 bytes sent"; the second reaches 6 and
// posts the command that ends the sending.
void Librarian::SendNext() {
    if (!transferMode_ || mode_ != Mode::Sending)
        return;
    size_t end = buffer_.NextMessageEnd(sendPosition_);
    Bytes all = buffer_.Contents();
    if (end > sendPosition_ && end <= all.size())
        session_.SendSysEx(all.data() + sendPosition_, uint32_t(end - sendPosition_));
    sendPosition_ = end;
    status_ =
        song::Format("%u of %u bytes sent", unsigned(sendPosition_), unsigned(buffer_.Count()));
    Changed();
    // With bytes left and a timer running, PKN_TIMER continues the chain. If no timer can be had,
    // the sending ends here early.
    if (sendPosition_ < buffer_.Count()) {
        if (session_.StartTimer(window_, settings_.sxDelay))
            return;
        song::Ui().Report("Out of timers");
    }
    platform::PostMessage(window_, kCommandMessage, kSendCommand, 0);
}

void Librarian::StopSend() {
    if (mode_ != Mode::Sending)
        return;
    if (!session_.EndUart())
        ShowLibraryError();
    session_.Release();
    transferMode_ = false;
    mode_ = Mode::Idle;
    Changed();
}

intptr_t Librarian::Handle(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    switch (message) {
    case PKN_BUFFERDONE:
        return session_.PassBufferDone(wParam, lParam);
    case PKN_TIMER:
        if (mode_ == Mode::Sending)
            platform::PostMessage(window_, kCommandMessage, kSendNextCommand, 0);
        return 0;
    case kTimerMessage:
        if (mode_ == Mode::Receiving) {
            buffer_.SetCount(session_.CapturedBytes());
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
