#include "setup/setup_script.h"

#include <strings.h>

#include <fstream>
#include <iterator>
#include <limits>

namespace setup {
namespace {

enum class Section { None, App, Disks, SrcDirs, DstDirs, Files, PmInfo };

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

bool Same(std::string_view a, const char* b) {
    return a.size() == std::char_traits<char>::length(b) && strncasecmp(a.data(), b, a.size()) == 0;
}

// Leading decimal digits after spaces and tabs; stops at the first other character (no digits
// read as 0). False when the number does not fit 32 bits.
bool LeadingNumber(std::string_view s, uint32_t& value) {
    s = Trim(s);
    uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            break;
        v = v * 10 + static_cast<unsigned>(c - '0');
        if (v > std::numeric_limits<uint32_t>::max())
            return false;
    }
    value = static_cast<uint32_t>(v);
    return true;
}

// The script's folders use either separator.
std::string DirText(std::string_view s) {
    std::string t(Trim(s));
    for (char& c : t)
        if (c == '\\')
            c = '/';
    return t;
}

bool SafeFileName(std::string_view n) {
    return !n.empty() && n != "." && n != ".." && n.find('/') == std::string_view::npos &&
           n.find('\\') == std::string_view::npos;
}

// A destination folder must stay inside the chosen installation folder.
bool SafeRelativeDir(std::string_view d) {
    if (d.empty() || d.front() == '/')
        return false;
    size_t at = 0;
    while (at <= d.size()) {
        size_t end = d.find('/', at);
        if (end == std::string_view::npos)
            end = d.size();
        if (d.substr(at, end - at) == "..")
            return false;
        at = end + 1;
    }
    return true;
}

class Parser {
public:
    Parser(SetupScript& s, ScriptError* e) : script_(s), error_(e) {}

