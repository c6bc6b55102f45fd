#include "platform/atomic_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

using namespace platform;

namespace {

class AtomicFile : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/qvbx-atomic-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }

    void put(const std::string& name, const std::string& text) {
        std::ofstream(dir + "/" + name, std::ios::binary) << text;
    }
    std::string get(const std::string& name) const {
        std::ifstream in(dir + "/" + name, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::set<std::string> names() const {
        std::set<std::string> out;
        FILE* ls = popen(("ls -A '" + dir + "'").c_str(), "r");
        char line[512];
        while (ls && fgets(line, sizeof line, ls)) {
            std::string s = line;
            s.pop_back();
            out.insert(s);
        }
        if (ls)
            pclose(ls);
        return out;
    }
    static std::string base(const std::string& path) { return path.substr(path.rfind('/') + 1); }

    // A process id that is certainly gone: a child that has exited and been reaped.
    static long deadPid() {
        pid_t child = fork();
        if (child == 0)
            _exit(0);
        waitpid(child, nullptr, 0);
        return child;
    }

    std::string dir;
};

// What a killed save leaves behind goes at the next save in that folder; temporaries of a save
// still running elsewhere, and files that only look like ours, stay.
TEST_F(AtomicFile, NextSaveRemovesTheScrapsOfKilledSaves) {
    const std::string target = dir + "/song.mid";
    const std::string dead = base(TemporaryNameFor(target, deadPid(), 3));
    const std::string deadOther = base(TemporaryNameFor(dir + "/album.abm", deadPid(), 0));
    const std::string live = base(TemporaryNameFor(target, long(getppid()), 1));
    const char* notOurs[] = {"song.mid.XXXXXX", ".song.mid.12.3.tmp", ".qvbx-tmp", "..1.qvbx-tmp",
                             ".song.mid.x.3.qvbx-tmp", "song.mid.99999999.3.qvbx-tmp"};
    for (const std::string& name : {dead, deadOther, live})
        put(name, "partial");
    for (const char* name : notOurs)
        put(name, "keep");

    ASSERT_TRUE(WriteFileAtomically(target, std::string_view("MThd")));

    std::set<std::string> expected{"song.mid", live};
    expected.insert(std::begin(notOurs), std::end(notOurs));
    EXPECT_EQ(names(), expected);
    EXPECT_EQ(get("song.mid"), "MThd");
}

TEST_F(AtomicFile, StartUpSweepAndFailedWrite) {
    put("song.mid", "old");
    put(base(TemporaryNameFor(dir + "/quavrbox.ini", deadPid(), 0)), "[Editor");
    RemoveStaleTemporaries(dir);
    EXPECT_EQ(names(), std::set<std::string>{"song.mid"});

    // A write that fails leaves the old file and no temporary.
    EXPECT_FALSE(WriteFileAtomically(dir + "/song.mid", [](int fd) {
        WriteAllBytes(fd, "half");
        return false;
    }));
    EXPECT_EQ(get("song.mid"), "old");
    EXPECT_EQ(names(), std::set<std::string>{"song.mid"});
}

// Saving through a symbolic link replaces the file it points at and keeps the link.
TEST_F(AtomicFile, WritesThroughALink) {
    put("real.mid", "old");
    ASSERT_EQ(symlink((dir + "/real.mid").c_str(), (dir + "/link.mid").c_str()), 0);
    ASSERT_TRUE(WriteFileAtomically(dir + "/link.mid", std::string_view("new")));
    EXPECT_EQ(get("real.mid"), "new");
    char buffer[512];
    EXPECT_GT(readlink((dir + "/link.mid").c_str(), buffer, sizeof buffer), 0);
}

} // namespace
