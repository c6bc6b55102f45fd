// The folders this installer has put files into. A later install looks for an existing copy of
// a file only there (and in its own destination), and writes or deletes nothing outside them:
// a folder on the search path that some other package owns is never taken for ours.
// Kept in $XDG_DATA_HOME/quaverbox/install-folders (default ~/.local/share), one absolute path
// without links a line, the most recent last.
#pragma once

#include <string>
#include <vector>

namespace platform {

std::string InstallRecordPath();

// The recorded folders, most recent first: only absolute paths that still exist and still
// resolve to themselves (a folder since replaced by a link to somewhere else no longer counts).
std::vector<std::string> RecordedInstallFolders();

// Adds the folders (each resolved; ones that do not exist are left out) to the record, moving
// any already there to the end. False when the record could not be written.
bool RecordInstallFolders(const std::vector<std::string>& folders);

// A record file of absolute paths, one a line, oldest first: read (damaged lines left out) and
// written (the most recent kept, atomically). The records above and the installer's list of the
// files it put into the data folder are kept this way.
std::vector<std::string> ReadPathRecord(const std::string& file);
bool WritePathRecord(const std::string& file, std::vector<std::string> lines);

// True when `path` resolves, links followed, to `root` or to something below it. A path that
// does not exist yet counts by its folder. Either one that cannot be resolved is outside.
bool ResolvesInside(const std::string& path, const std::string& root);

} // namespace platform