    ScriptResult Run(std::string_view text) {
        if (text.size() > kScriptBufferSize)
            return Fail(0, "the script is longer than 20480 bytes");
        if (text.find('\0') != std::string_view::npos)
            return Fail(0, "the script holds a NUL byte");
        size_t at = 0;
        int number = 0;
        while (at < text.size()) {
            size_t end = text.find_first_of("\r\n", at);
            if (end == std::string_view::npos)
                end = text.size();
            std::string_view raw = text.substr(at, end - at);
            // CR LF, LF and CR each end a line.
            if (end == text.size())
                at = end;
            else if (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n')
                at = end + 2;
            else
                at = end + 1;
            ++number;
            if (raw.size() > kMaxLineLength)
                return Fail(number, "the line is longer than 99 characters");
            std::string_view line = Trim(raw);
            if (line.empty() || line.front() == ';')
                continue;
            if (line.front() == '[') {
                if (Same(line, "[End]"))
                    return Finish();
                if (Same(line, "[App]"))
                    section_ = Section::App;
                else if (Same(line, "[Disks]"))
                    section_ = Section::Disks;
                else if (Same(line, "[SrcDirs]"))
                    section_ = Section::SrcDirs;
                else if (Same(line, "[DstDirs]"))
                    section_ = Section::DstDirs;
                else if (Same(line, "[Files]"))
                    section_ = Section::Files;
                else if (Same(line, "[PM Info]"))
                    section_ = Section::PmInfo;
                else
                    return Fail(number, "unknown section " + std::string(line));
                continue;
            }
            std::string why;
            switch (section_) {
            case Section::None:
                break;
            case Section::App:
                why = App(line);
                break;
            case Section::Disks:
                why = Numbered(line, script_.disks, kMaxDisks, kDiskLabelWidth, false);
                break;
            case Section::SrcDirs:
                why = Numbered(line, script_.srcDirs, kMaxDirs, kDirWidth, true);
                break;
            case Section::DstDirs:
                why = Numbered(line, script_.dstDirs, kMaxDirs, kDirWidth, true);
                break;
            case Section::Files:
                why = File(line);
                break;
            case Section::PmInfo:
                why = Item(line);
                break;
            }
            if (!why.empty())
                return Fail(number, why);
        }
        return Fail(number, "the script has no [End]");
    }

private:
    ScriptResult Fail(int line, std::string why) {
        if (error_)
            *error_ = {line, std::move(why)};
        return kScriptSyntax;
    }

    static std::string Width(std::string_view value, size_t width, const char* what) {
        return value.size() + 1 > width ? std::string(what) + " is too long" : std::string();
    }

    std::string App(std::string_view line) {
        size_t eq = line.find('=');
        if (eq == std::string_view::npos)
            return "a line of [App] without \"=\"";
        std::string_view key = Trim(line.substr(0, eq)), value = Trim(line.substr(eq + 1));
        if (Same(key, "AppName")) {
            script_.appName = value;
            return Width(value, kAppNameWidth, "AppName");
        }
        if (Same(key, "DefDir")) {
            script_.defDir = value;
            return Width(value, kDefDirWidth, "DefDir");
        }
        if (Same(key, "SpaceNeeded")) {
            if (!LeadingNumber(value, script_.spaceNeeded))
                return "SpaceNeeded is out of range";
            return {};
        }
        if (Same(key, "DefPMGroup")) {
            size_t comma = value.find(',');
            if (comma == std::string_view::npos)
                return "DefPMGroup needs a group file and a group name";
            script_.groupFile = Trim(value.substr(0, comma));
            script_.groupName = Trim(value.substr(comma + 1));
            if (script_.groupName.empty())
                return "DefPMGroup has no group name";
            std::string w = Width(script_.groupFile, kGroupFileWidth, "the group file");
            return w.empty() ? Width(script_.groupName, kGroupNameWidth, "the group name") : w;
        }
        if (Same(key, "ShowSubDirCreateStats")) {
            script_.showSubDirCreateStats =
                !value.empty() && (value.front() == 'Y' || value.front() == 'y');
        }
        return {};
    }

    static std::string Numbered(std::string_view line, std::vector<NumberedText>& list, size_t max,
                                size_t width, bool dir) {
        if (list.size() >= max)
            return "too many entries in the section";
        NumberedText e;
        if (!LeadingNumber(line, e.number))
            return "the number is out of range";
        size_t eq = line.find('=');
        std::string_view text = eq == std::string_view::npos ? line : Trim(line.substr(eq + 1));
        e.text = dir ? DirText(text) : std::string(text);
        if (auto w = Width(e.text, width, "the entry's text"); !w.empty())
            return w;
        list.push_back(std::move(e));
        return {};
    }

    // title, disk-srcdir:srcfile, dstdir:dstfile, shared
    std::string File(std::string_view line) {
        if (script_.files.size() >= kMaxFiles)
            return "too many files";
        FileEntry f;
        size_t c1 = line.find(',');
        if (c1 == std::string_view::npos)
            return "a file line without \",\" after its title";
        f.title = Trim(line.substr(0, c1));
        std::string_view rest = line.substr(c1 + 1);
        size_t dash = rest.find('-');
        if (dash == std::string_view::npos)
            return "a file line without \"-\"";
        size_t colon = rest.find(':', dash);
        if (colon == std::string_view::npos)
            return "a file line without \":\" before its source file";
        size_t c2 = rest.find(',', colon);
        if (c2 == std::string_view::npos)
            return "a file line without \",\" after its source file";
        size_t colon2 = rest.find(':', c2);
        if (colon2 == std::string_view::npos)
            return "a file line without \":\" before its destination file";
        size_t c3 = rest.find(',', colon2);
        if (c3 == std::string_view::npos)
            return "a file line without \",\" after its destination file";
        if (!LeadingNumber(rest.substr(0, dash), f.disk) ||
            !LeadingNumber(rest.substr(dash + 1), f.srcDir) ||
            !LeadingNumber(rest.substr(c2 + 1), f.dstDir))
            return "a number is out of range";
        f.srcFile = Trim(rest.substr(colon + 1, c2 - colon - 1));
        f.dstFile = Trim(rest.substr(colon2 + 1, c3 - colon2 - 1));
        std::string_view shared = Trim(rest.substr(c3 + 1));
        f.shared = !shared.empty() && (shared.front() == 'Y' || shared.front() == 'y');
        if (auto w = Width(f.title, kFileTitleWidth, "the file's title"); !w.empty())
            return w;
        if (auto w = Width(f.srcFile, kFileNameWidth, "the source file name"); !w.empty())
            return w;
        if (auto w = Width(f.dstFile, kFileNameWidth, "the destination file name"); !w.empty())
            return w;
        if (!SafeFileName(f.srcFile) || !SafeFileName(f.dstFile))
            return "a file name is empty or names a folder";
        script_.files.push_back(std::move(f));
        return {};
    }

    // file, title[, icon]
    std::string Item(std::string_view line) {
        if (script_.items.size() >= kMaxItems)
            return "too many program items";
        size_t c1 = line.find(',');
        if (c1 == std::string_view::npos)
            return "a program item without \",\"";
        ProgramItem item;
        item.file = Trim(line.substr(0, c1));
        std::string_view rest = line.substr(c1 + 1);
        item.title = Trim(rest);
        if (size_t c2 = rest.find(',');
            c2 != std::string_view::npos && !LeadingNumber(rest.substr(c2 + 1), item.icon))
            return "the icon number is out of range";
        if (auto w = Width(item.file, kItemFileWidth, "the item's file"); !w.empty())
            return w;
        if (auto w = Width(item.title, kItemTitleWidth, "the item's title"); !w.empty())
            return w;
        if (item.file.empty())
            return "a program item without a file";
        script_.items.push_back(std::move(item));
        return {};
    }

    // Checks that need the whole script: sections may come in any order.
    ScriptResult Finish() {
        for (const auto& d : script_.dstDirs)
            if (!SafeRelativeDir(d.text))
                return Fail(0,
                            "destination folder \"" + d.text + "\" leaves the installation folder");
        for (const auto& f : script_.files) {
            if (!script_.Disk(f.disk))
                return Fail(0, "file " + f.dstFile + " names a disk that is not listed");
            if (!script_.SrcDir(f.srcDir))
                return Fail(0, "file " + f.dstFile + " names a source folder that is not listed");
            if (!script_.DstDir(f.dstDir))
                return Fail(0,
                            "file " + f.dstFile + " names a destination folder that is not listed");
        }
        if (!script_.items.empty() && script_.groupName.empty())
            return Fail(0, "program items without DefPMGroup");
        return kScriptOk;
    }

    SetupScript& script_;
    ScriptError* error_;
    Section section_ = Section::None;
};

template <typename List> const NumberedText* Find(const List& list, unsigned n) {
    for (const auto& e : list)
        if (e.number == n)
            return &e;
    return nullptr;
}

} // namespace

const NumberedText* SetupScript::Disk(unsigned n) const {
    return Find(disks, n);
}
const NumberedText* SetupScript::SrcDir(unsigned n) const {
    return Find(srcDirs, n);
}
const NumberedText* SetupScript::DstDir(unsigned n) const {
    return Find(dstDirs, n);
}

FileEntry* SetupScript::FileByDestName(std::string_view name) {
    for (auto& f : files)
        if (f.dstFile.size() == name.size() &&
            strncasecmp(f.dstFile.data(), name.data(), name.size()) == 0)
            return &f;
    return nullptr;
}

ScriptResult ParseSetupScript(std::string_view text, SetupScript& script, ScriptError* error) {
    script = SetupScript{};
    ScriptResult r = Parser(script, error).Run(text);
    if (r != kScriptOk)
        script = SetupScript{};
    return r;
}

ScriptResult ReadSetupScript(const std::string& path, SetupScript& script, ScriptError* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error)
            *error = {0, "cannot open " + path};
        return kScriptCannotOpen;
    }
    // One byte more than the buffer tells a script that is too long from one that fits.
    std::string text(kScriptBufferSize + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<size_t>(in.gcount()));
    return ParseSetupScript(text, script, error);
}

} // namespace setup
