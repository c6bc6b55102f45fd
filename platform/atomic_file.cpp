/*
 * Saves a file by filling a uniquely named temporary in the target's folder and renaming it into
 * place. A save resolves the target, clears out leftovers of dead processes, creates the
 * temporary, sets its mode, writes, flushes, closes and renames, in that order. The temporary's
 * name carries the writer's process id, which is how a later save tells an abandoned file from one
 * still being written.
 */
#include "platform/atomic_file.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

constexpr std::string_view kSuffix = ".qvbx-tmp";

std::string DirectoryOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The file a save replaces: through a symbolic link to its target, so the link survives.
std::string WriteTarget(const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (char* real = ::realpath(path.c_str(), nullptr)) {
            std::string target = real;
            std::free(real);
            return target;
        }
    }
    return path;
}

// The writer's process id out of a temporary file's name, or 0 when the name is not ours:
// ".<name>.<pid>.<serial>.qvbx-tmp".
long WriterOf(std::string_view name) {
    // The size test comes first, so the suffix can be cut off without running past the start of
    // the name.
    if (name.size() <= kSuffix.size() + 1 || name.front() != '.' ||
        name.substr(name.size() - kSuffix.size()) != kSuffix)
        return 0;
    name.remove_suffix(kSuffix.size());
    // Takes the last dotted number off the end of name, or gives -1. The dot counts towards the
    // 11, so a number has at most ten digits.
    auto field = [&name]() -> long {
        size_t dot = name.rfind('.');
        if (dot == std::string_view::npos || dot + 1 == name.size() || name.size() - dot > 11)
            return -1;
        long value = 0;
        for (char c : name.substr(dot + 1)) {
            if (c < '0' || c > '9')
                return -1;
            value = value * 10 + (c - '0');
        }
        name.remove_suffix(name.size() - dot);
        return value;
    };
    // Fields come off from the right because the base name may hold dots itself:
    // ".song.mid.412.7.qvbx-tmp" yields serial 7, then pid 412, and leaves ".song.mid".
    if (field() < 0)
        return 0;
    long pid = field();
    // The upper bound keeps the later cast to pid_t from changing the number, and a pid of 0 would
    // make kill address the whole process group.
    return pid > 0 && pid <= INT_MAX && name.size() > 1 ? pid : 0;
}

bool ProcessGone(long pid) {
    // Signal 0 only probes. A process owned by another user fails with EPERM and still counts as
    // running, so its file stays.
    return ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

} // namespace

std::string FolderOfTarget(const std::string& path) {
    return DirectoryOf(WriteTarget(path));
}

// The name stays in the target's folder because rename cannot cross file systems. WriterOf parses
// this format, so the two must change together.
std::string TemporaryNameFor(const std::string& target, long pid, unsigned serial) {
    const std::string dir = DirectoryOf(target);
    const size_t slash = target.rfind('/');
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    return dir + "/." + base + "." + std::to_string(pid) + "." + std::to_string(serial) +
           std::string(kSuffix);
}

bool WriteAllBytes(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        // A write may take only part of the bytes; the loop carries on with the rest.
        bytes.remove_prefix(size_t(n));
    }
    return true;
}

void RemoveStaleTemporaries(const std::string& dir) {
    // Cleaning up is a side job, so its failures do not show in the caller's errno.
    const int saved = errno;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (const dirent* entry = ::readdir(d)) {
            const long pid = WriterOf(entry->d_name);
            if (pid == 0 || !ProcessGone(pid))
                continue;
            const std::string path = dir + "/" + entry->d_name;
            struct stat st;
            if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
                ::unlink(path.c_str());
        }
        ::closedir(d);
    }
    errno = saved;
}

bool WriteFileAtomically(const std::string& path, const std::function<bool(int fd)>& write) {
    // Threads share one process id, so the serial is what keeps their temporary names apart.
    static std::atomic<unsigned> serial{0};
    const std::string target = WriteTarget(path);
    const std::string dir = DirectoryOf(target);
    RemoveStaleTemporaries(dir);

    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = TemporaryNameFor(target, long(::getpid()), serial++);
        // O_EXCL refuses a name that already exists, and the loop then tries the next serial. The
        // file is private to its owner until fchmod below.
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            return false;
    }
    if (fd < 0)
        return false;

    struct stat st;
    mode_t mode;
    if (::stat(target.c_str(), &st) == 0) {
        mode = st.st_mode & 07777;
    } else {
        // The umask can only be read by replacing it, so it is put back at once; a mask of 022
        // gives mode 0644.
        mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    // The data is flushed before the rename, so that after a power loss the target's name does not
    // lead to contents that never reached the disk.
    bool ok = ::fchmod(fd, mode) == 0 && write(fd) && ::fsync(fd) == 0;
    // Kept now because the close and unlink below may overwrite errno.
    int error = ok ? 0 : errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok && ::rename(temp.c_str(), target.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        errno = error;
        return false;
    }
    // The rename itself reaches the disk with the folder.
    int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The new file is already in place here, so failing to open or flush the folder does not fail
    // the save.
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

bool WriteFileAtomically(const std::string& path, std::string_view bytes) {
    return WriteFileAtomically(path, [bytes](int fd) { return WriteAllBytes(fd, bytes); });
}

} // namespace platform
