/*
 * Turns the library's stored error code into text for the calling program. Codes index a fixed
 * table of strings. A read takes the pending code out of the shared state and clears it in the
 * same step, then copies the text, cut to the caller's buffer, and returns the code even when no
 * buffer was given.
 */
#include "pulsark/errors.h"

#include "pulsark/library_state.h"
#include "pulsark/pulsark.h"

#include <cstring>

namespace pulsark {

namespace {
// A string's position is its code, so rows can't be reordered; the "Not Used" rows hold the places
// of 7, 9, 15 and 23.
const char* const kTexts[kErrorCount] = {
    "No Error",
    "Pulsark Library has already been configured",
    "Pulsark Library has not been configured",
    "Another program is using the MIDI devices",
    "MIDI Devices have not been opened",
    "This program does not have the MIDI device",
    "UART mode is incompatible with playback",
    "Not Used",
    "Cannot stop when library is not running",
    "Not Used",
    "Invalid request to MIDI device",
    "MIDI Device is already playing or recording",
    "Already set up for recording",
    "Memory error occured",
    "Maximum number of tracks reached",
    "Not Used",
    "Too many timers running",
    "Too much MIDI data to be sent at the same time",
    "Track played contains illegal MIDI data",
    "MIDI Mapper error - reconfigure MIDI Mapper",
    "MME Error - Retry the operation",
    "The operation requires an input device.  Reconfigure.",
    "System Exclusive message is too long for buffers",
    "Not Used",
    "Requested service not available for this device",
    "Only some of the requested patches were loaded",
};
} // namespace

const char* ErrorText(uint16_t code) {
    return code < kErrorCount ? kTexts[code] : nullptr;
}

} // namespace pulsark

using namespace pulsark;

extern "C" uint16_t X13(char* buffer, uint16_t size) {
    uint16_t code = State().lastError.exchange(0);
    if (buffer != nullptr && size > 0) {
        // As loading a string resource: at most size - 1 characters and the zero; empty when
        // there is no such string.
        const char* text = ErrorText(code);
        size_t n = text == nullptr ? 0 : std::strlen(text);
        // With size 5, "No Error" is cut from 8 characters to 4, leaving the fifth byte for the
        // zero.
        if (n > size_t(size) - 1)
            n = size_t(size) - 1;
        if (n > 0)
            std::memcpy(buffer, text, n);
        buffer[n] = '\0';
    }
    return code;
}
