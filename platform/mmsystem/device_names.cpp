/*
 * Strips changing numbers from port names, recognises ports by the program's own client name and
 * cuts names to fit a caps field; the functions share no state.
 */
#include "platform/mmsystem/device_names.h"

#include "platform/mmsystem/backend.h"

#include <cctype>
#include <cstring>

namespace platform::mm {

namespace {

bool AllDigits(const std::string& s, size_t from, size_t to) {
    // An empty range is no number, so "[]" stays in the name.
    if (from >= to)
        return false;
    for (size_t i = from; i < to; ++i)
        if (!std::isdigit(static_cast<unsigned char>(s[i])))
            return false;
    return true;
}

} // namespace

std::string StableDeviceName(const std::string& portName) {
    std::string name = portName;
    // A trailing " client:port" pair of numbers.
    size_t space = name.rfind(' ');
    if (space != std::string::npos) {
        size_t colon = name.find(':', space);
        // "Synth 14:0" becomes "Synth", while "Synth 14:a" stays whole.
        if (colon != std::string::npos && AllDigits(name, space + 1, colon) &&
            AllDigits(name, colon + 1, name.size()))
            name.erase(space);
    }
    // Bracketed numbers anywhere: " [14]".
    for (size_t open = name.find(" ["); open != std::string::npos; open = name.find(" [", open)) {
        size_t close = name.find(']', open);
        // After an erase the search resumes at the same spot, otherwise two characters on, so it
        // always moves forward: "A [1] [2] B" ends as "A B".
        if (close != std::string::npos && AllDigits(name, open + 2, close))
            name.erase(open, close + 1 - open);
        else
            open += 2;
    }
    return name;
}

bool IsOwnPort(const std::string& portName) {
    return portName.compare(0, std::strlen(kClientName), kClientName) == 0;
}

void SetProductName(char (&field)[32], const std::string& name) {
    size_t n = std::min(name.size(), sizeof field - 1);
    std::memcpy(field, name.data(), n);
    field[n] = '\0';
}

} // namespace platform::mm
