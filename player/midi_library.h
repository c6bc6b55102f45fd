// The MIDI library exports the player calls, behind the client's narrow interface so that the
// play sequence can be driven and checked without devices. The program passes the linked
// library (pulsark::Linked()).
#pragma once

#include "pulsark/client.h"

namespace player {

using MidiLibrary = pulsark::Exports;

} // namespace player
