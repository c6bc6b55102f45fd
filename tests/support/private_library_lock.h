// Ownership of the MIDI library is system-wide (a lock file). A test or fuzz process takes a lock
// file of its own, in a folder that goes when the process ends, so runs side by side never hold
// the library another one wants and nothing is left behind in the temporary folder.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include <stdlib.h>

namespace qvbx_test {

class PrivateLibraryLock {
public:
    // `overwrite` false keeps a PULSARK_LOCK_FILE given from outside.
    explicit PrivateLibraryLock(const char* prefix, bool overwrite = true) {
        std::string dir =
            (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
        if (::mkdtemp(dir.data()) == nullptr)
            return;
        folder_ = dir;
        ::setenv("PULSARK_LOCK_FILE", (folder_ + "/pulsark.lock").c_str(), overwrite ? 1 : 0);
    }
    ~PrivateLibraryLock() {
        std::error_code ec;
        if (!folder_.empty())
            std::filesystem::remove_all(folder_, ec);
    }
    PrivateLibraryLock(const PrivateLibraryLock&) = delete;
    PrivateLibraryLock& operator=(const PrivateLibraryLock&) = delete;

private:
    std::string folder_;
};

} // namespace qvbx_test
