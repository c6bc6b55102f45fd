/*
 * Sets up a library session on loopback ports and takes it down again. The constructor creates a
 * window, configures the ports and takes ownership; the options follow only if both succeed.
 * Finished buffers are passed back before the caller's handler sees the message, and blocks made
 * for tracks belong to the session until it ends.
 */
#include "pulsark/client.h"

#include "platform/memory.h"
#include "platform/messages.h"

#include <cstring>

namespace pulsark {

std::string LoopbackConfig(int outputs, bool input) {
    // Two outputs without input give D0 and then two checksums, parted by commas; no outputs and
    // no input give D0,0.
    std::string text = "D" + std::to_string(input ? PkNameChecksum("Loopback In 1") : 0);
    if (outputs <= 0)
        return text + ",0";
    for (int i = 1; i <= outputs; ++i)
        text += "," + std::to_string(PkNameChecksum(("Loopback Out " + std::to_string(i)).c_str()));
    return text;
}

LoopbackSession::LoopbackSession(int outputs, bool input, Handler handler)
    : handler_(std::move(handler)) {
    window_ = platform::CreateWindowId(
        [this](platform::WindowId, uint32_t message, uintptr_t wParam, intptr_t lParam) {
            if (message == PKN_BUFFERDONE)
                PassBufferDone(wParam, lParam);
            if (message == PKN_STOPPED)
                stopped_ = true;
            if (handler_)
                handler_(message, wParam, lParam);
            return intptr_t{0};
        });
    if (Configure(LoopbackConfig(outputs, input)) && Take(window_)) {
        SetWaitForStart(false);
        SetSendStartStop(false);
        SetSendClock(false);
    }
}

LoopbackSession::~LoopbackSession() {
    // Order matters: the release may need the window for returning buffers, and tracks may refer
    // to the blocks until it is done.
    Release(); // also ends a run still going and lets go of its tracks
    platform::DestroyWindowId(window_);
    for (PkBlock block : blocks_)
        platform::GlobalFree(block);
}

bool LoopbackSession::HandInBody(const std::vector<uint8_t>& body, uint16_t trackId) {
    platform::MemHandle block =
        platform::GlobalAlloc(platform::GMEM_MOVEABLE | platform::GMEM_SHARE, body.size());
    if (block == 0)
        return false;
    std::memcpy(platform::GlobalLock(block), body.data(), body.size());
    platform::GlobalUnlock(block);
    // Listed before the hand-in, so a block the library refuses is freed too.
    blocks_.push_back(block);
    return HandInTrack(block, uint32_t(body.size()), trackId);
}

} // namespace pulsark
