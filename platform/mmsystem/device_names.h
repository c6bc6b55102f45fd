// Names of RtMidi ports as our devices show them.
#pragma once

#include <string>

namespace platform::mm {

// The client name our own RtMidi clients take; ports of clients named so are ours (or another
// Quaverbox program's) and are not offered as devices.
inline constexpr const char* kClientName = "Quaverbox";

// A port's product name: the full name without the numbers the system hands out afresh at each
// start (ALSA's "14:0", a bridge's "[14]"), so a device keeps its name across restarts. Not cut.
std::string StableDeviceName(const std::string& portName);
bool IsOwnPort(const std::string& portName);

} // namespace platform::mm
