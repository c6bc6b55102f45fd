// The window a benchmark or long run takes the library with: it hands every returned buffer
// straight back, as an owner must, and notes when play has stopped.
#pragma once

#include "platform/messages.h"
#include "pulsark/pulsark.h"

namespace qvbx_test {

inline platform::WindowId OwnerWindow(bool& stopped) {
    return platform::CreateWindowId(
        [&stopped](platform::WindowId, uint32_t message, uintptr_t wParam, intptr_t lParam) {
            if (message == PKN_BUFFERDONE)
                X31(uint16_t(wParam), lParam);
            if (message == PKN_STOPPED)
                stopped = true;
            return intptr_t{0};
        });
}

} // namespace qvbx_test
