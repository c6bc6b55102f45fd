/*
 * Turns a port configuration string into open MIDI devices, and the open devices back into such a
 * string. The system's devices become rows, the checksums in the string are matched against those
 * rows, and the matching rows are copied into the shared library state. Opening then works from
 * that state alone, so the rows must be assigned before the devices are opened. A failed parse or
 * open clears the rows again, which leaves no half-made configuration behind. The exported calls
 * and the open step hold the api lock throughout.
 */
#include "pulsark/device_config.h"

#include "pulsark/library_state.h"
#include "pulsark/output_sending.h"
#include "pulsark/owner_lock.h"
#include "pulsark/pulsark.h"

#include <atomic>
#include <cstdio>
#include <cstring>

namespace pulsark {

namespace {
using namespace platform;

// Atomic, so the view can be exchanged while another thread shows a message; null sends messages
// to standard error.
std::atomic<void (*)(const char*, const char*)> messageView{nullptr};

// The stored number is shifted by 2 so that 0 can mark an empty row: 1 is the Mapper, 2 is device
// 0, 5 is device 3. Callers must rule out 0 first, because the subtraction would turn it into a
// huge device number.
unsigned DeviceNumber(uint16_t deviceNumberPlus2) {
    return deviceNumberPlus2 == 1 ? MIDI_MAPPER : unsigned(deviceNumberPlus2 - 2);
}

// Copies at most 31 bytes and always terminates the result, so longer names are cut. Bytes after
// the terminator keep their old contents.
void CopyName(char (&to)[32], const char* from) {
    size_t n = strnlen(from, sizeof to - 1);
    std::memcpy(to, from, n);
    to[n] = '\0';
}

// The format must hold exactly one %s. Text beyond 255 characters is cut by snprintf.
std::string Format(const char* format, const char* name) {
    char text[256];
    std::snprintf(text, sizeof text, format, name);
    return text;
}

enum class Direction { Output, Mapper, Input };

// Only the in-use message depends on the direction. The Mapper's setup errors read the same for
// every direction, and all other results share the general text with the device's name.
void TellOpenFailure(Direction direction, MMRESULT result, const char* name) {
    if (result == MMSYSERR_ALLOCATED) {
        if (direction == Direction::Mapper)
            ShowDeviceMessage("The MIDI Mapper is reporting that\nit is in use.  Either another "
                              "program\nis using it, or it uses a device being\nused by another "
                              "program.");
        else if (direction == Direction::Output)
            ShowDeviceMessage(Format("The output device:\n%s\nis currently being used by "
                                     "another\nprogram (possibly the MIDI Mapper).",
                                     name));
        else
            ShowDeviceMessage(Format("The input device:\n%s\nis currently being used by "
                                     "another\nprogram.  (Sound Blaster 1.0 can't be\nused for "
                                     "input and output together.)",
                                     name));
    } else if (result == MIDIERR_NOMAP || result == MIDIERR_NODEVICE) {
        ShowDeviceMessage("The MIDI Mapper is reporting a problem\nwith its setup.  Use the "
                          "Control Panel\nto reconfigure the MIDI Mapper.");
    } else {
        ShowDeviceMessage(Format("Error opening %s.\n", name));
    }
}

// Reduces a driver result to the library's error code. MMSYSERR_BADDEVICEID, which OpenDevices
// uses for a device whose capabilities can't be read, falls through to PKE_NOT_CONFIGURED.
uint16_t ErrorForOpen(MMRESULT result) {
    if (result == MMSYSERR_ALLOCATED)
        return PKE_IN_USE;
    if (result == MIDIERR_NOMAP || result == MIDIERR_NODEVICE)
        return PKE_MAPPER;
    return PKE_NOT_CONFIGURED;
}

// Reads a decimal number of digits only; false above 65535. `digits` tells how many were read.
bool ReadNumber(const char*& p, unsigned* value, int* digits) {
    unsigned v = 0;
    int n = 0;
    while (*p >= '0' && *p <= '9') {
        v = v * 10 + unsigned(*p - '0');
        // Testing after each digit keeps the sum from wrapping: v is at most 65535 before a step,
        // so it never passes 655359.
        if (v > 65535)
            return false;
        ++p;
        ++n;
    }
    *value = v;
    *digits = n;
    // Also true when no digit was found, with value and digits both 0, so a caller that needs a
    // number must test digits. When the result is false, neither output is written.
    return true;
}
} // namespace

uint16_t NameChecksum(const char* name) {
    return PkNameChecksum(name);
}

// Row i always describes device i, since the loop stops at the first device whose capabilities
// can't be read instead of skipping it. The Mapper is still tried after such a stop.
std::vector<DeviceEntry> BuildOutputList() {
    midiRescanDevices();
    std::vector<DeviceEntry> rows;
    unsigned count = midiOutGetNumDevs();
    if (count > kMaxDevices)
        count = kMaxDevices - 1; // leaves room for the Mapper
    for (unsigned i = 0; i < count; ++i) {
        MidiOutCaps caps;
        if (midiOutGetDevCaps(i, &caps) != MMSYSERR_NOERROR)
            break;
        DeviceEntry row;
        row.deviceNumberPlus2 = uint16_t(i + 2);
        CopyName(row.name, caps.productName);
        row.caching = (caps.support & MIDICAPS_CACHE) ? 1 : 0;
        // Summed over the copied name, so a name that was cut gives the checksum of its cut form.
        row.checksum = NameChecksum(row.name);
        rows.push_back(row);
    }
    MidiOutCaps caps;
    // The Mapper comes last and only while the list is below kMaxDevices. Its checksum is the
    // fixed 0xFFFF, not a sum of its name, so 65535 in a configuration string selects it whatever
    // it is called.
    if (rows.size() < kMaxDevices && midiOutGetDevCaps(MIDI_MAPPER, &caps) == MMSYSERR_NOERROR) {
        DeviceEntry row;
        row.deviceNumberPlus2 = 1;
        CopyName(row.name, caps.productName);
        row.caching = (caps.support & MIDICAPS_CACHE) ? 1 : 0;
        row.checksum = 0xFFFF;
        rows.push_back(row);
    }
    return rows;
}

// Works like the output list, but adds no Mapper row and leaves caching at 0.
std::vector<DeviceEntry> BuildInputList() {
    std::vector<DeviceEntry> rows;
    unsigned count = midiInGetNumDevs();
    if (count > kMaxDevices)
        count = kMaxDevices - 1;
    for (unsigned i = 0; i < count; ++i) {
        MidiInCaps caps;
        if (midiInGetDevCaps(i, &caps) != MMSYSERR_NOERROR)
            break;
        DeviceEntry row;
        row.deviceNumberPlus2 = uint16_t(i + 2);
        CopyName(row.name, caps.productName);
        row.checksum = NameChecksum(row.name);
        rows.push_back(row);
    }
    return rows;
}

// Reads the input's checksum, then one checksum per port, and turns each into a row index. With
// output rows 0 and 1 holding checksums 300 and 65535, "D0,65535,300" gives no input and
// outputRows {1, 0}. The text must not be null.
uint16_t ParsePortConfig(const char* text, const std::vector<DeviceEntry>& outputs,
                         const std::vector<DeviceEntry>& inputs, PortChoice* choice) {
    *choice = PortChoice{};
    const char* p = text;
    if (*p != 'D')
        return PKE_INVALID;
    ++p;
    unsigned inputChecksum = 0;
    int digits = 0;
    if (!ReadNumber(p, &inputChecksum, &digits) || digits == 0 || *p != ',')
        return PKE_INVALID;
    ++p;
    // 0 stands for no input. Any other value has to match a row, the first match winning; an
    // unknown input rejects the whole string, whereas an unknown output only ends the port list.
    if (inputChecksum != 0) {
        for (size_t r = 0; r < inputs.size() && choice->inputRow < 0; ++r)
            if (inputs[r].checksum == inputChecksum)
                choice->inputRow = int(r);
        if (choice->inputRow < 0)
            return PKE_INVALID;
    }
    // An entry past this limit is an error even before its checksum is looked up. With two outputs
    // listed, a third entry is refused.
    size_t limit = outputs.size() < size_t(kMaxPorts) ? outputs.size() : size_t(kMaxPorts);
    for (size_t port = 0;; ++port) {
        unsigned checksum = 0;
        // Each failure inside the loop empties the choice first, so the caller never sees the
        // ports gathered up to that point.
        if (!ReadNumber(p, &checksum, &digits)) {
            choice->outputRows.clear();
            choice->inputRow = -1;
            return PKE_INVALID;
        }
        if (port == 0 && checksum == 0 && *p == '\0')
            break; // no outputs
        if (port >= limit) {
            choice->outputRows.clear();
            choice->inputRow = -1;
            return PKE_INVALID;
        }
        int match = -1;
        for (size_t r = 0; r < outputs.size() && match < 0; ++r)
            if (outputs[r].checksum == checksum)
                match = int(r);
        if (match < 0)
            break; // a device no longer there ends the port list, later entries with it
        choice->outputRows.push_back(match);
        // After a matched checksum only a comma or the end of the text may follow; "D0,300x" is
        // refused even if 300 matches.
        if (*p == ',') {
            ++p;
            continue;
        }
        if (*p == '\0')
            break;
        choice->outputRows.clear();
        choice->inputRow = -1;
        return PKE_INVALID;
    }
    return PKE_NONE;
}

// Port 0 is written even when no output is open, as 0, so an input with checksum 1234 alone gives
// "D1234,0". ParsePortConfig reads that final 0 as no outputs.
std::string CurrentPortConfig() {
    LibraryState& s = State();
    char text[128];
    int n = std::snprintf(text, sizeof text, "D%u,%u", unsigned(s.input.checksum),
                          unsigned(s.portsOpen > 0 ? s.ports[0].checksum : 0));
    // snprintf returns the length it needed, not the length it wrote, so n can pass the buffer
    // size. The loop test then stops before the remaining size would wrap.
    for (int i = 1; i < s.portsOpen && n < int(sizeof text); ++i)
        n += std::snprintf(text + n, sizeof text - size_t(n), ",%u", unsigned(s.ports[i].checksum));
    return text;
}

// Empties the rows and frees the patch maps but closes no device. Resetting the input row drops
// its handle, so an open input has to be closed beforehand.
void ClearPorts() {
    LibraryState& s = State();
    for (OutputPort& port : s.ports) {
        port.deviceNumberPlus2 = 0;
        port.checksum = 0;
        port.caching = 0;
        port.name[0] = '\0';
        if (port.patchMap != 0) {
            GlobalFree(port.patchMap);
            port.patchMap = 0;
        }
    }
    s.input = InputPort{};
    s.portsOpen = 0;
}

// The rows must be valid indexes into outputs, which is not checked here; those beyond kMaxPorts
// are ignored. Clearing first leaves a device number of 0 after the last assigned port, and
// OpenDevices stops there.
void AssignPorts(const std::vector<DeviceEntry>& outputs, const std::vector<int>& rows,
                 const DeviceEntry* input) {
    ClearPorts();
    LibraryState& s = State();
    for (size_t i = 0; i < rows.size() && i < size_t(kMaxPorts); ++i) {
        const DeviceEntry& row = outputs[size_t(rows[i])];
        OutputPort& port = s.ports[i];
        port.deviceNumberPlus2 = row.deviceNumberPlus2;
        port.checksum = row.checksum;
        port.caching = row.caching;
        CopyName(port.name, row.name);
    }
    if (input != nullptr) {
        s.input.deviceNumberPlus2 = input->deviceNumberPlus2;
        s.input.checksum = input->checksum;
        CopyName(s.input.name, input->name);
    }
}

// Opens the outputs in port order, then the input, and gives up at the first failure. portsOpen
// grows only after a successful open, so it tells the cleanup exactly which handles to close: if
// port 2 fails, it is 2 and ports 0 and 1 are closed.
bool OpenDevices() {
    LibraryState& s = State();
    s.portsOpen = 0;
    MMRESULT failure = MMSYSERR_NOERROR;
    for (int i = 0; i < kMaxPorts && s.ports[i].deviceNumberPlus2 != 0; ++i) {
        OutputPort& port = s.ports[i];
        unsigned number = DeviceNumber(port.deviceNumberPlus2);
        MidiOutCaps caps;
        if (midiOutGetDevCaps(number, &caps) != MMSYSERR_NOERROR) {
            ShowDeviceMessage("One or more of the MIDI devices doesn't exist.\nPlease reconfigure "
                              "your setup.");
            failure = MMSYSERR_BADDEVICEID;
            break;
        }
        HMIDIOUT handle = nullptr;
        MMRESULT result = midiOutOpen(&handle, number, &X92, 0, CALLBACK_FUNCTION);
        if (result != MMSYSERR_NOERROR) {
            TellOpenFailure(port.deviceNumberPlus2 == 1 ? Direction::Mapper : Direction::Output,
                            result, port.name);
            failure = result;
            break;
        }
        port.device = handle;
        ++s.portsOpen;
    }
    // The input is tried only when every output opened. Being the last step, it never needs
    // closing in the failure branch below.
    if (failure == MMSYSERR_NOERROR && s.input.deviceNumberPlus2 != 0) {
        unsigned number = DeviceNumber(s.input.deviceNumberPlus2);
        MidiInCaps caps;
        HMIDIIN handle = nullptr;
        if (midiInGetDevCaps(number, &caps) != MMSYSERR_NOERROR) {
            ShowDeviceMessage("Invalid MIDI Input device.\nPlease reconfigure your setup.");
            failure = MMSYSERR_BADDEVICEID;
        } else if (MMRESULT result = midiInOpen(&handle, number, &X91, 0, CALLBACK_FUNCTION);
                   result != MMSYSERR_NOERROR) {
            TellOpenFailure(Direction::Input, result, s.input.name);
            failure = result;
        } else {
            s.input.device = handle;
            midiInStart(handle); // thru and real-time reports work with nobody owning
        }
    }
    if (failure != MMSYSERR_NOERROR) {
        for (int i = 0; i < s.portsOpen; ++i) {
            midiOutClose(s.ports[i].device);
            s.ports[i].device = nullptr;
        }
        s.portsOpen = 0;
        SetError(ErrorForOpen(failure));
        return false;
    }
    // All five routes start on port 0, or on null when only an input is configured.
    HMIDIOUT first = s.portsOpen > 0 ? s.ports[0].device : nullptr;
    s.metroPort = first;
    s.sendPort = first;
    s.rtPort = first;
    s.thruPort = first;
    s.sysexPort = first;
    return true;
}

// The routes are cleared before any handle closes, so code that reads them afterwards no longer
// picks up a handle about to become invalid.
bool CloseDevices() {
    LibraryState& s = State();
    s.metroPort = s.sendPort = s.rtPort = s.thruPort = s.sysexPort = nullptr;
    {
        std::lock_guard hold(s.engine);
        s.engineState.pendingSysExLength = 0;
    }
    bool inputClosed = true;
    if (s.input.device != nullptr) {
        midiInStop(s.input.device);
        // A close is refused while buffers are still queued. The reset hands them back, so the
        // second attempt can succeed; if it fails too, the handle is kept and a later call can try
        // again.
        if (midiInClose(s.input.device) != MMSYSERR_NOERROR) {
            midiInReset(s.input.device);
            if (midiInClose(s.input.device) != MMSYSERR_NOERROR)
                inputClosed = false;
        }
        if (inputClosed)
            s.input.device = nullptr;
    }
    // The outputs close even when the input would not, so no output stays open unowned.
    for (int i = 0; i < kMaxPorts; ++i) {
        OutputPort& port = s.ports[i];
        // Done for every port, open or not, and before the close, because midiOutClose fails while
        // long messages are still queued.
        ReleaseSysExBuffers(i);
        if (port.device == nullptr)
            continue;
        if (midiOutClose(port.device) != MMSYSERR_NOERROR) {
            midiOutReset(port.device);
            midiOutClose(port.device);
        }
        port.device = nullptr;
    }
    s.portsOpen = 0;
    if (!inputClosed) {
        SetError(PKE_MME);
        return false;
    }
    return true;
}

// Takes the api lock again although X04 already holds it, which works because the mutex is
// recursive.
int OpenPortConfig(const char* text, const std::vector<DeviceEntry>& outputs,
                   const std::vector<DeviceEntry>& inputs) {
    LibraryState& s = State();
    std::lock_guard<std::recursive_mutex> api(s.api);
    PortChoice choice;
    if (uint16_t error = ParsePortConfig(text, outputs, inputs, &choice); error != 0) {
        ClearPorts();
        SetError(error);
        return 0;
    }
    AssignPorts(outputs, choice.outputRows,
                choice.inputRow >= 0 ? &inputs[size_t(choice.inputRow)] : nullptr);
    if (!OpenDevices()) {
        ClearPorts();
        SetError(PKE_NOT_CONFIGURED);
        return 0;
    }
    // With the library owned by another program, that program configured it first.
    SetError(OtherProcessOwns() ? PKE_CONFIGURED : PKE_NONE);
    return 1;
}

void ShowDeviceMessage(const std::string& text) {
    // The pointer is loaded once, so a change by another thread can't make it null between the
    // test and the call. The text belongs to this function's caller, so a view that keeps it must
    // copy it.
    if (auto view = messageView.load())
        view(text.c_str(), "Pulsark");
    else
        std::fprintf(stderr, "Pulsark: %s\n", text.c_str());
}

void SetMessageView(void (*view)(const char*, const char*)) {
    messageView.store(view);
}

} // namespace pulsark

