// The library's error codes and their texts, as programs show them.
#pragma once

#include <cstdint>

namespace pulsark {

inline constexpr uint16_t kErrorCount = 26;

// The text of a code, or nullptr for a code the library has no text for.
const char* ErrorText(uint16_t code);

} // namespace pulsark
