// The song's parsers read through the bounded cursor of the MIDI byte layer.
#pragma once

#include "smf/byte_cursor.h"

namespace song {

using smf::ByteCursor;

} // namespace song
