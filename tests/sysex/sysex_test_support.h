// Shared by the librarian's tests: a scripted user and a settings file and folder of their own.
#pragma once

#include "song/scripted_ui.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace sysextest {

using Bytes = std::vector<uint8_t>;

inline void WriteFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}
inline Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The MIDI library through a lock file of this process's own, so that test programs running side
// by side don't take it from each other; the loopback devices also when run by hand.
struct LockFileForThisProcess {
    LockFileForThisProcess() {
        setenv("PULSARK_LOOPBACK", "2", 0);
        std::string path = "/tmp/qvbx-sysex-test-" + std::to_string(getpid()) + ".lock";
        setenv("PULSARK_LOCK_FILE", path.c_str(), 1);
    }
    ~LockFileForThisProcess() { unlink(std::getenv("PULSARK_LOCK_FILE")); }
};
inline LockFileForThisProcess lockFileForThisProcess;

// The devices "Loopback In 1" and "Loopback Out 1" as a port configuration.
inline std::string LoopbackConfig() {
    auto checksum = [](const std::string& name) {
        unsigned sum = 0;
        for (char c : name)
            sum += unsigned(int(static_cast<signed char>(c)));
        return std::to_string(uint16_t(sum));
    };
    return "D" + checksum("Loopback In 1") + "," + checksum("Loopback Out 1");
}

class SysexTest : public ::testing::Test {
protected:
    void SetUp() override {
        song::SetSongUi(&ui);
        dir = std::filesystem::temp_directory_path() /
              ("qvbx-sysex-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir); // left by an earlier process of the same number
        std::filesystem::create_directories(dir);
        settings = (dir / "quavrbox.ini").string();
    }
    void TearDown() override {
        song::SetSongUi(nullptr);
        std::filesystem::remove_all(dir);
    }
    std::string Path(const std::string& name) const { return (dir / name).string(); }

    song::ScriptedSongUi ui{true, false};
    std::filesystem::path dir;
    std::string settings;
};

} // namespace sysextest
