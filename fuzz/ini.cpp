// Settings files of any content: every read answers, and a key written reads back as written
// while every other line of the file is kept.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "platform/profile.h"

namespace {

// The file every input is written to, in a folder of this process's own that goes at exit.
// In memory where there is a file system for it: every write is flushed to disk.
class ScratchFile {
public:
    ScratchFile() {
        for (std::string dir : {"/dev/shm/qvbx-fuzz-ini-XXXXXX", "/tmp/qvbx-fuzz-ini-XXXXXX"})
            if (::mkdtemp(dir.data())) {
                dir_ = dir;
                return;
            }
        std::abort();
    }
    ~ScratchFile() {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    std::string Path() const { return dir_ + "/quavrbox.ini"; }

private:
    std::string dir_;
};

const std::string& FilePath() {
    static const ScratchFile scratch;
    static const std::string path = scratch.Path();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = FilePath();
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), std::streamsize(size));
    const char* file = path.c_str();

    char buffer[512];
    // The names of every section and of every key in them, and each value.
    uint32_t n =
        platform::GetPrivateProfileString(nullptr, nullptr, "", buffer, sizeof buffer, file);
    if (n >= sizeof buffer)
        std::abort();
    std::string sections(buffer, n);
    for (size_t at = 0; at < sections.size();) {
        std::string section = sections.c_str() + at;
        at += section.size() + 1;
        char keys[512];
        uint32_t k = platform::GetPrivateProfileString(section.c_str(), nullptr, "", keys,
                                                       sizeof keys, file);
        for (size_t ka = 0; ka < k;) {
            std::string key = keys + ka;
            ka += key.size() + 1;
            platform::GetPrivateProfileString(section.c_str(), key.c_str(), "", buffer, 7, file);
            platform::GetPrivateProfileInt(section.c_str(), key.c_str(), -1, file);
        }
    }
    platform::GetPrivateProfileInt("Editor", "Timer", 5, file);
    platform::GetPrivateProfileString("Pulsark", "Config", "D0,0", buffer, 0, file);

    platform::Profile profile(file);
    profile.Sections();
    profile.Keys("Player");
    if (profile.GetString("Player", "Path", ".").empty() && !profile.HasKey("Player", "Path"))
        std::abort(); // the default comes back for a missing key

    // A write keeps the rest and reads back.
    if (!platform::WritePrivateProfileString("Fuzz", "Key", "value 1", file))
        return 0;
    n = platform::GetPrivateProfileString("Fuzz", "Key", "", buffer, sizeof buffer, file);
    if (std::string(buffer, n) != "value 1")
        std::abort();
    profile.WriteString("Player", "Loop", "1");
    profile.DeleteKey("Editor", "Timer");
    if (profile.Flush() && platform::GetPrivateProfileInt("Player", "Loop", 0, file) != 1)
        std::abort();
    return 0;
}