using namespace pulsark;

// With outputs already open the given string is not looked at: the call succeeds and the error
// code tells that the devices were configured before.
extern "C" int X04(const char* portConfig) {
    LibraryState& s = State();
    std::lock_guard<std::recursive_mutex> api(s.api);
    if (s.portsOpen > 0) {
        SetError(PKE_CONFIGURED); // a second program shares the open devices
        return 1;
    }
    if (s.input.device != nullptr)
        CloseDevices(); // an input alone was configured before: open it afresh below
    // Without a string the choice is no input and the Mapper as the only port, 65535 being the
    // Mapper's fixed checksum.
    const char* text = portConfig != nullptr ? portConfig : "D0,65535";
    // Tested ahead of the parser so that a string of the wrong form is refused before the system
    // is asked for its devices.
    if (text[0] != 'D') {
        ClearPorts();
        SetError(PKE_INVALID);
        return 0;
    }
    return OpenPortConfig(text, BuildOutputList(), BuildInputList());
}

// Returns the checksum and copies the name only if there is a buffer with room, so a null buffer
// asks for the checksum alone.
extern "C" uint16_t X39(int16_t index, char* buffer, uint16_t size) {
    LibraryState& s = State();
    std::lock_guard<std::recursive_mutex> api(s.api);
    if (s.portsOpen == 0 && s.input.device == nullptr) {
        SetError(PKE_NOT_CONFIGURED);
        return 0;
    }
    const char* name = nullptr;
    uint16_t checksum = 0;
    if (index == PK_INPUT_PORT) {
        if (s.input.device == nullptr) {
            SetError(PKE_NO_INPUT);
            return 0;
        }
        name = s.input.name;
        checksum = s.input.checksum;
    } else if (index >= 0 && index < s.portsOpen) {
        name = s.ports[size_t(index)].name;
        checksum = s.ports[size_t(index)].checksum;
    } else {
        SetError(PKE_INVALID);
        return 0;
    }
    if (buffer != nullptr && size > 0) {
        // The copy is bounded by the caller's size and by the 32-byte name: a size of 8 gives up
        // to 7 characters and the terminator.
        size_t n = strnlen(name, (size < 32 ? size : 32) - 1u);
        std::memcpy(buffer, name, n);
        buffer[n] = '\0';
    }
    return checksum;
}
