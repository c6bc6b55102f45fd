// The version-checking file installer over POSIX files.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/progman/install_record.h"
#include "platform/version/version.h"

namespace platform {
namespace {

std::string Join(const std::string& dir, const std::string& name) {
    // An empty folder leaves the name relative to the current directory.
    if (dir.empty())
        return name;
    return dir.back() == '/' ? dir + name : dir + "/" + name;
}

bool IsFile(const std::string& path) {
    struct stat st;
    // stat follows symbolic links, so a link to a regular file counts as a file.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Copies `text` into a caller's buffer; false (with the length needed) when it does not fit.
bool Give(const std::string& text, char* buf, unsigned* len) {
    if (!len)
        return false;
    // The buffer size must be saved first, because the same variable then receives the length
    // needed, NUL included, even on failure. For "/opt/app" that is 9.
    unsigned have = *len;
    *len = static_cast<unsigned>(text.size() + 1);
    if (!buf || have < text.size() + 1) {
        // A buffer that is too small is left as an empty string, not with old contents.
        if (buf && have)
            buf[0] = '\0';
        return false;
    }
    std::memcpy(buf, text.c_str(), text.size() + 1);
    return true;
}

// `has` is false when the file carries no usable version; `translation` stays 0 when the file
// lists none.
struct Versioned {
    bool has = false;
    FixedFileInfo fixed{};
    uint32_t translation = 0;
};

Versioned ReadVersion(const std::string& path) {
    Versioned v;
    uint32_t handle = 0;
    uint32_t size = GetFileVersionInfoSize(path.c_str(), &handle);
    if (size == 0)
        return v;
    std::vector<uint8_t> block(size);
    if (!GetFileVersionInfo(path.c_str(), handle, size, block.data()))
        return v;
    void* p = nullptr;
    unsigned n = 0;
    if (!VerQueryValue(block.data(), "\\", &p, &n))
        return v;
    // The answers point into `block`, which ends with this function, so they are copied out.
    std::memcpy(&v.fixed, p, sizeof v.fixed);
    v.has = true;
    if (VerQueryValue(block.data(), "\\VarFileInfo\\Translation", &p, &n) && n >= 4)
        std::memcpy(&v.translation, p, 4);
    return v;
}

// Maps the errors with a flag of their own; for others the caller supplies the flag that suits the
// step that failed.
uint32_t ErrnoToFlags(int e, uint32_t otherwise) {
    switch (e) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG: // the file size limit: for this copy the disk is full all the same
        return VIF_OUTOFSPACE;
    case EACCES:
    case EPERM:
        return VIF_ACCESSVIOLATION;
    case EROFS:
        return VIF_WRITEPROT;
    case ENOMEM:
        return VIF_OUTOFMEMORY;
    default:
        return otherwise;
    }
}

// Copies src into a new file beside `destDir` and gives back its name; the flags say why not.
uint32_t CopyToTemp(const std::string& src, const std::string& destDir, const std::string& destName,
                    std::string& tempName) {
    int in = ::open(src.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return VIF_CANNOTREADSRC;
    struct stat st;
    // Folders and devices are refused; `st` is also needed later for the mode and times.
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(in);
        return VIF_CANNOTREADSRC;
    }
    std::random_device rd;
    int out = -1;
    int err = 0;
    // O_EXCL makes open fail if the name exists, so no present file is overwritten; only that
    // failure leads to another random name, up to 16 times. The file is created in the destination
    // folder so that the later rename stays within one file system, and with mode 0600 while
    // incomplete.
    for (int attempt = 0; attempt < 16 && out < 0; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "%08x", static_cast<unsigned>(rd()));
        tempName = "." + destName + ".qvbx-" + suffix;
        out = ::open(Join(destDir, tempName).c_str(),
                     O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        // Saved at once, as the close below may change errno.
        err = errno;
        if (out < 0 && err != EEXIST)
            break;
    }
    if (out < 0) {
        ::close(in);
        return ErrnoToFlags(err, VIF_CANNOTCREATE);
    }
    uint32_t result = 0;
    std::vector<char> buf(1 << 16);
    for (;;) {
        ssize_t got = ::read(in, buf.data(), buf.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            result = VIF_CANNOTREADSRC;
            break;
        }
        if (got == 0)
            break;
        // write may take fewer bytes than offered, so the rest is offered again from `done`.
        for (ssize_t done = 0; done < got;) {
            ssize_t put = ::write(out, buf.data() + done, static_cast<size_t>(got - done));
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0) {
                result = ErrnoToFlags(errno, VIF_CANNOTCREATE);
                break;
            }
            done += put;
        }
        if (result)
            break;
    }
    if (!result) {
        ::fchmod(out, st.st_mode & 0777);
        // The times are set after the last write, which would otherwise change the modification
        // time again.
        struct timespec times[2] = {st.st_atim, st.st_mtim};
        ::futimens(out, times);
    }
    // Some file systems report a failed write only on close, so this too counts as a failed copy,
    // unless an earlier error is already recorded.
    if (::close(out) != 0 && !result)
        result = ErrnoToFlags(errno, VIF_CANNOTCREATE);
    ::close(in);
    // On failure the partial file is removed and the name cleared, so the caller has nothing to
    // clean up.
    if (result) {
        ::unlink(Join(destDir, tempName).c_str());
        tempName.clear();
    }
    return result;
}

uint64_t Version64(uint32_t ms, uint32_t ls) {
    return (uint64_t{ms} << 32) | ls;
}

} // namespace

