// The savers under faults, each in a process of its own: a disk that fills up halfway through
// the new file (a file size limit, or a small file system of the test's own), and a kill at a
// random moment of the save. Afterwards the file is the old one or the new one, whole.
#include "tests/faults/fault_support.h"
#include "tests/player/smf_builder.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <thread>

namespace {

using faults::Child;
using faults::ListDir;
using faults::Program;
using faults::ReadFile;
using faults::TempDir;
using faults::WriteFile;
namespace pt = player_test;

// A song of `tracks` tracks of `notes` notes each; `key` tells two songs apart.
std::string MakeSong(int tracks, int notes, int key) {
    std::vector<std::string> bodies;
    for (int t = 0; t < tracks; ++t) {
        std::string body = t == 0 ? pt::Tempo(0, 500000) : std::string();
        for (int n = 0; n < notes; ++n)
            body += pt::NoteOn(n == 0 ? 0 : 60, 36 + (key + n + t) % 60, 100) +
                    pt::NoteOn(60, 36 + (key + n + t) % 60, 0);
        bodies.push_back(body + pt::EndOfTrack(0));
    }
    return pt::Song(1, 480, bodies);
}

std::string MakeAlbumList(const std::string& dir, int songs) {
    std::string text;
    const char* names[] = {"march.mid", "waltz.mid", "chorale.mid"};
    for (int i = 0; i < songs; ++i)
        text += std::string(QVBX_PLAYER_FIXTURES) + "/" + names[i % 3] + "\r\n";
    std::string path = dir + "/list" + std::to_string(songs) + ".abm";
    WriteFile(path, text);
    return path;
}

// One saver: how to make the old file (version 0) and a new one (version 1) at `target`, given
// a folder for the inputs; the file the saver writes; what the program says when it cannot
// (null: the settings writer itself, whose callers say it).
struct Saver {
    const char* label;
    const char* fileName;
    const char* message;
    std::function<std::vector<std::string>(const std::string& inputs, const std::string& target,
                                           int version)>
        command;
};

void PrintTo(const Saver& saver, std::ostream* out) {
    *out << saver.label;
}

std::vector<std::string> SongCommand(const std::string& inputs, const std::string& target,
                                     int version, int tracks, int notes) {
    std::string in = inputs + "/in" + std::to_string(version) + ".mid";
    if (ReadFile(in).empty())
        WriteFile(in, MakeSong(version ? tracks : 2, version ? notes : 20, version));
    return {Program("fault_saver"), "song", in, target};
}

// Small versions for the disk tests; large ones (megabytes) for the kills, so that a kill can
// land in the middle of the writing.
std::vector<Saver> Savers(bool large) {
    return {
        {"song", "song.mid", "Error saving song: ",
         [large](const std::string& inputs, const std::string& target, int version) {
             return SongCommand(inputs, target, version, large ? 64 : 8, large ? 4000 : 200);
         }},
        {"album", "songs.abm", "Cannot save Album File: ",
         [large](const std::string& inputs, const std::string& target, int version) {
             std::vector<std::string> c = {Program("fault_saver"), "album",
                                           MakeAlbumList(inputs, version ? (large ? 6000 : 60) : 3),
                                           target};
             return c;
         }},
        {"sysex", "dump.syx", "Cannot create file: ",
         [](const std::string&, const std::string& target, int version) {
             return std::vector<std::string>{Program("fault_saver"), "sysex",
                                             version ? "65024" : "1000", std::to_string(version),
                                             target};
         }},
        {"settings", "quavrbox.ini", nullptr,
         [large](const std::string&, const std::string& target, int version) {
             return std::vector<std::string>{Program("fault_saver"), "profile", target,
                                             large ? "1000" : "300",
                                             version ? "new-value-" : "old-"};
         }},
    };
}

// The player's own settings at exit, for the message it gives.
Saver PlayerSettings() {
    return {"player settings", "quavrbox.ini", "Quaverbox Player: cannot write ",
            [](const std::string&, const std::string& target, int version) {
                std::string dir = target.substr(0, target.rfind('/'));
                return std::vector<std::string>{Program("fault_saver"), "settings", dir,
                                                std::to_string(version + 5)};
            }};
}

// Writes the old file with no fault; returns its bytes.
std::string SaveOld(const Saver& saver, const std::string& inputs, const std::string& target) {
    Child child(saver.command(inputs, target, 0));
    EXPECT_EQ(child.Wait(), 0) << child.Output();
    return ReadFile(target);
}

void ExpectRefusedAndIntact(const Saver& saver, Child& child, const std::string& target,
                            const std::string& old, const std::string& dir,
                            const std::vector<std::string>& filesBefore) {
    EXPECT_EQ(child.Wait(), 1) << child.Output();
    if (saver.message) {
        EXPECT_NE(child.Output().find(std::string(saver.message) + target), std::string::npos)
            << child.Output();
    }
    EXPECT_EQ(child.Output().find("saved"), std::string::npos);
    EXPECT_EQ(ReadFile(target), old) << "the old file is intact";
    EXPECT_EQ(ListDir(dir), filesBefore) << "no partly written file is left";
}

class DiskFull : public ::testing::TestWithParam<Saver> {};

// The disk "fills up" once the new file has grown past a few hundred bytes.
TEST_P(DiskFull, FileSizeLimitLeavesTheOldFile) {
    const Saver& saver = GetParam();
    TempDir inputs, disk;
    const std::string target = disk / saver.fileName;
    const std::string old = SaveOld(saver, inputs.Path(), target);
    ASSERT_FALSE(old.empty());
    const auto before = ListDir(disk.Path());

    Child child(saver.command(inputs.Path(), target, 1), std::min<rlim_t>(old.size() / 2, 512));
    ExpectRefusedAndIntact(saver, child, target, old, disk.Path(), before);
}

// A real full disk: a small file system mounted over the folder in a mount namespace of this
// test's own (needs the right to mount, as root has), filled up to the last block.
TEST_P(DiskFull, SmallFileSystemLeavesTheOldFile) {
    const Saver& saver = GetParam();
    TempDir inputs, disk;
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", disk.Path().c_str(), "tmpfs", 0, "size=256k") != 0)
        GTEST_SKIP() << "cannot mount a file system here (" << std::strerror(errno)
                     << "); the file size limit stands in";
    struct Unmount {
        std::string dir;
        ~Unmount() { ::umount2(dir.c_str(), MNT_DETACH); }
    } unmount{disk.Path()};

    const std::string target = disk / saver.fileName;
    const std::string old = SaveOld(saver, inputs.Path(), target);
    ASSERT_FALSE(old.empty());
    // Fill every block that is left.
    {
        FILE* filler = std::fopen((disk / "filler").c_str(), "wb");
        ASSERT_NE(filler, nullptr);
        std::string block(4096, 'x');
        while (std::fwrite(block.data(), 1, block.size(), filler) == block.size() &&
               std::fflush(filler) == 0) {
        }
        std::fclose(filler);
    }
    const auto before = ListDir(disk.Path());
    Child child(saver.command(inputs.Path(), target, 1));
    ExpectRefusedAndIntact(saver, child, target, old, disk.Path(), before);
}

std::vector<Saver> DiskSavers() {
    std::vector<Saver> all = Savers(false);
    all.push_back(PlayerSettings());
    return all;
}

std::string Label(const ::testing::TestParamInfo<Saver>& info) {
    std::string name;
    for (const char* c = info.param.label; *c; ++c)
        if (std::isalnum(static_cast<unsigned char>(*c)))
            name += *c;
    return name;
}

INSTANTIATE_TEST_SUITE_P(Savers, DiskFull, ::testing::ValuesIn(DiskSavers()), Label);

// Where a killed save left things.
enum class Outcome { OldAlone, OldWithScraps, New };

class KilledSave : public ::testing::TestWithParam<Saver> {};

// Kills the saver at random moments over the whole save (timed from its "saving" line) until
// each outcome has been seen: killed before it wrote anything, while it wrote the new file
// beside the old one, and after the new file took the old one's place. Whatever the moment,
// the file is the old one or the new one, whole.
TEST_P(KilledSave, FileIsOldOrNewWhole) {
    const Saver& saver = GetParam();
    TempDir inputs, disk, reference;
    const std::string target = disk / saver.fileName;
    const std::string old = SaveOld(saver, inputs.Path(), target);
    std::string fresh;
    double saveSeconds;
    {
        const std::string other = reference / saver.fileName;
        WriteFile(other, old);
        Child child(saver.command(inputs.Path(), other, 1));
        ASSERT_TRUE(child.WaitForLine("saving\n"));
        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(child.Wait(), 0) << child.Output();
        saveSeconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        fresh = ReadFile(other);
    }
    ASSERT_NE(fresh, old);

    std::mt19937 random(std::random_device{}());
    std::map<Outcome, int> seen;
    int runs = 0;
    for (; runs < 400 && (seen.size() < 3 || runs < 30); ++runs) {
        // Back to the old file alone.
        for (const auto& name : ListDir(disk.Path()))
            std::remove((disk / name).c_str());
        WriteFile(target, old);

        Child child(saver.command(inputs.Path(), target, 1));
        ASSERT_TRUE(child.WaitForLine("saving\n")) << child.Output();
        std::uniform_real_distribution<double> moment(0, saveSeconds * 1.2);
        std::this_thread::sleep_for(std::chrono::duration<double>(moment(random)));
        child.Kill();
        child.Wait();

        const std::string now = ReadFile(target);
        ASSERT_TRUE(now == old || now == fresh)
            << "after a kill the file is a mixture (" << now.size() << " bytes; old " << old.size()
            << ", new " << fresh.size() << ")";
        if (now == fresh)
            ++seen[Outcome::New];
        else
            ++seen[ListDir(disk.Path()).size() > 1 ? Outcome::OldWithScraps : Outcome::OldAlone];
    }
    std::printf("%s: %d kills; old file alone %d, old file and a partial new one %d, new file %d "
                "(save took %.1f ms)\n",
                saver.label, runs, seen[Outcome::OldAlone], seen[Outcome::OldWithScraps],
                seen[Outcome::New], saveSeconds * 1000);
    EXPECT_EQ(seen.size(), 3u) << "every phase of the save was hit";

    // The next save clears the scraps that killed ones left in the folder.
    WriteFile(disk / "unrelated.txt", "kept");
    for (int i = 0; i < 3; ++i) {
        Child child(saver.command(inputs.Path(), target, 1));
        ASSERT_TRUE(child.WaitForLine("saving\n"));
        std::this_thread::sleep_for(std::chrono::duration<double>(saveSeconds * 0.5));
        child.Kill();
        child.Wait();
    }
    Child whole(saver.command(inputs.Path(), target, 1));
    ASSERT_EQ(whole.Wait(), 0) << whole.Output();
    EXPECT_EQ(ReadFile(target), fresh);
    EXPECT_EQ(ListDir(disk.Path()).size(), 2u) << "only the file and the unrelated one are left";
}

INSTANTIATE_TEST_SUITE_P(Savers, KilledSave, ::testing::ValuesIn(Savers(true)), Label);

} // namespace
