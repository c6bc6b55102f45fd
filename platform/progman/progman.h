// The program group service: takes the command texts "[CreateGroup(name[,file])]" and
// "[AddItem(command line,title[,...])]" and answers accepted or refused. A group becomes a
// freedesktop menu folder: $XDG_DATA_HOME/applications/quaverbox-<group>/<item>.desktop,
// $XDG_DATA_HOME/desktop-directories/quaverbox-<group>.directory and a merged menu file in
// $XDG_CONFIG_HOME/menus/applications-merged/quaverbox-<group>.menu. The suite's own programs also
// get their icons and file types in the data folder; the file type database there is brought up
// to date (update-mime-database) when one was added. Nothing else is started, and no file that
// this service did not write is replaced or removed: the data files it wrote are listed in
// $XDG_DATA_HOME/quaverbox/desktop-files.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

// One of the suite's programs as the desktop knows it: its own desktop entry (the one a standard
// install puts into applications/) and the files that go with it, by their paths below the data
// folder (its icon in the hicolor theme, the declaration of its file type).
struct DesktopProgram {
    std::string file;  // the program's file name, "quavrbox"
    std::string entry; // the text of its desktop entry
    std::vector<std::pair<std::string, std::string>> dataFiles; // path, contents
};

class ProgramManager {
public:
    // Empty folders mean $XDG_DATA_HOME / $XDG_CONFIG_HOME (defaults ~/.local/share, ~/.config).
    explicit ProgramManager(std::string dataHome = {}, std::string configHome = {});

    // One or more bracketed commands; accepted only when every one is.
    bool Execute(std::string_view commands);

    // An item whose program is one of these gets that program's entry (icon, file types,
    // categories, its file argument) and its data files; any other stays a plain menu item.
    void AddDesktopProgram(DesktopProgram program);

    // The files written so far, for reporting.
    const std::vector<std::string>& written() const { return written_; }
    const std::string& groupId() const { return groupId_; }

private:
    bool CreateGroup(const std::vector<std::string>& args);
    bool AddItem(const std::vector<std::string>& args);
    void PlaceDataFiles(const DesktopProgram& program);

    std::string dataHome_;
    std::string configHome_;
    std::string groupId_; // empty until a group is created
    std::vector<std::string> written_;
    std::vector<DesktopProgram> programs_;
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
// The entry of an item of the group whose program is `program`: its own entry with the item's
// title, the command (its field codes kept), the group's category added.
std::string DesktopEntryForItem(const DesktopProgram& program, const std::string& title,
                                const std::string& command, const std::string& groupId);
// Every missing level of `path` made; true when it is a folder in the end.
bool MakeDirs(const std::string& path);
// Written beside the target, then renamed over it, so a reader never sees half a file.
bool WriteFileAtomically(const std::string& path, const std::string& text);

} // namespace platform
