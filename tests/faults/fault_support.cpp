/*
 * Runs programs as child processes whose standard output and error share one pipe, so a test can
 * wait for a word, kill the program and collect its exit status. ReadSome gathers the output for
 * both WaitForLine and Wait. The environment is set during static initialization, and children
 * inherit it.
 */
#include "tests/faults/fault_support.h"
#include "tests/support/private_library_lock.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace faults {
namespace fs = std::filesystem;

namespace {
// Two loopback outputs, and a lock file of this process's own (inherited by the programs it
// starts), so that other tests on the machine never hold the library this one wants.
struct LibraryEnvironment {
    const bool devices = ::setenv("PULSARK_LOOPBACK", "2", 1) == 0 &&
                         ::setenv("QVBX_SYNTH_AUDIO", "none", 1) == 0;
    qvbx_test::PrivateLibraryLock lock{"qvbx-faults-lock"};
} libraryEnvironment;
} // namespace

TempDir::TempDir() {
    // mkdtemp fills in the X's inside this buffer; on failure path_ stays empty.
    std::string tmpl = (fs::temp_directory_path() / "qvbx-faults-XXXXXX").string();
    path_ = ::mkdtemp(tmpl.data()) ? tmpl : std::string();
}

TempDir::~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
}

std::string ReadFile(const std::string& path) {
    // A file that cannot be opened reads as empty.
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::vector<std::string> ListDir(const std::string& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    // With an error code, a missing directory gives an empty list instead of an exception.
    for (const auto& e : fs::directory_iterator(dir, ec))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

Child::Child(const std::vector<std::string>& argv, rlim_t fileSizeLimit,
             const std::vector<std::string>& env) {
    int fds[2];
    // Close-on-exec keeps stray copies of the write end out of started programs; one left open
    // would hold back the end of file Wait reads for.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return;
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(fds[1], STDOUT_FILENO);
        ::dup2(fds[1], STDERR_FILENO);
        // putenv keeps the pointer, which stays valid until exec; the parent's environment is
        // untouched.
        for (const auto& e : env)
            ::putenv(const_cast<char*>(e.c_str()));
        if (fileSizeLimit != RLIM_INFINITY) {
            ::signal(SIGXFSZ, SIG_IGN); // kept across exec: a write past the limit fails
            struct rlimit limit;
            ::getrlimit(RLIMIT_FSIZE, &limit);
            // Only the soft limit changes; the hard one is kept as read.
            limit.rlim_cur = fileSizeLimit;
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    fd_ = fds[0];
}

Child::~Child() {
    // Killed first, or Wait would block on a program that never ends.
    Kill();
    Wait();
}

// False means either nothing arrived in time or the output ended; only the latter leaves fd_ at
// -1.
bool Child::ReadSome(int timeoutMs) {
    if (fd_ < 0)
        return false;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0)
        return false;
    char buf[4096];
    ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n <= 0) {
        ::close(fd_);
        fd_ = -1;
        return false;
    }
    output_.append(buf, size_t(n));
    return true;
}

bool Child::WaitForLine(const std::string& text, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        size_t at = output_.find(text, scanned_);
        if (at != std::string::npos) {
            // The next search starts behind this match: after "saving" in "saving\nsaved\n" it
            // starts at 6 and finds "saved" at 7.
            scanned_ = at + text.size();
            return true;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        // A timed-out read goes round once more, but an ended pipe gives up at once since no text
        // can follow.
        if (left.count() <= 0 || (!ReadSome(int(left.count())) && fd_ < 0))
            return false;
    }
}

void Child::Kill() {
    // Once status_ is set the process has been reaped, and its number may belong to another.
    if (pid_ > 0 && status_ < 0)
        ::kill(pid_, SIGKILL);
}

int Child::Wait() {
    if (pid_ <= 0)
        return -1;
    // Drained before waitpid, because a child blocked on a full pipe would never exit.
    while (ReadSome(-1)) {
    }
    if (status_ < 0) {
        int st = 0;
        ::waitpid(pid_, &st, 0);
        // Exit code 3 gives 3, death by SIGKILL (9) gives 137, and a failed exec gives 127.
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    }
    return status_;
}

std::string Program(const char* name) {
    return std::string(QVBX_FAULTS_BIN_DIR) + "/" + name;
}

} // namespace faults
