/*
 * Keeps an ordered list of songs and reads and writes it as a text file. Load splits the file with
 * ParseAlbumText and passes each non-blank line to AddSongByName, which finds the file through
 * ResolveName and measures it before appending. AddDropped joins the same path at the measuring
 * step. A duration of 0 means failure throughout, so an entry added here has a nonzero time.
 */
#include "player/album.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "platform/atomic_file.h"
#include "player/regular_file.h"

namespace player {
namespace {

namespace fs = std::filesystem;

bool Exists(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

// Normalizing is purely textual: "/a/../b" becomes "/b" without consulting the disk or following
// links. If the current folder cannot be determined, the path comes back as given.
std::string Absolute(const std::string& path) {
    std::error_code ec;
    fs::path p = fs::absolute(fs::path(path), ec);
    return ec ? path : p.lexically_normal().string();
}

// ASCII letters only, whatever the locale, so the bytes of UTF-8 characters pass through
// untouched.
std::string ToLower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return s;
}

// A song's playing time for the list; 0 when it cannot enter it, and the user has been told why.
// A timebase the player cannot play has a message of its own: the file is a valid MIDI file.
Millis MeasureForList(const std::string& path, Prompts& prompts) {
    LoadFailure why = LoadFailure::None;
    Millis ms = SongDuration(path, prompts, &why);
    if (ms == 0 && why != LoadFailure::Timebase)
        prompts.Inform(Format("File %s is not a valid MIDI file.", path.c_str()));
    return ms;
}

} // namespace

// "a\r\n\r\nb" gives "a", "" and "b": blank lines are kept for the caller to skip, while a line
// end at the very end adds no empty line.
AlbumText ParseAlbumText(std::string_view text) {
    AlbumText out;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        std::string_view line = text.substr(pos, end == std::string_view::npos ? end : end - pos);
        pos = end == std::string_view::npos ? text.size() : end + 1;
        // Tested before the line is stored, so binary MIDI data never reaches the list.
        if (line.substr(0, 4) == "MThd") {
            out.isMidi = true;
            break;
        }
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        out.lines.emplace_back(line);
    }
    return out;
}

std::string FileNameOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string EntryTimeText(Millis ms) {
    // Rounding comes before the choice of format, so 3599500 ms becomes 3600 s and shows as
    // "1:00:00 ", not "60:00 ".
    unsigned long s = (static_cast<unsigned long>(ms) + 500) / 1000;
    if (s >= 3600)
        return Format("%lu:%02lu:%02lu ", s / 3600, s % 3600 / 60, s % 60);
    return Format("%lu:%02lu ", s / 60, s % 60);
}

std::optional<std::string> ResolveName(const std::string& name, const std::string& ext,
                                       std::string* tried) {
    if (tried)
        *tried = name + ext;
    // For "tune" and ".MID" this tries "tune", "tune.MID", then "tune.mid"; the first that exists
    // wins.
    for (const std::string& candidate : {name, name + ext, name + ToLower(ext)}) {
        if (Exists(candidate))
            return Absolute(candidate);
    }
    return std::nullopt;
}

std::string Album::Title() const {
    return Format("Quaverbox Player - %s",
                  path_.empty() ? "(Untitled)" : FileNameOf(path_).c_str());
}

std::string Album::TotalTimeText(int delaySeconds) const {
    // Widened so that absurd durations from damaged files cannot overflow.
    long long sum = 0;
    for (const SongEntry& e : entries_)
        sum += (static_cast<long long>(e.ms) + 500) / 1000;
    // The size is unsigned, so subtracting 1 from an empty list would wrap around.
    if (!entries_.empty())
        sum += static_cast<long long>(entries_.size() - 1) * delaySeconds;
    if (sum >= 3600)
        return Format("Total Time: %lld:%02lld:%02lld ", sum / 3600, sum % 3600 / 60, sum % 60);
    return Format("Total Time: %lld:%02lld ", sum / 60, sum % 60);
}

void Album::Clear() {
    entries_.clear();
    path_.clear();
    changed_ = false;
}

Album::AddResult Album::AddSongByName(const std::string& name, Prompts& prompts,
                                      std::string* tried) {
    std::optional<std::string> path = ResolveName(name, ".MID", tried);
    if (!path)
        return AddResult::NotFound;
    Millis ms = MeasureForList(*path, prompts);
    if (ms == 0)
        return AddResult::NotMidi;
    // Unlike AddDropped, this leaves changed_ alone, so loading an album does not mark it as
    // changed.
    entries_.push_back({*path, ms});
    return AddResult::Added;
}

bool Album::AddDropped(const std::string& path, Prompts& prompts) {
    Millis ms = MeasureForList(path, prompts);
    if (ms == 0)
        return false;
    entries_.push_back({path, ms});
    changed_ = true;
    return true;
}

void Album::Load(const std::string& path, bool replace, Prompts& prompts) {
    if (replace) {
        Clear();
        path_ = path;
    }
    std::optional<std::string> text = RegularFile::ReadAll(path);
    if (!text) {
        prompts.Inform(Format("Cannot find Album File: %s", path.c_str()));
        return;
    }
    AlbumText album = ParseAlbumText(*text);
    for (const std::string& line : album.lines) {
        // Blank lines name no song; skipping them spares the user a message about ".MID".
        if (line.empty())
            continue;
        std::string tried;
        AddResult added = AddSongByName(line, prompts, &tried);
        // A relative name that is not in the current folder is looked for beside the album, so
        // that an album and its songs can be moved or opened from anywhere together.
        if (added == AddResult::NotFound && line.front() != '/') {
            const std::string folder = fs::path(path).parent_path().string();
            // The retry passes no `tried`, so the message below still names the song as the album
            // wrote it.
            if (!folder.empty())
                added = AddSongByName(folder + "/" + line, prompts);
        }
        // NotMidi needs no message here, since measuring has already told the user.
        if (added == AddResult::NotFound)
            prompts.Inform(Format("Cannot find song file: %s", tried.c_str()));
    }
    if (album.isMidi) {
        prompts.Inform(Format("File %s is a MIDI file, not an Album!", path.c_str()));
        path_.clear();
    }
}

bool Album::Save(const std::string& path, Prompts& prompts) {
    std::string text;
    for (const SongEntry& e : entries_)
        text += e.path + "\r\n";
    if (!platform::WriteFileAtomically(path, text)) {
        prompts.Inform(Format("Cannot save Album File: %s", path.c_str()));
        return false;
    }
    // Path and flag change only after the write succeeded; a failed save leaves the album still
    // marked as changed.
    path_ = path;
    changed_ = false;
    return true;
}

int Album::DeleteAt(int index) {
    if (index < 0 || size_t(index) >= entries_.size())
        return -1;
    entries_.erase(entries_.begin() + index);
    changed_ = true;
    if (entries_.empty())
        return -1;
    // The song after the deleted one moves into its index and gets selected; deleting index 2 of 3
    // leaves two, so min(2, 1) selects the new last song.
    return std::min(index, int(entries_.size()) - 1);
}

} // namespace player
