// The lines of a file's version information as the version-conflict dialog lists them:
// "label:\tvalue".
#pragma once

#include <string>
#include <vector>

namespace setup {

// False when the information cannot be shown; `lines` is then empty, or holds only
// "Version information is not available." when the file has a tree without its fixed part.
bool VersionListLines(const std::string& path, std::vector<std::string>& lines);

std::string FileFlagsText(unsigned flags);
std::string FileOsText(unsigned os);
std::string FileTypeText(unsigned type, unsigned subtype);

} // namespace setup
