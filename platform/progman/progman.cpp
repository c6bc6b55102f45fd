/*
 * Turns bracketed command text into menu folders and desktop entries on disk. Execute parses the
 * whole text first, then runs the commands in order and stops at the first one refused.
 * CreateGroup has to succeed before AddItem can, because it makes the item folder and sets
 * groupId_, which supplies both the path and the category of later items. AddItem adapts the entry
 * of a registered program when the file name matches and builds a plain one otherwise. Files are
 * replaced through WriteFileAtomically, and their paths are then added to written_.
 */
#include "platform/progman/progman.h"

#include <fcntl.h>
#include <spawn.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "platform/progman/install_record.h"

namespace platform {
namespace {

// Bytes below 0x20 become spaces, since XML 1.0 forbids most of them even in escaped form.
std::string XmlEscape(std::string_view s) {
    std::string out;
    for (char c : s) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += (static_cast<unsigned char>(c) < 0x20) ? ' ' : c;
        }
    }
    return out;
}

std::string Trim(std::string_view s) {
    size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t'))
        ++a;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t'))
        --b;
    return std::string(s.substr(a, b - a));
}

// A relative value of the variable is ignored. With HOME unset or empty the result falls under
// /tmp, as in "/tmp/.config".
std::string HomeDir(const char* var, const char* fallback) {
    if (const char* v = std::getenv(var); v && *v == '/')
        return v;
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : "/tmp") + fallback;
}

} // namespace

std::string DataHome() {
    return HomeDir("XDG_DATA_HOME", "/.local/share");
}

std::string ConfigHome() {
    return HomeDir("XDG_CONFIG_HOME", "/.config");
}

// Each prefix that ends at a slash or at the end is made in turn: "/a/b" gives "/a", then "/a/b".
// Starting at 1 skips the empty prefix before a leading slash. EEXIST is also reported for a plain
// file, so the final stat decides whether the result is a folder.
bool MakeDirs(const std::string& path) {
    for (size_t at = 1; at <= path.size(); ++at) {
        if (at != path.size() && path[at] != '/')
            continue;
        std::string part = path.substr(0, at);
        if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
            return false;
    }
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool WriteFileAtomically(const std::string& path, const std::string& text) {
    std::random_device rd;
    std::string temp = path + ".tmp-" + std::to_string(rd());
    // The temporary file sits in the target's own folder because rename cannot cross file systems.
    // O_EXCL makes the open fail rather than reuse a file that already has this name.
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    // A short write counts as failure, so a truncated text is not renamed into place.
    bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    // Close comes first in the expression so that it runs even after a failed write; its own error
    // also prevents the rename.
    ok = ::close(fd) == 0 && ok;
    if (ok)
        ok = ::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok)
        ::unlink(temp.c_str());
    return ok;
}

// Control characters without an escape here, and 0x7F, are dropped. Bytes from 0x80 up pass
// through, which keeps UTF-8 text whole.
std::string DesktopEscape(std::string_view value) {
    std::string out;
    for (char c : value) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F)
                out += c;
        }
    }
    return out;
}

// The result still needs DesktopEscape, in that order: a$b becomes "a\$b" here and "a\\$b" in the
// file. Swapping the two would leave the backslashes added here unescaped.
std::string DesktopQuoteExecArg(std::string_view arg) {
    // Quoted as the Exec rules ask: inside double quotes, " ` $ and \ take a backslash; a
    // literal % is doubled. DesktopEscape then applies the general string escapes.
    std::string q = "\"";
    for (char c : arg) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            q += '\\';
        if (c == '%')
            q += '%';
        q += c;
    }
    return q + "\"";
}

// A run of other characters becomes one hyphen, with none kept at the start and trailing ones
// removed before the length cut: "My  Tools!" gives "my-tools". Bytes outside ASCII count as
// separators, so a name made up of them alone ends as "group".
std::string MenuId(std::string_view name) {
    std::string id;
    for (char c : name) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            id += c;
        else if (!id.empty() && id.back() != '-')
            id += '-';
    }
    while (!id.empty() && id.back() == '-')
        id.pop_back();
    if (id.size() > 64)
        id.resize(64);
    return id.empty() ? "group" : id;
}

