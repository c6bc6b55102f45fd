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
// Stores the low byte first whatever the machine's byte order, and needs no alignment: 0x0102
// becomes 02 01.
void PutWord(uint8_t* record, size_t offset, uint16_t value) {
    record[offset] = uint8_t(value);
    record[offset + 1] = uint8_t(value >> 8);
}
} // namespace

void BuildLibraryInfo(uint8_t (&record)[PULSARK_INFO_SIZE]) {
    LibraryState& s = State();
    std::memset(record, 0, sizeof record);
    PutWord(record, PKI_SIZE, PULSARK_INFO_SIZE);
    PutWord(record, PKI_VERSION, PULSARK_VERSION);
    const uint8_t fixed[4] = {0x03, 0x1C, 0x30, 0x01};
    std::memcpy(record + PKI_FIXED, fixed, sizeof fixed);
    std::memcpy(record + PKI_DRIVER, "MME", PKI_DRIVER_LENGTH);
    PutWord(record, PKI_PORTS, uint16_t(s.portsOpen));
    PutWord(record, PKI_RESERVED1, 1);
    PutWord(record, PKI_FIRST_MESSAGE, PKN_STOPPED);
    PutWord(record, PKI_LAST_MESSAGE, PKN_RELEASED);
    PutWord(record, PKI_LEVEL, PULSARK_LEVEL);
    PutWord(record, PKI_RESERVED2, 0);
    PutWord(record, PKI_SYSEX, 1);
    PutWord(record, PKI_RECORDING, 1);
    PutWord(record, PKI_PLAYBACK, 1);
    PutWord(record, PKI_RESERVED3, 1);
    PutWord(record, PKI_OLDEST_PROGRAM, PULSARK_OLDEST_PROGRAM);
    std::string config = CurrentPortConfig();
    // At most PKI_CONFIG_LENGTH - 1 bytes go in, zero included. The record was cleared first, so
    // the field's last byte stays 0 and a longer text is cut but still terminated.
    std::memcpy(record + PKI_CONFIG, config.c_str(),
                std::min<size_t>(config.size() + 1, PKI_CONFIG_LENGTH - 1));
    PutWord(record, PKI_THRU, s.load.thru ? 1 : 0);
}

} // namespace pulsark

using namespace pulsark;
using namespace platform;

extern "C" uint16_t MIDIVERSION(void* buffer, uint16_t size) {
    LibraryState& s = State();
    std::lock_guard<std::recursive_mutex> api(s.api);
    uint8_t record[PULSARK_INFO_SIZE];
    BuildLibraryInfo(record);
    // A smaller buffer gets the front of the record; a larger one keeps its own bytes past the
    // end.
    if (buffer != nullptr)
        std::memcpy(buffer, record, std::min<size_t>(size, PULSARK_INFO_SIZE));
    return PULSARK_VERSION;
}

extern "C" int X40(PkWindow window) {
    LibraryState& s = State();
    std::lock_guard<std::recursive_mutex> api(s.api);
    // ownerTask covers this process and the lock covers others. A second call by the present owner
    // fails on the first test and leaves the lock alone. Each failure after this point must give
    // the lock back.
    if (s.ownerTask.load() != 0 || !TakeOwnerLock()) {
        SetError(PKE_IN_USE);
        return 0;
    }
    if (s.portsOpen == 0) {
        ReleaseOwnerLock();
        SetError(PKE_NOT_CONFIGURED);
        return 0;
    }
    if (window != 0 && !IsWindow(window)) {
        ReleaseOwnerLock();
        SetError(PKE_INVALID);
        return 0;
    }
    s.notifyWindow.store(window);
    SetError(PKE_NONE);
    ResetOwnerDefaults();
    // Stored last, so that a task passing CheckOwner finds the window and the defaults already
    // set.
    s.ownerTask.store(GetCurrentTask());
    return 1;
}

extern "C" int X15(void) {
    return X40(0);
}

extern "C" int X10(void) {
    LibraryState& s = State();
    // Stays held during the wait below; being recursive, it lets window handlers run by that wait
    // call X31 on this thread.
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
        // The timer goes first so that no tick runs into the teardown, and engine is not held here
        // because the call may wait for a tick. StopRun sends no note-offs; ReleaseRun then ends
        // the held notes.
        KillPeriodicTimer();
        StopRun();
        s.idle.store(true);
        ReleaseRun();
    }
    // The devices stay open after ownership is given back, so the input stopped above is started
    // again.
    if (s.input.device != nullptr)
        midiInStart(s.input.device);
    s.notifyWindow.store(0);
    s.ownerTask.store(0);
    ReleaseOwnerLock();
    if (timedOut) {
        SetError(PKE_MME); // ownership is given back all the same
        return 0;
    }
    return 1;
}

extern "C" void X34(void) {
    LibraryState& s = State();
    std::lock_guard<std::recursive_mutex> api(s.api);
    // A program may quit without calling X10; the owner's run and input buffers are dealt with
    // here while the devices are still open.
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
    // State() would create the state, which an unload must not do when the library was never used.
    if (!StateCreated())
        return;
    LibraryState& s = State();
    if (s.portsOpen == 0 && s.input.device == nullptr)
        return;
    if (!DrainQueue(500))
        s.queue.Clear();
    CloseDevices();
}
