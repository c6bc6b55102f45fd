// Track bytes of any kind handed to the library and played on the manual clock: the engine
// reads only inside the blocks it was given, sends only whole messages, and stops when told.
// The first byte chooses where the bytes split into two tracks and the timebase.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/memory.h"
#include "platform/messages.h"
#include "platform/mmsystem.h"
#include "platform/mmtimer.h"
#include "pulsark/device_config.h"
#include "pulsark/pulsark.h"
#include "tests/support/private_library_lock.h"

namespace {

platform::MemHandle Block(const uint8_t* data, size_t size) {
    platform::MemHandle h =
        platform::GlobalAlloc(platform::GMEM_MOVEABLE | platform::GMEM_SHARE, size ? size : 1);
    if (size)
        std::memcpy(platform::GlobalLock(h), data, size);
    platform::GlobalUnlock(h);
    return h;
}

bool Ready() {
    ::setenv("PULSARK_LOOPBACK", "2", 0);
    ::setenv("QVBX_SYNTH_AUDIO", "none", 0);
    static qvbx_test::PrivateLibraryLock lock("qvbx-fuzz-lock");
    platform::UseManualClock(true, 0);
    std::string config = "D0";
    for (const char* name : {"Loopback Out 1", "Loopback Out 2"})
        config += "," + std::to_string(pulsark::NameChecksum(name));
    platform::WindowId window = platform::CreateWindowId(
        [](platform::WindowId, uint32_t message, uintptr_t wParam, intptr_t lParam) {
            if (message == PKN_BUFFERDONE)
                X31(uint16_t(wParam), lParam);
            return intptr_t{0};
        });
    if (!X04(config.c_str()) || !X40(window))
        std::abort();
    X22(PKO_RUN_AT_ONCE, 0);
    return true;
}

// Every message an output received is whole: a status byte, then the data bytes its status
// calls for, each below 0x80. Only for tracks without System Exclusive or escaped bytes (no F0
// or F7 anywhere): those go as the track has them, and may begin with any byte.
void CheckWhole(unsigned port, bool shortOnly) {
    for (const auto& r : platform::loopback::Take(port)) {
        const auto& b = r.bytes;
        if (b.empty())
            std::abort();
        if (!shortOnly || b[0] >= 0xF0)
            continue;
        if (b[0] < 0x80 || b.size() != ((b[0] & 0xE0) == 0xC0 ? 2u : 3u))
            std::abort();
        for (size_t i = 1; i < b.size(); ++i)
            if (b[i] & 0x80)
                std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = Ready();
    (void)ready;
    if (size < 1)
        return 0;
    const uint8_t control = data[0];
    ++data, --size;
    const size_t split = size * (control & 0x0F) / 16;
    X21(uint16_t((control & 0x30) == 0      ? 96
                 : (control & 0x30) == 0x10 ? 480
                                            : 24 * (control >> 4)));
    X43(500000);
    platform::MemHandle first = Block(data, split);
    platform::MemHandle second = Block(data + split, size - split);
    X41(first, uint32_t(split), 0);
    X41(second, uint32_t(size - split), 1);
    if (X45()) {
        for (int ms = 0; ms < 400; ++ms) {
            platform::AdvanceManualClock(1);
            platform::DispatchPendingMessages();
        }
        X27();
    }
    platform::AdvanceManualClock(5);
    platform::DispatchPendingMessages();
    X16();
    platform::GlobalFree(first);
    platform::GlobalFree(second);
    const bool shortOnly = !std::memchr(data, 0xF0, size) && !std::memchr(data, 0xF7, size);
    CheckWhole(0, shortOnly);
    CheckWhole(1, shortOnly);
    // Every start asks the outputs to cache patches, and the loopback keeps the calls for tests
    // to read: dropped here, they neither pile up over a run nor keep libFuzzer's leak check
    // (which runs whenever an input leaves more blocks than it found) running on every input.
    platform::loopback::TakeCacheCalls(0);
    platform::loopback::TakeCacheCalls(1);
    X13(nullptr, 0);
    return 0;
}
