// The installer, unattended, over an earlier installation: on a disk that fills up, and killed
// at random moments. Every installed file is afterwards the old one or the new one, whole.
#include "tests/faults/fault_support.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <thread>

namespace {

using faults::Child;
using faults::ListDir;
using faults::ReadFile;
using faults::TempDir;
using faults::WriteFile;

// The generated script, the reading back of results and the count that detects leftovers all work
// from this list, so a name added here is covered by all three.
const char* const kFiles[] = {"alpha.bin", "beta.bin", "gamma.bin"};

// A distribution folder: the installer, its script and three files of `size` bytes whose
// contents depend on `version`.
std::string MakeDistribution(const std::string& root, int version, size_t size) {
    const std::string dist = root + "/dist" + std::to_string(version);
    std::filesystem::create_directories(dist + "/suite");
    std::filesystem::copy_file(QVBX_SETUP_BINARY, dist + "/setup",
                               std::filesystem::copy_options::overwrite_existing);
    std::string files;
    // The state runs on across the files, so they differ from one another. The seed depends only
    // on `version`, so a version gives the same bytes each time.
    uint32_t state = 0x1234567u + uint32_t(version);
    for (const char* name : kFiles) {
        std::string bytes(size, '\0');
        for (char& c : bytes) {
            state = state * 1664525u + 1013904223u;
            // The top byte is used because the low bits of such a generator repeat quickly; the
            // lowest one merely alternates.
            c = char(state >> 24);
        }
        WriteFile(dist + "/suite/" + name, bytes);
        files += std::string("File ") + name + ", 1-1:" + name + ", 1:" + name + ", N\n";
    }
    WriteFile(dist + "/SETUP.INF", "[App]\nAppName=Quaverbox Setup\nDefDir=~/quaverbox\n"
                                   "SpaceNeeded=1\nDefPMGroup=QUAVRBOX.GRP,Quaverbox\n"
                                   "[Disks]\n1=Quaverbox distribution\n[SrcDirs]\n1=suite\n"
                                   "[DstDirs]\n1=.\n[Files]\n" +
                                       files + "[PM Info]\n[End]\n");
    return dist;
}

std::vector<std::string> InstallCommand(const std::string& dist, const std::string& target) {
    return {dist + "/setup", "--target", target, "--unattended"};
}

std::vector<std::string> Environment(const TempDir& work) {
    // The data, config and runtime folders lie in the scratch folder, which keeps each
    // installation's settings apart from the user's own.
    return {"XDG_DATA_HOME=" + (work / "data"), "XDG_CONFIG_HOME=" + (work / "config"),
            "XDG_RUNTIME_DIR=" + work.Path(), "PATH=/nonexistent"};
}

// Reads only the names in kFiles. Other files in the folder go unnoticed here, which is why the
// tests also look at ListDir().
std::map<std::string, std::string> Installed(const std::string& target) {
    std::map<std::string, std::string> out;
    for (const char* name : kFiles)
        out[name] = ReadFile(target + "/" + name);
    return out;
}

class InstallFaults : public ::testing::Test {
protected:
    TempDir work;
    // Members are initialised in declaration order, so `work` must stay above `target`.
    std::string target = work / "inst";
    std::map<std::string, std::string> oldFiles, newFiles;
    std::string newDist;

    // Installs version 0 without any fault and only builds version 1. The new contents are read
    // from the distribution folder, so no successful update is needed to know them.
    void Prepare(size_t size) {
        const std::string oldDist = MakeDistribution(work.Path(), 0, size);
        newDist = MakeDistribution(work.Path(), 1, size);
        Child first(InstallCommand(oldDist, target), RLIM_INFINITY, Environment(work));
        ASSERT_EQ(first.Wait(), 0) << first.Output();
        oldFiles = Installed(target);
        for (const char* name : kFiles)
            newFiles[name] = ReadFile(newDist + "/suite/" + name);
    }

