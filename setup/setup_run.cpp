/*
 * Runs an installation from the script to the program group, asking and reporting through SetupUi.
 * RunSetup reads the script, settles the destination, creates its folders, copies the files and
 * then sends the group commands. SetupState carries the script, source root and destination
 * between these steps. Each file passes through FindPlace, which decides where it goes, and
 * Install, which writes it. A successful copy sets the entry's installedDir, and the later steps
 * use only files that have it.
 */
#include "setup/setup_run.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/progman/install_record.h"
#include "platform/progman/progman.h"
#include "platform/version/version.h"
#include "setup/setup_messages.h"
#include "setup/version_list.h"

namespace setup {
namespace {

constexpr unsigned kPathBuffer = PATH_MAX; // the paths here are longer than a DOS path

// Treats an empty name or "." as the folder itself, so script entries without a subfolder need no
// special case. An existing final slash is not doubled: "/a/" and "b" give "/a/b".
std::string Join(const std::string& dir, const std::string& name) {
    if (name.empty() || name == ".")
        return dir;
    if (dir.empty())
        return name;
    return dir.back() == '/' ? dir + name : dir + "/" + name;
}

bool IsDir(const std::string& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// mkdir of one level, or an existing folder.
bool MakeDir(const std::string& p) {
    return ::mkdir(p.c_str(), 0755) == 0 || (errno == EEXIST && IsDir(p));
}

bool MakeDirs(const std::string& p) {
    // Creates each prefix in turn: "/a/b" makes "/a", then "/a/b". Starting at 1 skips the empty
    // prefix before a leading slash.
    for (size_t at = 1; at <= p.size(); ++at)
        if ((at == p.size() || p[at] == '/') && !MakeDir(p.substr(0, at)))
            return false;
    return true;
}

std::string SourceDir(const SetupState& s, const FileEntry& f) {
    // A folder number the script does not define falls back to the source root.
    const NumberedText* d = s.script.SrcDir(f.srcDir);
    return Join(s.sourceRoot, d ? d->text : ".");
}

std::string DestDir(const SetupState& s, const FileEntry& f) {
    const NumberedText* d = s.script.DstDir(f.dstDir);
    return Join(s.destDir, d ? d->text : ".");
}

// Asks the cancel question after a dialog's abort choice; No returns to the dialog.
template <typename Ask> int AskConfirmingAbort(SetupUi& ui, int abortChoice, Ask ask) {
    for (;;) {
        int c = ask();
        if (c != abortChoice || ui.ConfirmCancel())
            return c;
    }
}

// FindPlace answers Install for "go ahead", while the function Install answers it for "done".
// AskDisk comes only from the latter.
enum class FileOutcome { Install, Skip, Abort, AskDisk };

// Files are written and deleted only in the chosen folder and in folders of earlier installs,
// links resolved: nothing that belongs to anyone else.
bool MayTouch(const SetupState& s, const std::string& path) {
    if (platform::ResolvesInside(path, s.destDir))
        return true;
    for (const auto& dir : s.installFolders)
        if (platform::ResolvesInside(path, dir))
            return true;
    return false;
}

bool SameModification(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0)
        return false;
    // The platform kept times to two seconds.
    return sa.st_mtime / 2 == sb.st_mtime / 2;
}

// FindPlace's answer for Install: where the file goes, the folder of an existing copy (empty if
// none was reported) and the flags for VerInstallFile.
struct Placement {
    std::string destDir;
    std::string curDir;
    unsigned flags = 0;
};

// Looks for an existing copy and lets the user settle any clash. The loop runs again only for
// Retry on a file in use, and then searches afresh.
FileOutcome FindPlace(SetupState& s, SetupUi& ui, const FileEntry& f, Placement& place) {
    std::string dest = DestDir(s, f);
    for (;;) {
        std::vector<char> cur(kPathBuffer), rec(kPathBuffer);
        unsigned curLen = kPathBuffer, recLen = kPathBuffer;
        unsigned r = platform::VerFindFile(f.shared ? unsigned{platform::VFFF_ISSHAREDFILE} : 0u,
                                           f.dstFile.c_str(), nullptr, dest.c_str(), cur.data(),
                                           &curLen, rec.data(), &recLen);
        // Set anew on each pass, so nothing from an earlier try is carried into the next.
        place = {dest, cur.data(), 0};
        if (r & platform::VFF_FILEINUSE) {
            std::string existing = Join(place.curDir.empty() ? dest : place.curDir, f.dstFile);
            // A file in use whose time matches the source is taken to be the same file and is
            // skipped without a question.
            if (SameModification(Join(SourceDir(s, f), f.srcFile), existing))
                return FileOutcome::Skip;
            int c = AskConfirmingAbort(ui, kInUseAbort, [&] { return ui.AskInUse(existing); });
            if (c == kInUseRetry)
                continue;
            return c == kInUseSkip ? FileOutcome::Skip : FileOutcome::Abort;
        }
        if ((r & platform::VFF_CURNEDEST) && !place.curDir.empty()) {
            // Deleting is offered first only where it would be carried out.
            int preselected =
                MayTouch(s, Join(place.curDir, f.dstFile)) ? kElsewhereDelete : kElsewhereKeep;
            int c = AskConfirmingAbort(ui, kElsewhereAbort, [&] {
                return ui.AskFileElsewhere(f.dstFile, dest, place.curDir, preselected);
            });
            switch (c) {
            case kElsewhereDelete:
                return FileOutcome::Install;
            case kElsewhereKeep:
                place.flags |= platform::VIFF_DONTDELETEOLD;
                return FileOutcome::Install;
            case kElsewhereReplace:
                // The new file goes over the old copy, so this folder is also the one Refused
                // checks and the one stored in installedDir.
                place.destDir = place.curDir;
                return FileOutcome::Install;
            case kElsewhereSkip:
                return FileOutcome::Skip;
            default:
                return FileOutcome::Abort;
            }
        }
        if (r & platform::VFF_BUFFTOOSMALL)
            return FileOutcome::Abort;
        return FileOutcome::Install;
    }
}

void DeleteTemp(const std::string& dir, const char* temp) {
    // The name is expected to be a bare file name. An empty one means there is no temporary file,
    // and one with a slash is ignored so that unlink stays within `dir`.
    if (temp[0] && !std::strchr(temp, '/'))
        ::unlink(Join(dir, temp).c_str());
}

// These must be the same bits ConflictMessage tests. One added only here would give reason 0 and
// an empty question.
constexpr uint32_t kConflictBits = platform::VIF_MISMATCH | platform::VIF_SRCOLD |
                                   platform::VIF_DIFFLANG | platform::VIF_DIFFCODEPG |
                                   platform::VIF_DIFFTYPE;

// The file written, and the copy deleted unless it is kept, must both be ones we may touch.
bool Refused(const SetupState& s, SetupUi& ui, const FileEntry& f, const Placement& place) {
    std::vector<std::string> touched{Join(place.destDir, f.dstFile)};
    if (!place.curDir.empty() && !(place.flags & platform::VIFF_DONTDELETEOLD))
        touched.push_back(Join(place.curDir, f.dstFile));
    for (const auto& path : touched)
        if (!MayTouch(s, path)) {
            ui.Message(kOutsideMessage, SetupText(kOutsideMessage, path));
            return true;
        }
    return false;
}

// Repeats VerInstallFile until the file is in place or the user gives up on it. Hard errors are
// handled first, then an unreadable source, and conflicts last, because only a conflict can be
// overridden by force.
FileOutcome Install(SetupState& s, SetupUi& ui, FileEntry& f, const Placement& place) {
    if (Refused(s, ui, f, place))
        return FileOutcome::Skip;
    std::string srcDir = SourceDir(s, f);
    unsigned flags = place.flags;
    std::vector<char> temp(kPathBuffer, '\0');
    for (;;) {
        unsigned tempLen = kPathBuffer;
        uint32_t r = platform::VerInstallFile(flags, f.srcFile.c_str(), f.dstFile.c_str(),
                                              srcDir.c_str(), place.destDir.c_str(),
                                              place.curDir.c_str(), temp.data(), &tempLen);
        std::string existing = Join(place.curDir.empty() ? place.destDir : place.curDir, f.dstFile);
        if (int msg = InstallErrorMessage(r)) {
            if (r & platform::VIF_TEMPFILE)
                DeleteTemp(place.destDir, temp.data());
            // The temporary file is gone, so a retry must not pass its old name.
            temp[0] = '\0';
            std::string text = msg == 1010 ? SetupText(1010, existing) : SetupText(msg);
            int c = ui.AskError(existing, text);
            if (c == kErrorRetry)
                continue;
            return c == kErrorIgnore ? FileOutcome::Skip : FileOutcome::Abort;
        }
        if (r & platform::VIF_CANNOTREADSRC)
            return FileOutcome::AskDisk;
        if (!(r & kConflictBits)) {
            // This marks the file as installed. For skipped or failed files it stays empty, and
            // they then get no icon and their folder is not recorded.
            f.installedDir = place.destDir;
            return FileOutcome::Install;
        }
        int reason = ConflictMessage(r);
        std::vector<std::string> old, incoming;
        VersionListLines(existing, old);
        // The new file's details are read from the temporary copy in the destination folder, so
        // DeleteTemp must not run before the question.
        VersionListLines(Join(place.destDir, temp.data()), incoming);
        int c = AskConfirmingAbort(ui, kConflictAbort, [&] {
            return ui.AskConflict(reason, SetupText(reason), old, incoming);
        });
        if (c == kConflictInstall) {
            // The temporary name is left in `temp` on purpose, so the forced call receives it
            // along with the flag.
            flags |= platform::VIFF_FORCEINSTALL;
            continue;
        }
        DeleteTemp(place.destDir, temp.data());
        return c == kConflictKeep ? FileOutcome::Skip : FileOutcome::Abort;
    }
}

// Quotes only where needed: an argument with a character from `special`, or a blank or tab at
// either end. Quotes inside are doubled, so with '"' in `special` the text a"b becomes "a""b". An
// empty argument comes back empty.
std::string QuoteArg(const std::string& a, const char* special) {
    bool edge = !a.empty() &&
                (a.front() == ' ' || a.front() == '\t' || a.back() == ' ' || a.back() == '\t');
    if (!edge && a.find_first_of(special) == std::string::npos)
        return a;
    std::string q = "\"";
    for (char c : a)
        q += c == '"' ? std::string("\"\"") : std::string(1, c);
    return q + "\"";
}

std::string CreateGroupCommand(const SetupScript& s) {
    // Without a group file the comma is left out too: a group named Tools gives
    // [CreateGroup(Tools)].
    return "[CreateGroup(" + QuoteArg(s.groupName, ",()[]\"") + (s.groupFile.empty() ? "" : ",") +
           QuoteArg(s.groupFile, ",()[]\"") + ")]";
}

std::string AddItemCommand(const std::string& dir, const std::string& file,
                           const std::string& title) {
    // The title goes as written: a further comma and number in it reach the service as its own
    // argument, as the script format intends.
    return "[AddItem(" + QuoteArg(Join(dir, file), ",()[]\"") + "," + QuoteArg(title, "()[]\"") +
           ")]";
}

} // namespace

bool SystemVersionSupported(unsigned major, unsigned minor) {
    // Compares part by part: 3.10 and 4.0 pass, 3.9 and 2.99 do not.
    return major > 3 || (major == 3 && minor >= 10);
}

uint64_t FreeKilobytes(const std::string& dir) {
    // The nearest folder that exists tells the file system the destination will be on.
    std::string p = dir;
    // For "/a/b" with neither folder present this tries "/a" and then "/". A relative path may run
    // out of parts, and the current folder is used then.
    while (!p.empty() && !IsDir(p)) {
        size_t cut = p.find_last_of('/');
        p = cut == std::string::npos ? std::string()
            : cut == 0               ? std::string("/")
                                     : p.substr(0, cut);
        if (p == "/")
            break;
    }
    if (p.empty())
        p = ".";
    struct statvfs st;
    // A failed query counts as no space at all, so a script that needs any space leads back to the
    // destination question.
    if (::statvfs(p.c_str(), &st) != 0)
        return 0;
    // Counts the blocks open to ordinary users, leaving out those reserved for root. Widened first
    // so the product cannot overflow 32 bits: 1000 blocks of 4096 bytes give 4000K.
    return static_cast<uint64_t>(st.f_bavail) * st.f_frsize / 1024;
}

// Turns the user's entry into an absolute path: "/a/./b//../c/" becomes "/a/c". An empty result
// means there is no usable path, and RunSetup then asks again.
std::string FullPath(const std::string& dir) {
    std::string d = dir;
    if (d == "~" || d.rfind("~/", 0) == 0) {
        const char* home = std::getenv("HOME");
        d = std::string(home ? home : "") + d.substr(1);
    }
    if (d.empty())
        return d;
    if (d.front() != '/') {
        char cwd[PATH_MAX];
        if (!::getcwd(cwd, sizeof cwd))
            return {};
        d = Join(cwd, d);
    }
    // Lexically normal: no "." or ".." parts, single separators, no trailing one.
    std::vector<std::string> parts;
    for (size_t at = 0; at <= d.size();) {
        size_t end = d.find('/', at);
        if (end == std::string::npos)
            end = d.size();
        std::string part = d.substr(at, end - at);
        if (part == "..") {
            // At the root there is nothing to remove, so "/.." stays "/".
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        at = end + 1;
    }
    std::string out;
    for (const auto& p : parts)
        out += "/" + p;
    return out.empty() ? "/" : out;
}

// Returns false on a failure or a cancel, and RunSetup then asks for a destination again. Folders
// already made are left in place.
bool CreateDestination(SetupState& s, SetupUi& ui) {
    ui.ShowProgress(s.script.showSubDirCreateStats);
    ui.SetProgressText(103, "Creating destination directory tree...");
    // One more than the listed folders, for the destination itself: 3 entries give a range of 4.
    unsigned range = static_cast<unsigned>(s.script.dstDirs.size()) + 1;
    ui.SetMeter(range, 0);
    ui.SetProgressText(104, s.destDir);
    bool ok = MakeDirs(s.destDir);
    if (!ok)
        ui.Message(1008, SetupText(1008, s.destDir));
    unsigned done = 1;
    if (ok)
        ui.SetMeter(range, done);
    for (size_t i = 0; ok && i < s.script.dstDirs.size(); ++i) {
        if (ui.CancelRequested()) {
            ok = false;
            break;
        }
        std::string dir = Join(s.destDir, s.script.dstDirs[i].text);
        ui.SetProgressText(104, dir);
        // Made one level at a time, so an entry's parent comes earlier in the list; a folder
        // reached through a link out of the installation folder is refused.
        if (!MakeDir(dir) || !platform::ResolvesInside(dir, s.destDir)) {
            ui.Message(1008, SetupText(1008, dir));
            ok = false;
            break;
        }
        ui.SetMeter(range, ++done);
    }
    ui.ShowProgress(false);
    return ok;
}

namespace {

CopyResult CopyEachFile(SetupState& s, SetupUi& ui) {
    unsigned range = static_cast<unsigned>(s.script.files.size());
    ui.SetMeter(range, 0);
    for (size_t i = 0; i < s.script.files.size(); ++i) {
        FileEntry& f = s.script.files[i];
        f.installedDir.clear();
        for (;;) {
            if (ui.CancelRequested())
                return CopyResult::Failed;
            ui.SetProgressText(104, f.title);
            std::string dest = DestDir(s, f);
            // Checked again for each file, since the folders may have changed after
            // CreateDestination made them.
            if (!IsDir(dest) || !platform::ResolvesInside(dest, s.destDir)) {
                ui.Message(1008, SetupText(1008, dest));
                return CopyResult::Failed;
            }
            Placement place;
            FileOutcome o = FindPlace(s, ui, f, place);
            if (o == FileOutcome::Install)
                o = Install(s, ui, f, place);
            if (o == FileOutcome::Abort)
                return CopyResult::Failed;
            if (o == FileOutcome::AskDisk) {
                const NumberedText* disk = s.script.Disk(f.disk);
                std::string root = s.sourceRoot;
                bool again = false;
                for (;;) {
                    if (ui.AskDisk(disk ? disk->text : std::string(), root)) {
                        again = true;
                        break;
                    }
                    // Declining the disk question leads to the cancel question; answering No there
                    // shows the disk question again.
                    if (ui.ConfirmCancel())
                        break;
                }
                if (!again)
                    return CopyResult::Failed;
                if (!root.empty() && root.back() != '/')
                    root += '/';
                // The new root also holds for the files that follow. `continue` tries the same
                // file again from the start, with a fresh FindPlace.
                s.sourceRoot = root;
                continue;
            }
            // Skipped files do not move the meter. If the fourth of 10 is skipped, it stays at 3
            // and jumps to 5 after the next one installs.
            if (o == FileOutcome::Install)
                ui.SetMeter(range, static_cast<unsigned>(i + 1));
            break;
        }
    }
    return CopyResult::Done;
}

} // namespace

CopyResult CopyFiles(SetupState& s, SetupUi& ui) {
    ui.SetProgressText(103, "Copying files...");
    // Loaded before the first file because MayTouch relies on this list. Left empty, copies from
    // earlier installations would count as outside.
    s.installFolders = platform::RecordedInstallFolders();
    CopyResult r = CopyEachFile(s, ui);
    // Every folder that received a file is ours from now on, even when a later file failed:
    // a later install may then find, replace or remove what this one left there.
    std::vector<std::string> filled;
    for (const FileEntry& f : s.script.files)
        if (!f.installedDir.empty())
            filled.push_back(f.installedDir);
    if (!filled.empty())
        platform::RecordInstallFolders(filled);
    return r;
}

// Lists the commands CreateProgramGroup sends when each one is accepted, without sending them. The
// two must keep the same order and the same rule for leaving items out.
std::vector<std::string> GroupCommands(const SetupState& s) {
    std::vector<std::string> out{CreateGroupCommand(s.script)};
    for (const auto& item : s.script.items) {
        const FileEntry* f = const_cast<SetupScript&>(s.script).FileByDestName(item.file);
        if (!f || f->installedDir.empty())
            continue;
        out.push_back(AddItemCommand(f->installedDir, f->dstFile, item.title));
    }
    return out;
}

bool CreateProgramGroup(SetupState& s, SetupUi& ui, platform::ProgramManager& progman) {
    ui.SetProgressText(103, "Adding Program Manager Group");
    ui.SetProgressText(104, "Creating Group");
    bool accepted = progman.Execute(CreateGroupCommand(s.script));
    ui.SetProgressText(104, "Adding Icons");
    unsigned range = static_cast<unsigned>(s.script.items.size());
    ui.SetMeter(range, 0);
    // The first refused command ends the loop, and the result then tells RunSetup that the group
    // is incomplete.
    for (size_t i = 0; accepted && i < s.script.items.size(); ++i) {
        const ProgramItem& item = s.script.items[i];
        const FileEntry* f = s.script.FileByDestName(item.file);
        if (!f || f->installedDir.empty())
            continue;
        accepted = progman.Execute(AddItemCommand(f->installedDir, f->dstFile, item.title));
        ui.SetMeter(range, static_cast<unsigned>(i + 1));
    }
    return accepted;
}

// Several bits can be set at once and the first match wins, so the order is a ranking: write
// protection together with a failed delete reports 1021. An unreadable source is not listed, which
// lets Install ask for the disk; 0 means no hard error.
int InstallErrorMessage(uint32_t r) {
    using namespace platform;
    if (r & VIF_WRITEPROT)
        return 1021;
    if (r & VIF_CANNOTREADDST)
        return 1020;
    if (r & VIF_OUTOFMEMORY)
        return 1018;
    if (r & VIF_FILEINUSE)
        return 1010;
    if (r & VIF_SHARINGVIOLATION)
        return 1014;
    if (r & VIF_ACCESSVIOLATION)
        return 1013;
    if (r & VIF_OUTOFSPACE)
        return 1012;
    if (r & VIF_CANNOTRENAME)
        return 1017;
    if (r & (VIF_CANNOTDELETE | VIF_CANNOTDELETECUR))
        return 1016;
    if (r & VIF_CANNOTCREATE)
        return 1015;
    return 0;
}

// Names one reason even when several apply: a different type that is also older gives 1026.
int ConflictMessage(uint32_t r) {
    using namespace platform;
    if (r & VIF_DIFFTYPE)
        return 1026;
    if (r & VIF_DIFFCODEPG)
        return 1025;
    if (r & VIF_DIFFLANG)
        return 1024;
    if (r & VIF_SRCOLD)
        return 1023;
    if (r & VIF_MISMATCH)
        return 1022;
    return 0;
}

SetupOutcome RunSetup(SetupUi& ui, const std::string& sourceRoot,
                      platform::ProgramManager& progman) {
    SetupState s;
    // The final slash matters, because the script's name is appended directly. An empty root stays
    // empty and means the current folder.
    s.sourceRoot = sourceRoot.empty() || sourceRoot.back() == '/' ? sourceRoot : sourceRoot + "/";
    std::string scriptPath = s.sourceRoot + "SETUP.INF";
    ScriptError error;
    switch (ReadSetupScript(scriptPath, s.script, &error)) {
    case kScriptOk:
        break;
    case kScriptNoMemory:
        ui.Message(1002, SetupText(1002));
        return SetupOutcome::Failed;
    default:
        ui.Message(1003,
                   SetupText(1003, scriptPath) +
                       (error.reason.empty()
                            ? ""
                            : "\n(" +
                                  (error.line ? "line " + std::to_string(error.line) + ": " : "") +
                                  error.reason + ")"));
        return SetupOutcome::Failed;
    }
    ui.SetCaption(s.script.appName);
    if (!ui.Welcome())
        return SetupOutcome::Cancelled;

    std::string dir = s.script.defDir;
    // Ends only with a usable destination or a cancel. `dir` is never replaced by the full path,
    // so the next question starts from the text as last entered.
    for (;;) {
        if (!ui.AskDestination(dir))
            return SetupOutcome::Cancelled;
        s.destDir = FullPath(dir);
        if (s.destDir.empty())
            continue;
        uint64_t free = FreeKilobytes(s.destDir);
        // Both values are in kilobytes, and an exact fit is enough.
        if (free >= s.script.spaceNeeded) {
            if (CreateDestination(s, ui))
                break;
            continue;
        }
        char text[PATH_MAX + 256];
        std::snprintf(text, sizeof text, SetupText(1004), s.destDir.c_str(),
                      static_cast<unsigned long long>(free),
                      static_cast<unsigned long long>(s.script.spaceNeeded));
        ui.Message(1004, text);
    }

    ui.ShowProgress(true);
    if (CopyFiles(s, ui) != CopyResult::Done) {
        ui.ShowProgress(false);
        ui.Message(1005, SetupText(1005));
        return SetupOutcome::Failed;
    }
    bool group = CreateProgramGroup(s, ui, progman);
    ui.ShowProgress(false);
    // A missing group does not undo the installation: the files stay, and only the final text and
    // the outcome differ.
    ui.Final(group ? 1006 : 1007, SetupText(group ? 1006 : 1007));
    return group ? SetupOutcome::Installed : SetupOutcome::InstalledWithoutGroup;
}

} // namespace setup
