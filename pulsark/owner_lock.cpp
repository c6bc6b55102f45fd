#include "pulsark/owner_lock.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pulsark {

namespace {
std::mutex lockMutex;
int lockFd = -1;
bool held = false;

int OpenLockFile() {
    if (lockFd >= 0)
        return lockFd;
    std::string path = OwnerLockPath();
    std::string dir = path.substr(0, path.find_last_of('/'));
    if (!dir.empty()) {
        mkdir(dir.c_str(), 0700); // exists already in the usual case
        // In a shared place such as /tmp the folder must be our own, or another user could
        // plant the file.
        struct stat info;
        if (lstat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid() ||
            (info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
            return -1;
    }
    lockFd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    return lockFd;
}

pid_t ReadOwnerPid(int fd) {
    char text[32] = {};
    ssize_t n = pread(fd, text, sizeof text - 1, 0);
    if (n <= 0)
        return 0;
    return pid_t(std::strtol(text, nullptr, 10));
}
} // namespace

std::string OwnerLockPath() {
    if (const char* file = std::getenv("PULSARK_LOCK_FILE"); file != nullptr && *file != '\0')
        return file;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime)
        return std::string(runtime) + "/quaverbox/pulsark.lock";
    return "/tmp/quaverbox-" + std::to_string(getuid()) + "/pulsark.lock";
}

bool TakeOwnerLock() {
    std::lock_guard<std::mutex> hold(lockMutex);
    if (held)
        return true;
    int fd = OpenLockFile();
    if (fd < 0)
        return true; // no place for a lock file: ownership stays within this process
    if (flock(fd, LOCK_EX | LOCK_NB) != 0)
        return false;
    char text[32];
    int n = std::snprintf(text, sizeof text, "%ld\n", long(getpid()));
    if (ftruncate(fd, 0) == 0)
        (void)!pwrite(fd, text, size_t(n), 0);
    held = true;
    return true;
}

void ReleaseOwnerLock() {
    std::lock_guard<std::mutex> hold(lockMutex);
    if (!held)
        return;
    held = false;
    if (lockFd < 0)
        return;
    (void)!ftruncate(lockFd, 0);
    flock(lockFd, LOCK_UN);
}

bool OwnerLockHeld() {
    std::lock_guard<std::mutex> hold(lockMutex);
    return held;
}

bool OtherProcessOwns() {
    std::lock_guard<std::mutex> hold(lockMutex);
    if (held)
        return false;
    int fd = OpenLockFile();
    if (fd < 0)
        return false;
    pid_t pid = ReadOwnerPid(fd);
    if (pid <= 0 || pid == getpid())
        return false;
    if (kill(pid, 0) != 0 && errno == ESRCH)
        return false; // a crashed owner's id is left behind; its lock is gone
    // The id may have been reused: only a lock actually held counts.
    if (flock(fd, LOCK_SH | LOCK_NB) == 0) {
        flock(fd, LOCK_UN);
        return false;
    }
    return true;
}

} // namespace pulsark