    // `before` must be listed after Prepare() and before the child starts. Wait() comes first
    // because the output is complete only once it returns.
    void ExpectRefusedAndIntact(Child& child, const std::vector<std::string>& before) {
        EXPECT_NE(child.Wait(), 0) << child.Output();
        EXPECT_NE(child.Output().find("Insufficient space on destination drive. Aborting."),
                  std::string::npos)
            << child.Output();
        EXPECT_EQ(Installed(target), oldFiles);
        EXPECT_EQ(ListDir(target), before) << "no partly copied file is left";
    }
};

TEST_F(InstallFaults, FileSizeLimitLeavesTheInstalledFiles) {
    Prepare(256 * 1024);
    const auto before = ListDir(target);
    // The limit applies to each file, not to their sum: 100 KB is less than the 256 KB of one
    // file, so no new file can be written whole.
    Child child(InstallCommand(newDist, target), 100 * 1024, Environment(work));
    ExpectRefusedAndIntact(child, before);
}

TEST_F(InstallFaults, FullDiskLeavesTheInstalledFiles) {
    // The order matters: the process gets its own mount namespace, then its mounts are made
    // private so that nothing spreads to the system, and only then is the small disk mounted. It
    // must be in place before Prepare(), so that the old files land on it.
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        (std::filesystem::create_directories(target),
         ::mount("tmpfs", target.c_str(), "tmpfs", 0, "size=1m")) != 0)
        GTEST_SKIP() << "cannot mount a file system here (" << std::strerror(errno)
                     << "); the file size limit stands in";
    // Runs when the test body ends, before the fixture removes the scratch folder that holds the
    // mount point.
    struct Unmount {
        std::string dir;
        ~Unmount() { ::umount2(dir.c_str(), MNT_DETACH); }
    } unmount{target};
    // Three files of 300 KB fit; room for a fourth does not.
    Prepare(300 * 1024);
    const auto before = ListDir(target);
    // With no size limit here, only the disk can refuse: the old files take 900 of its 1024 KB,
    // leaving at most 124 KB for a 300 KB copy.
    Child child(InstallCommand(newDist, target), RLIM_INFINITY, Environment(work));
    ExpectRefusedAndIntact(child, before);
}

TEST_F(InstallFaults, KilledInstallLeavesOldOrNewFilesWhole) {
    Prepare(6 * 1024 * 1024);
    double seconds;
    {
        // The timing run installs into a folder of its own, so `target` keeps the old files. The
        // clock starts after the child does, just as the delay before a kill does below.
        TempDir other;
        Child child(InstallCommand(newDist, other / "inst"), RLIM_INFINITY, Environment(other));
        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(child.Wait(), 0) << child.Output();
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    std::mt19937 random(std::random_device{}());
    // Kill moments are drawn over the whole install; on a busy machine the copy may take a small
    // part of it, so the draw narrows to between the latest kill that came too early and the
    // earliest that came too late.
    double early = 0, late = seconds * 1.1;
    int untouched = 0, partial = 0, replaced = 0, runs = 0;
    // At least 20 kills, then more until each outcome has been seen, but no more than 200.
    for (; runs < 200 && (runs < 20 || !untouched || !partial || !replaced); ++runs) {
        // Back to the old installation alone.
        for (const auto& name : ListDir(target))
            std::filesystem::remove(target + "/" + name);
        for (const auto& [name, bytes] : oldFiles)
            WriteFile(target + "/" + name, bytes);

        Child child(InstallCommand(newDist, target), RLIM_INFINITY, Environment(work));
        // Run times vary, so the bounds can cross: an untouched run at 300 ms and a replaced one
        // at 250 ms leave no range to draw from. The search then starts again over the whole
        // install.
        if (early >= late) {
            early = 0;
            late = seconds * 1.1;
        }
        const double at = std::uniform_real_distribution<double>(early, late)(random);
        std::this_thread::sleep_for(std::chrono::duration<double>(at));
        child.Kill();
        // The child must be gone before its files are read. Its exit code is ignored, since it may
        // have finished before the kill.
        child.Wait();

        int fresh = 0;
        for (const auto& [name, bytes] : Installed(target)) {
            // Each file is judged alone, so one new file beside two old ones is allowed.
            ASSERT_TRUE(bytes == oldFiles[name] || bytes == newFiles[name])
                << name << " is a mixture after a kill (" << bytes.size() << " bytes)";
            fresh += bytes == newFiles[name];
        }
        // An extra name means a copy was under way, even if another file was already replaced.
        // Such a kill moves neither bound.
        const bool scraps = ListDir(target).size() > std::size(kFiles);
        if (fresh == 0 && !scraps) {
            ++untouched;
            early = std::max(early, at);
        } else if (scraps) {
            ++partial;
        } else {
            ++replaced;
            late = std::min(late, at);
        }
    }
    std::printf("install: %d kills; untouched %d, a copy under way %d, files replaced %d "
                "(install took %.0f ms)\n",
                runs, untouched, partial, replaced, seconds * 1000);
    // Without these checks, a test whose kills all missed the copying would pass and prove
    // nothing.
    EXPECT_GT(untouched, 0);
    EXPECT_GT(partial, 0);
    EXPECT_GT(replaced, 0);
}

} // namespace
