// The installer's texts, by their numbers in the string table.
#pragma once

#include <string>

namespace setup {

const char* SetupText(int id); // "" for an unknown number
// A printf-style text filled with one string argument (for 1003, 1008, 1010).
std::string SetupText(int id, const std::string& arg);

inline constexpr const char* kSetupCaption = "Setup";
inline constexpr const char* kProductName = "Quaverbox";

} // namespace setup