unsigned VerFindFile(unsigned flags, const char* fileName, const char* winDir, const char* appDir,
                     char* curDir, unsigned* curDirLen, char* destDir, unsigned* destDirLen) {
    std::string name = fileName ? fileName : "";
    std::string app = appDir ? appDir : "";
    std::string current;
    // A name containing a path is not searched for, and the current folder is then reported as
    // empty.
    if (!name.empty() && name.find('/') == std::string::npos) {
        // Only folders this installer filled before count: a copy found anywhere else (on the
        // search path, say) belongs to someone else and must never be offered for deletion.
        std::vector<std::string> places;
        if (!app.empty())
            places.push_back(app);
        if (winDir && *winDir)
            places.push_back(winDir);
        for (auto& dir : RecordedInstallFolders())
            places.push_back(std::move(dir));
        // The first folder holding the file wins, so the order of `places` sets the priority.
        for (const auto& dir : places)
            if (IsFile(Join(dir, name))) {
                current = dir;
                break;
            }
    }
    unsigned result = 0;
    // Trailing slashes are dropped so that "/opt/app/" and "/opt/app" count as the same place; a
    // lone "/" is kept.
    auto strip = [](std::string s) {
        while (s.size() > 1 && s.back() == '/')
            s.pop_back();
        return s;
    };
    if (!current.empty() && strip(current) != strip(app))
        result |= VFF_CURNEDEST;
    // On this system a running program's file may be replaced (the rename leaves the running
    // copy alone), so no file is ever reported in use.
    bool fits = Give(current, curDir, curDirLen);
    // Give stands before `&& fits` so that it runs even when the first buffer was too small, and
    // the caller learns both lengths in one call.
    fits = Give(app, destDir, destDirLen) && fits;
    if (!fits)
        result |= VFF_BUFFTOOSMALL;
    (void)flags;
    return result;
}

