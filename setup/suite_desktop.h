// The suite's programs as the desktop knows them (their entries, icons and file types), built
// into the installer so that it places them in the user's data folder as a standard install
// places them in the system's.
#pragma once

#include <vector>

#include "platform/progman/progman.h"

namespace setup {

std::vector<platform::DesktopProgram> SuiteDesktopPrograms();

} // namespace setup
