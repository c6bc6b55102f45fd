// The program group service: takes the command texts "[CreateGroup(name[,file])]" and
// "[AddItem(command line,title[,...])]" and answers accepted or refused. A group becomes a
// freedesktop menu folder: $XDG_DATA_HOME/applications/quaverbox-<group>/<item>.desktop,
// $XDG_DATA_HOME/desktop-directories/quaverbox-<group>.directory and a merged menu file in
// $XDG_CONFIG_HOME/menus/applications-merged/quaverbox-<group>.menu. Nothing is started.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

class ProgramManager {
public:
    // Empty folders mean $XDG_DATA_HOME / $XDG_CONFIG_HOME (defaults ~/.local/share, ~/.config).
    explicit ProgramManager(std::string dataHome = {}, std::string configHome = {});

    // One or more bracketed commands; accepted only when every one is.
    bool Execute(std::string_view commands);

    // The files written so far, for reporting.
    const std::vector<std::string>& written() const { return written_; }
    const std::string& groupId() const { return groupId_; }

private:
    bool CreateGroup(const std::vector<std::string>& args);
    bool AddItem(const std::vector<std::string>& args);

    std::string dataHome_;
    std::string configHome_;
    std::string groupId_; // empty until a group is created
    std::vector<std::string> written_;
};

// Parses one command text into commands, each a name and its arguments; false when damaged.
struct ProgmanCommand {
    std::string name;
    std::vector<std::string> args;
};
bool ParseProgmanCommands(std::string_view text, std::vector<ProgmanCommand>& out);

// Desktop entry helpers (exposed for tests): a value with newlines and backslashes escaped,
// and one Exec argument quoted.
std::string DesktopEscape(std::string_view value);
std::string DesktopQuoteExecArg(std::string_view arg);
// A name reduced to [a-z0-9-], never empty.
std::string MenuId(std::string_view name);

// The user's data and configuration folders: $XDG_DATA_HOME / $XDG_CONFIG_HOME when absolute,
// else ~/.local/share and ~/.config.
std::string DataHome();
std::string ConfigHome();
// Every missing level of `path` made; true when it is a folder in the end.
bool MakeDirs(const std::string& path);
// Written beside the target, then renamed over it, so a reader never sees half a file.
bool WriteFileAtomically(const std::string& path, const std::string& text);

} // namespace platform