// Works in a fixed order: refuse a protected target, make or reuse the temporary copy, compare
// versions, rename, then delete the old copy elsewhere. Until the rename succeeds, the installed
// files are unchanged.
uint32_t VerInstallFile(unsigned flags, const char* srcFileName, const char* destFileName,
                        const char* srcDir, const char* destDir, const char* curDir, char* tmpFile,
                        unsigned* tmpFileLen) {
    std::string srcName = srcFileName ? srcFileName : "";
    std::string destName = destFileName ? destFileName : "";
    std::string dest = destDir ? destDir : "";
    std::string cur = (curDir && *curDir) ? curDir : dest;
    // A destination name with a slash would put the target outside `destDir`.
    if (srcName.empty() || destName.empty() || destName.find('/') != std::string::npos)
        return VIF_CANNOTCREATE;
    std::string target = Join(dest, destName);
    std::string existing = Join(cur, destName);

    struct stat st;
    // Write protection is the file's own mode (as a read-only attribute), whoever runs this.
    if (::lstat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0)
        return VIF_WRITEPROT;

    // A temporary copy left by an earlier call (the caller hands its name back) is reused.
    std::string tempName;
    if (tmpFile && tmpFileLen && *tmpFileLen && tmpFile[0]) {
        tempName = std::string(tmpFile, strnlen(tmpFile, *tmpFileLen));
        // A name with a slash or without a file in the destination folder is ignored and a fresh
        // copy is made.
        if (tempName.find('/') != std::string::npos || !IsFile(Join(dest, tempName)))
            tempName.clear();
    }
    if (tempName.empty()) {
        uint32_t copied = CopyToTemp(Join(srcDir ? srcDir : "", srcName), dest, destName, tempName);
        // No temporary file remains after a failed copy, so VIF_TEMPFILE is not added.
        if (copied)
            return copied;
    }
    std::string temp = Join(dest, tempName);
    // From here until the rename, each return leaves the temporary file in place, and the flag
    // says so.
    uint32_t result = VIF_TEMPFILE;
    auto giveTemp = [&]() {
        if (!Give(tempName, tmpFile, tmpFileLen))
            result |= VIF_BUFFTOOSMALL;
        return result;
    };

    // Forcing skips the whole comparison, as does the absence of an existing copy.
    if (!(flags & VIFF_FORCEINSTALL) && ::access(existing.c_str(), F_OK) == 0) {
        if (::access(existing.c_str(), R_OK) != 0)
            return giveTemp() | VIF_CANNOTREADDST;
        Versioned old = ReadVersion(existing);
        // An existing file without version information has nothing to compare and is replaced.
        if (old.has) {
            // The temporary copy is read, not the source, so the version checked belongs to the
            // very bytes that will be installed.
            Versioned now = ReadVersion(temp);
            uint32_t conflict = 0;
            if (!now.has) {
                conflict |= VIF_MISMATCH;
            } else {
                if (now.fixed.fileType != old.fixed.fileType)
                    conflict |= VIF_DIFFTYPE | VIF_MISMATCH;
                if ((now.translation & 0xFFFF) != (old.translation & 0xFFFF))
                    conflict |= VIF_DIFFLANG | VIF_MISMATCH;
                if ((now.translation >> 16) != (old.translation >> 16))
                    conflict |= VIF_DIFFCODEPG | VIF_MISMATCH;
                // Equal versions are no conflict. Parts compare as numbers, so 1.2 is older than
                // 1.10: 0x00010002 against 0x0001000A.
                if (Version64(now.fixed.fileVersionMS, now.fixed.fileVersionLS) <
                    Version64(old.fixed.fileVersionMS, old.fixed.fileVersionLS))
                    conflict |= VIF_SRCOLD | VIF_MISMATCH;
            }
            if (conflict) {
                result |= conflict;
                // The copy is kept so that the caller can pass its name back with
                // VIFF_FORCEINSTALL and finish without copying again.
                return giveTemp();
            }
        }
    }

    if (::rename(temp.c_str(), target.c_str()) != 0) {
        result |= ErrnoToFlags(errno, VIF_CANNOTRENAME);
        if (!(result & (VIF_ACCESSVIOLATION | VIF_OUTOFSPACE | VIF_WRITEPROT | VIF_OUTOFMEMORY)))
            result |= VIF_CANNOTRENAME;
        return giveTemp();
    }
    // An empty name tells the caller that no temporary file is left to reuse or delete.
    if (tmpFile && tmpFileLen && *tmpFileLen)
        tmpFile[0] = '\0';
    // The old copy goes only once the new one is in place. If it cannot be deleted, the flag is
    // returned although the new file is installed.
    if (existing != target && !(flags & VIFF_DONTDELETEOLD) &&
        ::access(existing.c_str(), F_OK) == 0 && ::unlink(existing.c_str()) != 0)
        return VIF_CANNOTDELETECUR;
    return 0;
}

} // namespace platform
