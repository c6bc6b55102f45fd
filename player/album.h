// The album: the ordered list of songs with their playing times, the file it came from, and
// whether it changed since. Album files are plain text, one song path per line (CR LF).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "player/prompts.h"
#include "player/song_duration.h"

namespace player {

struct SongEntry {
    std::string path;
    Millis ms = 0;
};

// The lines of an album file with their line ends removed; `isMidi` when a line starting with
// "MThd" stopped the reading (the lines before it are kept).
struct AlbumText {
    std::vector<std::string> lines;
    bool isMidi = false;
};
AlbumText ParseAlbumText(std::string_view text);

// The part of a path after its last "/".
std::string FileNameOf(const std::string& path);

// "h:mm:ss " from an hour up, else "m:ss ", seconds rounded.
std::string EntryTimeText(Millis ms);

// An existing file of that name, else with `ext` appended (as given, then in lower case, since
// the file system tells the two apart). Returns the absolute path, or nothing; `tried` receives
// the name as last tried with `ext`.
std::optional<std::string> ResolveName(const std::string& name, const std::string& ext,
                                       std::string* tried = nullptr);

class Album {
public:
    const std::vector<SongEntry>& Entries() const { return entries_; }
    size_t Size() const { return entries_.size(); }
    const std::string& Path() const { return path_; }
    bool Changed() const { return changed_; }
    void SetChanged(bool changed = true) { changed_ = changed; }

    // "Quaverbox Player - name" or "Quaverbox Player - (Untitled)".
    std::string Title() const;
    // The label under the list: every song rounded to seconds plus the delays between songs.
    std::string TotalTimeText(int delaySeconds) const;

    // Empties the list, forgets the album path and clears the changed flag.
    void Clear();

    // Resolves (default extension ".MID"), measures and appends one song. On failure the user
    // has been told, unless the name was not found: then `tried` says what was looked for.
    enum class AddResult { Added, NotFound, NotMidi };
    AddResult AddSongByName(const std::string& name, Prompts& prompts,
                            std::string* tried = nullptr);
    // A dropped file: measured as it is, not resolved. Sets the changed flag when added.
    bool AddDropped(const std::string& path, Prompts& prompts);

    // Reads an album file. With `replace` the list is cleared first and `path` becomes the album
    // path. Songs that cannot be found or measured are reported and skipped.
    void Load(const std::string& path, bool replace, Prompts& prompts);

    // Writes the album to `path` (through a temporary file beside it, so a failed save leaves
    // the old file intact). On success `path` becomes the album path and the flag is cleared.
    bool Save(const std::string& path, Prompts& prompts);

    // Deletes the entry at `index` and sets the changed flag. Returns the index to select
    // afterwards, or -1 when the list is empty (or `index` is out of range: nothing happens).
    int DeleteAt(int index);

private:
    std::vector<SongEntry> entries_;
    std::string path_;
    bool changed_ = false;
};

} // namespace player
