/*
 * Opens a path, keeps the descriptor only if it names a regular file, and then reads forward
 * through it. The size is taken once at opening, and Read and Skip advance a position beside the
 * kernel's own, so that Left needs no system call. ReadAll runs the same steps for a caller who
 * wants the whole content at once.
 */
#include "player/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace player {

RegularFile::RegularFile(const std::string& path) {
    // Non-blocking so that a FIFO cannot hang the player before the check below.
    fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat st {};
    if (fd_ >= 0 && (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode))) {
        ::close(fd_);
        fd_ = -1;
    }
    if (fd_ >= 0)
        size_ = uint64_t(st.st_size);
}

RegularFile::~RegularFile() {
    if (fd_ >= 0)
        ::close(fd_);
}

bool RegularFile::Read(void* out, size_t n) {
    auto* p = static_cast<uint8_t*>(out);
    while (n > 0) {
        ssize_t got = ::read(fd_, p, n);
        // A signal can interrupt the read before a byte arrives, so that case is retried; end of
        // file (0) before n bytes is a failure.
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        p += got;
        n -= size_t(got);
        pos_ += uint64_t(got);
    }
    return true;
}

bool RegularFile::Skip(uint64_t n) {
    if (n > Left() || ::lseek(fd_, off_t(n), SEEK_CUR) < 0)
        return false;
    pos_ += n;
    return true;
}

std::optional<std::string> RegularFile::ReadAll(const std::string& path) {
    RegularFile file(path);
    if (!file.IsOpen())
        return std::nullopt;
    std::string text(size_t(file.Left()), '\0');
    if (!file.Read(text.data(), text.size()))
        return std::nullopt;
    return text;
}

} // namespace player
