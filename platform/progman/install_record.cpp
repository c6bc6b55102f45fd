/*
 * Keeps lists of absolute paths in plain text files and decides whether a path lies under a given
 * folder. RecordInstallFolders reads the old list, moves the new folders to its end and writes it
 * back, while RecordedInstallFolders walks the same list backwards and drops what no longer holds
 * on disk. Position in the file is the sole mark of age, so code that touches a list has to keep
 * its order.
 */
#include "platform/progman/install_record.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>

#include "platform/progman/progman.h"

namespace platform {
namespace {

// A record is ours, but it is still a file on disk: read only so much of it, and keep only
// the most recent lines.
constexpr std::streamsize kRecordBytes = 256 * 1024;
constexpr size_t kRecordLines = 256;

// An empty string stands for any failure of realpath, a missing path included.
std::string Real(const std::string& p) {
    char buf[PATH_MAX];
    return ::realpath(p.c_str(), buf) ? std::string(buf) : std::string();
}

bool IsDir(const std::string& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

std::vector<std::string> ReadPathRecord(const std::string& file) {
    std::vector<std::string> lines;
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return lines;
    std::string text(static_cast<size_t>(kRecordBytes), '\0');
    in.read(text.data(), kRecordBytes);
    text.resize(static_cast<size_t>(in.gcount()));
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            break; // a last line without its end was cut short
        std::string line = text.substr(at, end - at);
        if (!line.empty() && line.front() == '/' && line.find('\0') == std::string::npos)
            lines.push_back(line);
        at = end + 1;
    }
    return lines;
}

bool WritePathRecord(const std::string& file, std::vector<std::string> lines) {
    // Lines run oldest first, so the surplus comes off the front: of 300 lines the first 44 go.
    if (lines.size() > kRecordLines)
        lines.erase(lines.begin(), lines.end() - kRecordLines);
    std::string text;
    for (const auto& l : lines)
        text += l + "\n";
    return MakeDirs(file.substr(0, file.rfind('/'))) && WriteFileAtomically(file, text);
}

std::string InstallRecordPath() {
    return DataHome() + "/quaverbox/install-folders";
}

std::vector<std::string> RecordedInstallFolders() {
    std::vector<std::string> out;
    auto lines = ReadPathRecord(InstallRecordPath());
    for (auto it = lines.rbegin(); it != lines.rend(); ++it)
        if (IsDir(*it) && Real(*it) == *it && std::find(out.begin(), out.end(), *it) == out.end())
            out.push_back(*it);
    return out;
}

bool RecordInstallFolders(const std::vector<std::string>& folders) {
    auto lines = ReadPathRecord(InstallRecordPath());
    for (const auto& f : folders) {
        std::string real = Real(f);
        // A newline inside a name would be read back as two separate lines.
        if (real.empty() || real.find('\n') != std::string::npos)
            continue;
        // Removing the old line before appending keeps one line per folder and renews its age, so
        // trimming reaches it last.
        lines.erase(std::remove(lines.begin(), lines.end(), real), lines.end());
        lines.push_back(real);
    }
    return WritePathRecord(InstallRecordPath(), std::move(lines));
}

bool ResolvesInside(const std::string& path, const std::string& root) {
    std::string r = Real(root);
    std::string p = Real(path);
    if (p.empty()) {
        // Not there yet: its folder decides. Anything else that cannot be resolved (a link
        // that leads nowhere, a folder we may not search) is refused.
        struct stat st;
        size_t cut = path.find_last_of('/');
        if (::lstat(path.c_str(), &st) == 0 || errno != ENOENT || cut == std::string::npos)
            return false;
        std::string name = path.substr(cut + 1);
        std::string dir = Real(cut == 0 ? std::string("/") : path.substr(0, cut));
        // The name is joined below as plain text, so ".." here would climb out of the resolved
        // folder unnoticed.
        if (name.empty() || name == "." || name == ".." || dir.empty())
            return false;
        p = dir == "/" ? "/" + name : dir + "/" + name;
    }
    if (r.empty())
        return false;
    // The separator test below cannot serve this root: for "/usr" it would look at index 1 and
    // find 'u'.
    if (r == "/")
        return true;
    // The character after the prefix must be a slash: with root "/a/b", "/a/b/c" is inside but
    // "/a/bc" is not.
    return p == r || (p.size() > r.size() && p.compare(0, r.size(), r) == 0 && p[r.size()] == '/');
}

} // namespace platform