// On false, out may still hold the commands read before the damage, so its contents count only
// after true. Empty or blank text is refused as well.
bool ParseProgmanCommands(std::string_view text, std::vector<ProgmanCommand>& out) {
    out.clear();
    size_t at = 0;
    auto skipSpace = [&] {
        while (at < text.size() &&
               (text[at] == ' ' || text[at] == '\t' || text[at] == '\r' || text[at] == '\n'))
            ++at;
    };
    skipSpace();
    if (at == text.size())
        return false;
    while (at < text.size()) {
        if (text[at] != '[')
            return false;
        ++at;
        ProgmanCommand cmd;
        // The parentheses are optional: "[Name]" yields a command without arguments.
        while (at < text.size() && text[at] != '(' && text[at] != ']')
            cmd.name += text[at++];
        cmd.name = Trim(cmd.name);
        if (cmd.name.empty() || at == text.size())
            return false;
        if (text[at] == '(') {
            ++at;
            // Each pass adds one argument, even an empty one: "()" gives one empty argument and
            // "(a,)" gives two. Callers therefore have to test for empty text as well as for the
            // count.
            for (;;) {
                std::string arg;
                skipSpace();
                if (at < text.size() && text[at] == '"') {
                    // Quoted argument; "" stands for one quote.
                    ++at;
                    for (;;) {
                        if (at >= text.size())
                            return false;
                        if (text[at] == '"') {
                            // The doubled quote must be tested before the closing one: "b ""c"""
                            // in the text yields b "c" as the argument.
                            if (at + 1 < text.size() && text[at + 1] == '"') {
                                arg += '"';
                                at += 2;
                                continue;
                            }
                            ++at;
                            break;
                        }
                        arg += text[at++];
                    }
                    skipSpace();
                } else {
                    // A quote after the first character is ordinary text here, while a comma or a
                    // closing parenthesis ends the argument, so a value containing either has to
                    // be quoted.
                    while (at < text.size() && text[at] != ',' && text[at] != ')')
                        arg += text[at++];
                    arg = Trim(arg);
                }
                if (at >= text.size())
                    return false;
                cmd.args.push_back(arg);
                if (text[at] == ',') {
                    ++at;
                    continue;
                }
                // This also refuses text straight after a closing quote, as in "a"b.
                if (text[at] != ')')
                    return false;
                ++at;
                break;
            }
        }
        skipSpace();
        if (at >= text.size() || text[at] != ']')
            return false;
        ++at;
        skipSpace();
        out.push_back(std::move(cmd));
    }
    return true;
}

ProgramManager::ProgramManager(std::string dataHome, std::string configHome)
    : dataHome_(dataHome.empty() ? DataHome() : std::move(dataHome)),
      configHome_(configHome.empty() ? ConfigHome() : std::move(configHome)) {}

// Damaged text runs nothing, but a refusal later in the list does not undo earlier commands: a
// valid CreateGroup followed by an unknown name leaves the group in place and returns false.
bool ProgramManager::Execute(std::string_view commands) {
    std::vector<ProgmanCommand> list;
    if (!ParseProgmanCommands(commands, list))
        return false;
    for (const auto& c : list) {
        auto is = [&](const char* n) { return strcasecmp(c.name.c_str(), n) == 0; };
        bool ok = is("CreateGroup") ? CreateGroup(c.args) : is("AddItem") ? AddItem(c.args) : false;
        if (!ok)
            return false;
    }
    return true;
}

