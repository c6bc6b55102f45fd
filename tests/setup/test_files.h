// Files for the installer's tests: temporary folders, and small ELF and PE files that carry a
// version tree.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/version/version_builder.h"

namespace setup_test {

class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Sets an environment variable for the life of the object, then puts back what was there.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value);
    ~ScopedEnv();

private:
    std::string name_;
    bool had_;
    std::string old_;
};

void WriteFile(const std::string& path, const std::string& bytes);
void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);
std::string ReadFile(const std::string& path);
bool Exists(const std::string& path);
std::vector<std::string> ListFiles(const std::string& dir); // names, sorted
// What desktop-file-validate says of the entries; empty when it has no remark. (It exits 0 on
// errors it calls "fatal in the future", so its words are what counts.)
std::string DesktopFileRemarks(const std::vector<std::string>& entries);

// A minimal 64-bit ELF file whose ".qvbx_version" section holds the tree of `spec`.
std::vector<uint8_t> MakeElf(const platform::VersionSpec& spec);
// A minimal 32-bit PE file whose version resource holds the tree of `spec`.
std::vector<uint8_t> MakePe(const platform::VersionSpec& spec);

platform::VersionSpec Spec(unsigned major, unsigned minor, uint32_t type = platform::VFT_APP);

} // namespace setup_test
