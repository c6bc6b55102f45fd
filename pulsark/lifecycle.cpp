// Taking and giving back ownership, the library record programs check at start-up, program
// exit and library unload.
#include "pulsark/device_config.h"
#include "pulsark/engine.h"
#include "pulsark/library_state.h"
#include "pulsark/output_sending.h"
#include "pulsark/owner_lock.h"
#include "pulsark/pulsark.h"
#include "pulsark/recording.h"

#include <algorithm>
#include <cstring>

namespace pulsark {

namespace {
void PutWord(uint8_t* record, size_t offset, uint16_t value) {
    record[offset] = uint8_t(value);
    record[offset + 1] = uint8_t(value >> 8);
}
} // namespace

void BuildLibraryInfo(uint8_t (&record)[PULSARK_INFO_SIZE]) {
    LibraryState& s = State();
    std::memset(record, 0, sizeof record);
    PutWord(record, 0, PULSARK_INFO_SIZE);
    PutWord(record, 2, PULSARK_VERSION);
    const uint8_t fixed[4] = {0x03, 0x1C, 0x30, 0x01};
    std::memcpy(record + 4, fixed, 4);
    std::memcpy(record + 8, "MME", 4);
    PutWord(record, 20, uint16_t(s.portsOpen));
    PutWord(record, 22, 1);
    PutWord(record, 24, PKN_STOPPED);
    PutWord(record, 26, PKN_RELEASED);
    PutWord(record, 28, 40);
    PutWord(record, 30, 0);
    PutWord(record, 32, 1); // System Exclusive transfer
    PutWord(record, 34, 1); // recording
    PutWord(record, 36, 1); // playback
    PutWord(record, 38, 1);
    PutWord(record, 40, 0x020A);
    std::string config = CurrentPortConfig();
    std::memcpy(record + 42, config.c_str(), std::min<size_t>(config.size() + 1, 127));
    PutWord(record, 170, s.load.thru ? 1 : 0);
}

} // namespace pulsark

using namespace pulsark;
using namespace platform;

extern "C" uint16_t MIDIVERSION(void* buffer, uint16_t size) {
    LibraryState& s = State();
    std::lock_guard<std::recursive_mutex> api(s.api);
    uint8_t record[PULSARK_INFO_SIZE];
    BuildLibraryInfo(record);
    if (buffer != nullptr)
        std::memcpy(buffer, record, std::min<size_t>(size, PULSARK_INFO_SIZE));
    return PULSARK_VERSION;
}

extern "C" int X40(PkWindow window) {
    LibraryState& s = State();
    std::lock_guard<std::recursive_mutex> api(s.api);
    if (s.ownerTask.load() != 0 || !TakeOwnerLock()) {
        SetError(3);
        return 0;
    }
    if (s.portsOpen == 0) {
        ReleaseOwnerLock();
        SetError(2);
        return 0;
    }
    if (window != 0 && !IsWindow(window)) {
        ReleaseOwnerLock();
        SetError(10);
        return 0;
    }
    s.notifyWindow.store(window);
    SetError(0);
    ResetOwnerDefaults();
    s.ownerTask.store(GetCurrentTask());
    return 1;
}

extern "C" int X15(void) {
    return X40(0);
}

extern "C" int X10(void) {
    LibraryState& s = State();
    std::lock_guard<std::recursive_mutex> api(s.api);
    if (!CheckOwner())
        return 0;
    if (s.uartMode.load())
        EndUartMode();
    bool timedOut = false;
    WindowId window = s.notifyWindow.load();
    if (s.input.device != nullptr) {
        midiInStop(s.input.device);
        ReleaseInputBuffers();
        // Returned input buffers reach X31 through the window; a window that never hands
        // them back must not hang the program.
        timedOut = !PumpBufferDone(
            window, [] { return InputBuffersWithDriver() == 0; }, 2000);
    }
    if (TracksOrRecordSetUp()) {
        KillPeriodicTimer();
        StopRun();
        s.idle.store(true);
        ReleaseRun();
    }
    if (s.input.device != nullptr)
        midiInStart(s.input.device);
    s.notifyWindow.store(0);
    s.ownerTask.store(0);
    ReleaseOwnerLock();
    if (timedOut) {
        SetError(20); // ownership is given back all the same
        return 0;
    }
    return 1;
}

extern "C" void X34(void) {
    LibraryState& s = State();
    std::lock_guard<std::recursive_mutex> api(s.api);
    if (s.ownerTask.load() == GetCurrentTask())
        X10();
    if (!DrainQueue())
        s.queue.Clear(); // the devices close next: nothing may be sent to them afterwards
    // Each process has its own devices, so this program is always their last user.
    CloseDevices();
    ClearPorts();
}

// Library unload: devices a program left open are closed.
__attribute__((destructor)) static void WEP() {
    if (!StateCreated())
        return;
    LibraryState& s = State();
    if (s.portsOpen == 0 && s.input.device == nullptr)
        return;
    if (!DrainQueue(500))
        s.queue.Clear();
    CloseDevices();
}