// A second argument is accepted but has no effect on the files.
bool ProgramManager::CreateGroup(const std::vector<std::string>& args) {
    if (args.empty() || args[0].empty() || args.size() > 2)
        return false;
    const std::string& name = args[0];
    // This id ties the pieces together: "My Tools" gives quaverbox-my-tools, used for the item
    // folder, both file names and the category X-quaverbox-my-tools that AddItem puts into its
    // entries.
    std::string id = "quaverbox-" + MenuId(name);
    std::string apps = dataHome_ + "/applications/" + id;
    std::string dirs = dataHome_ + "/desktop-directories";
    std::string menus = configHome_ + "/menus/applications-merged";
    if (!MakeDirs(apps) || !MakeDirs(dirs) || !MakeDirs(menus))
        return false;

    std::string directory =
        "[Desktop Entry]\nType=Directory\nName=" + DesktopEscape(name) + "\nIcon=folder\n";
    // The outer menu is named Applications so that the merge places the new submenu inside the
    // desktop's main menu. The submenu gathers entries by category, not by the folder they lie in.
    std::string menu = "<!DOCTYPE Menu PUBLIC \"-//freedesktop//DTD Menu 1.0//EN\"\n"
                       " \"http://www.freedesktop.org/standards/menu-spec/1.0/menu.dtd\">\n"
                       "<Menu>\n  <Name>Applications</Name>\n  <Menu>\n    <Name>" +
                       XmlEscape(id) +
                       "</Name>\n"
                       "    <Directory>" +
                       XmlEscape(id) +
                       ".directory</Directory>\n"
                       "    <Include><Category>X-" +
                       XmlEscape(id) + "</Category></Include>\n  </Menu>\n</Menu>\n";
    std::string dirFile = dirs + "/" + id + ".directory";
    std::string menuFile = menus + "/" + id + ".menu";
    if (!WriteFileAtomically(dirFile, directory) || !WriteFileAtomically(menuFile, menu))
        return false;
    written_.push_back(dirFile);
    written_.push_back(menuFile);
    // Set only after both files are written, so a failed call leaves the previously selected group
    // in force.
    groupId_ = id;
    return true;
}

// Only lines already present are rewritten and no missing key is added, so the program's entry
// must bring its own Categories line to appear in the group. Translated keys such as Name[de] do
// not match "Name" and stay unchanged.
std::string DesktopEntryForItem(const DesktopProgram& program, const std::string& title,
                                const std::string& command, const std::string& groupId) {
    std::string out;
    bool inEntry = false;
    for (size_t at = 0; at < program.entry.size();) {
        size_t end = program.entry.find('\n', at);
        if (end == std::string::npos)
            end = program.entry.size();
        std::string line = program.entry.substr(at, end - at);
        at = end + 1;
        // Keys in other sections, such as desktop actions, pass through untouched; without this
        // flag their Name and Exec would be overwritten too.
        if (!line.empty() && line.front() == '[')
            inEntry = line == "[Desktop Entry]";
        // Without '=' the whole line becomes the key and the value stays empty, so blank lines and
        // section headers are copied as they are.
        std::string key = line.substr(0, line.find('='));
        std::string value = line.size() > key.size() ? line.substr(key.size() + 1) : "";
        if (inEntry && key == "Name") {
            line = "Name=" + DesktopEscape(title);
        } else if (inEntry && key == "Exec") {
            // The program's own arguments (its field codes) follow the command the item names.
            size_t args = value.find(' ');
            // The first space splits the old value: "quavrbox %F" keeps " %F". That tail is
            // already in file form, so escaping or quoting it again would spoil the field codes.
            line = "Exec=" + DesktopEscape(DesktopQuoteExecArg(command)) +
                   (args == std::string::npos ? "" : value.substr(args));
        } else if (inEntry && key == "TryExec") {
            line = "TryExec=" + DesktopEscape(command);
        } else if (inEntry && key == "Categories") {
            // Adds the separator only where it is missing: "Audio" and "Audio;" both end as
            // "Audio;X-" plus the group id and a semicolon.
            line += (value.empty() || value.back() == ';' ? "X-" : ";X-") + groupId + ";";
        }
        out += line + "\n";
    }
    return out;
}

void ProgramManager::AddDesktopProgram(DesktopProgram program) {
    programs_.push_back(std::move(program));
}

