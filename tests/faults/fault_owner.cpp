// A program that owns the library and plays: configures from argv[1], takes ownership, plays a
// long dense song over every configured output, says "playing" and keeps playing until it is
// killed.
#include "platform/memory.h"
#include "platform/messages.h"
#include "pulsark/client.h"

#include <cstdio>
#include <cstring>
#include <vector>

int main(int argc, char** argv) {
    platform::WindowId window = platform::CreateWindowId(
        [](platform::WindowId, uint32_t message, uintptr_t wParam, intptr_t lParam) {
            if (message == PKN_BUFFERDONE)
                X31(uint16_t(wParam), lParam);
            return intptr_t{0};
        });
    if (argc < 2 || !X04(argv[1]) || !X40(window)) {
        std::printf("failed %u\n", unsigned(X13(nullptr, 0)));
        return 1;
    }
    pulsark::Client().SetWaitForStart(false);
    X21(480);
    X43(500000);
    // Sixteenth notes on every channel for about ten minutes.
    std::vector<uint8_t> bytes;
    for (int n = 0; n < 9000; ++n)
        for (uint8_t b : {uint8_t(n ? 120 : 0), uint8_t(0x90), uint8_t(40 + n % 40), uint8_t(100),
                          uint8_t(0), uint8_t(0x80), uint8_t(40 + n % 40), uint8_t(0)})
            bytes.push_back(b);
    bytes.insert(bytes.end(), {0, 0xFF, 0x2F, 0});
    platform::MemHandle block =
        platform::GlobalAlloc(platform::GMEM_MOVEABLE | platform::GMEM_SHARE, bytes.size());
    std::memcpy(platform::GlobalLock(block), bytes.data(), bytes.size());
    platform::GlobalUnlock(block);
    if (!X41(block, uint32_t(bytes.size()), 0) || !X45()) {
        std::printf("failed %u\n", unsigned(X13(nullptr, 0)));
        return 1;
    }
    std::printf("playing\n");
    std::fflush(stdout);
    for (;;) {
        platform::WaitForMessage(50);
        platform::DispatchPendingMessages();
    }
}
