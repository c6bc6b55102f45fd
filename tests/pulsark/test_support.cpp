/*
 * Keeps tests of a library with one process-wide state apart and builds the input they feed it. A
 * static object picks the loopback devices and a private lock file as the program starts. Tests
 * then reset the library around their work, open devices through a string of name checksums, and
 * can own it through a window that records messages and returns finished buffers.
 */
#include "test_support.h"

#include "pulsark/device_config.h"
#include "pulsark/library_state.h"
#include "pulsark/owner_lock.h"
#include "tests/support/private_library_lock.h"

#include <cstdlib>
#include <unistd.h>

namespace pulsark_test {

namespace {
// Each test process gets a lock file of its own, so tests running side by side don't take
// the library from each other.
struct LockFileForThisProcess {
    // The loopback devices, also when run by hand.
    const bool loopback = setenv("PULSARK_LOOPBACK", "2", 0) == 0;
    // Built after `loopback`, in declaration order. The 0 given to setenv keeps a value already in
    // the environment.
    qvbx_test::PrivateLibraryLock lock{"pulsark-test"};
} lockFileForThisProcess;
} // namespace

void ResetLibrary() {
    pulsark::LibraryState& s = pulsark::State();
    if (s.ownerTask.load() == platform::GetCurrentTask())
        X10();
    // X10 ran only if this task was the owner; this also clears an owner left by another task.
    s.ownerTask.store(0);
    pulsark::ReleaseOwnerLock();
    X34();
    X13(nullptr, 0);
    platform::DispatchPendingMessages();
}

void ResetLoadSettings() {
    pulsark::LoadSettings& load = pulsark::State().load;
    // Not a default but a value of the system, so it survives the reset and also becomes the
    // minimum period.
    uint16_t systemMin = load.systemMinPeriod;
    load = pulsark::LoadSettings{};
    load.systemMinPeriod = load.minPeriod = systemMin;
}

Bytes Track(std::initializer_list<std::pair<uint32_t, Bytes>> events) {
    Bytes out;
    for (const auto& [delta, bytes] : events) {
        // Seven bits a byte, so 32 bits need at most five. The groups are collected lowest first
        // and written in reverse: 200 becomes 0x81 0x48, and 0 still gives one byte.
        uint8_t groups[5];
        int n = 0;
        uint32_t v = delta;
        do {
            groups[n++] = uint8_t(v & 0x7F);
            v >>= 7;
        } while (v != 0);
        while (n > 0) {
            --n;
            out.push_back(uint8_t(groups[n] | (n > 0 ? 0x80 : 0)));
        }
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    return out;
}

uint16_t Checksum(const std::string& name) {
    return pulsark::NameChecksum(name.c_str());
}

std::string LoopbackConfig(const std::vector<int>& outputs, int input) {
    std::string text =
        "D" + std::to_string(input == 0 ? 0 : Checksum("Loopback In " + std::to_string(input)));
    if (outputs.empty())
        return text + ",0";
    for (int n : outputs)
        text += "," + std::to_string(Checksum("Loopback Out " + std::to_string(n)));
    return text;
}

TestWindow::TestWindow() {
    // The procedure captures `this`, so the object must stay in place until its destructor removes
    // the window.
    id_ = platform::CreateWindowId(
        [this](platform::WindowId, uint32_t message, uintptr_t wParam, intptr_t lParam) {
            received.push_back({message, wParam, lParam});
            if (message == PKN_BUFFERDONE && passBufferDone)
                X31(uint16_t(wParam), lParam);
            return intptr_t{0};
        });
}

TestWindow::~TestWindow() {
    platform::DestroyWindowId(id_);
}

} // namespace pulsark_test