// A data file goes in when nothing is there, or when what is there is one we wrote; anything
// else there belongs to someone else and stays as it is.
void ProgramManager::PlaceDataFiles(const DesktopProgram& program) {
    const std::string record = dataHome_ + "/quaverbox/desktop-files";
    // Ownership is decided by comparing full path text, and the record reader keeps only lines
    // that start with a slash, so dataHome_ has to be absolute for a file to be recognised again.
    std::vector<std::string> ours = ReadPathRecord(record);
    bool recorded = false, types = false;
    for (const auto& [rel, contents] : program.dataFiles) {
        // Keeps the joined path from naming a place above the data folder; any ".." is skipped,
        // even within a longer name.
        if (rel.empty() || rel.front() == '/' || rel.find("..") != std::string::npos)
            continue;
        const std::string path = dataHome_ + "/" + rel;
        struct stat st;
        // With lstat a link that leads nowhere still counts as present, so it is not replaced as
        // if the place were free.
        bool present = ::lstat(path.c_str(), &st) == 0;
        bool mine = std::find(ours.begin(), ours.end(), path) != ours.end();
        // Being listed is not enough: a recorded path that has since become a link or a folder is
        // left alone.
        if (present && (!mine || !S_ISREG(st.st_mode)))
            continue;
        if (!MakeDirs(path.substr(0, path.rfind('/'))) || !WriteFileAtomically(path, contents))
            continue;
        written_.push_back(path);
        // Listed only after a successful write, so a failed attempt does not claim the path.
        if (!mine) {
            ours.push_back(path);
            recorded = true;
        }
        // Set for a rewritten declaration as well as a new one, since changed contents also call
        // for a rebuilt database.
        types = types || rel.rfind("mime/packages/", 0) == 0;
    }
    if (recorded)
        WritePathRecord(record, ours);
    if (types) {
        // The file type database is built from the packages folder by its own tool; without
        // the tool the type is declared all the same and taken up at the next update.
        std::string mime = dataHome_ + "/mime";
        const char* argv[] = {"update-mime-database", mime.c_str(), nullptr};
        posix_spawn_file_actions_t quiet;
        posix_spawn_file_actions_init(&quiet);
        // Both output streams of the tool go to /dev/null, so its messages do not mix with the
        // caller's.
        posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid;
        if (posix_spawnp(&pid, argv[0], &quiet, nullptr, const_cast<char* const*>(argv), environ) ==
            0) {
            int status;
            // Waiting reaps the child and lets the update finish before the item is written; a
            // signal merely restarts the wait. The tool's exit status does not affect the result.
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }
        posix_spawn_file_actions_destroy(&quiet);
    }
}

bool ProgramManager::AddItem(const std::vector<std::string>& args) {
    if (groupId_.empty() || args.empty() || args[0].empty())
        return false;
    const std::string& command = args[0];
    // Without a slash rfind gives npos, and adding 1 wraps to 0, so the whole text is the name.
    // The first argument is taken entire as the program, spaces included.
    const std::string name = command.substr(command.rfind('/') + 1);
    std::string title = args.size() > 1 && !args[1].empty() ? args[1] : name;
    const DesktopProgram* known = nullptr;
    // There is no break, so of two registered programs with the same file name the later one wins.
    for (const auto& p : programs_)
        if (p.file == name)
            known = &p;
    std::string entry;
    if (known) {
        // A data file that is skipped or fails does not refuse the item; its entry is still
        // written.
        PlaceDataFiles(*known);
        entry = DesktopEntryForItem(*known, title, command, groupId_);
    } else {
        entry = "[Desktop Entry]\nType=Application\nVersion=1.0\nName=" + DesktopEscape(title) +
                "\nExec=" + DesktopEscape(DesktopQuoteExecArg(command)) +
                "\nTryExec=" + DesktopEscape(command) + "\n";
        // The seventh argument becomes the working folder, for plain items only.
        if (args.size() > 6 && !args[6].empty())
            entry += "Path=" + DesktopEscape(args[6]) + "\n";
        entry += "Terminal=false\nCategories=AudioVideo;Audio;X-" + groupId_ + ";\n";
    }
    // The file name comes from the title, so adding the same title again in this group replaces
    // the earlier entry. CreateGroup has already made the folder.
    std::string file = dataHome_ + "/applications/" + groupId_ + "/" + MenuId(title) + ".desktop";
    if (!WriteFileAtomically(file, entry))
        return false;
    written_.push_back(file);
    return true;
}

} // namespace platform
