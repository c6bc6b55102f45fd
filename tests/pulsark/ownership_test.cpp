// Two programs: a helper process owns the library while this one tries; then the owner dies.
#include "test_support.h"

#include <csignal>
#include <cstdio>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace pulsark_test;

namespace {

// Runs the helper as a child process and holds the reading end of its output. The destructor kills
// and reaps it, so it cannot go on owning the library after a test.
class OtherProgram {
public:
    explicit OtherProgram(const std::string& config) {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        const char* argv[] = {PULSARK_OWNER_HELPER, config.c_str(), nullptr};
        // posix_spawn returns an error number and leaves the pid unspecified on failure. Zero
        // keeps Kill from signalling some unrelated process.
        if (posix_spawn(&pid_, PULSARK_OWNER_HELPER, &actions, nullptr, const_cast<char**>(argv),
                        environ) != 0)
            pid_ = 0;
        posix_spawn_file_actions_destroy(&actions);
        // While this copy of the writing end stays open, a helper that ends without a word would
        // leave FirstLine waiting for good.
        close(fds[1]);
        out_ = fdopen(fds[0], "r");
    }
    ~OtherProgram() {
        Kill();
        if (out_ != nullptr)
            fclose(out_);
    }
    // Blocks until the helper has printed a line or ended. "owned" is printed after X40 succeeded,
    // so it also tells that the library is taken.
    std::string FirstLine() {
        char line[64] = {};
        if (out_ == nullptr || fgets(line, sizeof line, out_) == nullptr)
            return "";
        return line;
    }
    void Kill() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            // Waits until the process is really gone, and its locks with it; the calls that follow
            // depend on that.
            waitpid(pid_, nullptr, 0);
            pid_ = 0;
        }
    }

private:
    pid_t pid_ = 0;
    FILE* out_ = nullptr;
};

class PulsarkOwnership : public LibraryTest {};

TEST_F(PulsarkOwnership, TwoProgramsSeeErrors3And5) {
    OtherProgram other(LoopbackConfig({1}));
    ASSERT_EQ(other.FirstLine(), "owned\n");

    // X04 succeeds and still leaves code 1, so here the return value alone does not tell the whole
    // result.
    EXPECT_EQ(X04(LoopbackConfig({2}).c_str()), 1);
    EXPECT_EQ(X13(nullptr, 0), 1) << "the library was configured by its owner";
    EXPECT_EQ(X40(0), 0);
    EXPECT_EQ(X13(nullptr, 0), 3);
    EXPECT_EQ(X11(), 0);
    EXPECT_EQ(X13(nullptr, 0), 3);
    // With a foreign owner the code is 5; after the owner's death the same kind of call gives 4.
    EXPECT_EQ(X10(), 0);
    EXPECT_EQ(X13(nullptr, 0), 5);
    EXPECT_EQ(X28(0x90, 60, 100), 0);
    EXPECT_EQ(X13(nullptr, 0), 5);
    EXPECT_EQ(X22(0, 0), 0);
    EXPECT_EQ(X13(nullptr, 0), 5);
    uint8_t info[PULSARK_INFO_SIZE];
    EXPECT_EQ(MIDIVERSION(info, sizeof info), 0x0224) << "the record is always readable";

    // The owner crashes: its lock goes with it.
    other.Kill();
    EXPECT_EQ(X28(0x90, 60, 100), 0);
    EXPECT_EQ(X13(nullptr, 0), 4) << "nobody owns the library now";
    EXPECT_EQ(X40(0), 1);
}

TEST_F(PulsarkOwnership, TheOtherProgramWaitsForTheOwner) {
    ASSERT_TRUE(X04(LoopbackConfig({1}).c_str()));
    ASSERT_TRUE(X40(0));
    OtherProgram other(LoopbackConfig({1}));
    // The first helper gives up at once and exits, so a second one has to be started after X10.
    EXPECT_EQ(other.FirstLine(), "failed 3\n");
    ASSERT_TRUE(X10());
    OtherProgram later(LoopbackConfig({1}));
    EXPECT_EQ(later.FirstLine(), "owned\n");
}

} // namespace
