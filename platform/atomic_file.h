// Replacing a file whole: every saver (songs, albums, dumps, settings) writes a temporary file
// beside its target, flushes it and renames it over the target, so a reader sees the old file
// or the new one, never half of either, and a failed save leaves the old file as it was.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace platform {

// Writes through `write` (handed an open descriptor of the temporary file) and renames the
// result over `path`; a symbolic link at `path` is written through, so the link survives. The
// new file keeps the old one's permissions, or takes the umask's when there was none. On
// failure the temporary file is gone and `path` untouched; errno says why.
bool WriteFileAtomically(const std::string& path, const std::function<bool(int fd)>& write);
bool WriteFileAtomically(const std::string& path, std::string_view bytes);

// A save killed part-way leaves its temporary file behind. This removes, in `dir`, the
// temporary files of our own naming whose writing process is gone; every save calls it for
// its folder, and programs call it for their settings folder at start-up.
void RemoveStaleTemporaries(const std::string& dir);

// The folder a write of `path` lands in (a symbolic link's target's folder).
std::string FolderOfTarget(const std::string& path);

// The name a save's temporary file takes (exposed for the tests).
std::string TemporaryNameFor(const std::string& target, long pid, unsigned serial);

bool WriteAllBytes(int fd, std::string_view bytes);

} // namespace platform
