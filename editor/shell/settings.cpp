/*
 * Keeps the editor's one EditorSettings object and moves it between memory and the profile file.
 * LoadSettings first brings an old file or section into use, then reads the values, and last hands
 * the port configuration to the library and reports what it cannot do. SaveSettings writes the
 * values back under the current section name, but only when something calls for it; the working
 * folder is judged separately and is not stored if it lies on removable media. Both directions
 * walk the same key tables, so a key and its field are paired in one place.
 */
#include "editor/shell/settings.h"

#include "editor/shell/file_conveniences.h"
#include "editor/shell/message_box.h"
#include "editor/transport/library_session.h"
#include "platform/atomic_file.h"
#include "platform/profile.h"
#include "pulsark/pulsark.h"

#include <QApplication>
#include <QCursor>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace editor {
namespace {

constexpr const char* kEditor = "Editor";
constexpr const char* kOldSection = "Notewerk";
constexpr const char* kPulsark = "Pulsark";
// A missing port configuration means the MIDI Mapper, which plays on the built-in synthesiser.
constexpr const char* kDefaultConfig = "D0,65535";

// One row per stored number: its key, where it lives and its default.
template <typename T> struct Field {
    const char* key;
    T EditorSettings::*member;
    int defaultValue;
};

// LoadSettings and SaveSettings both loop over this table, so a new row is enough to have a 16-bit
// setting read, defaulted and stored. The key text is the file format: changing it makes existing
// files fall back to the default.
const Field<uint16_t> kWordKeys[] = {
    {"RelStart", &EditorSettings::relStart, 0}, {"Velocity", &EditorSettings::velocity, 0},
    {"Thru", &EditorSettings::thru, 1},         {"SysExcl", &EditorSettings::sysExcl, 0},
    {"RealTime", &EditorSettings::realTime, 0}, {"SyncMode", &EditorSettings::syncMode, 0},
    {"Metro", &EditorSettings::metro, 0},       {"CountIn", &EditorSettings::countIn, 0},
    {"RecOnly", &EditorSettings::recOnly, 0},   {"MetPort", &EditorSettings::metPort, 0},
    {"ThruPort", &EditorSettings::thruPort, 0}, {"RTPort", &EditorSettings::rtPort, 0},
    {"SysXPort", &EditorSettings::sysXPort, 0}, {"PatchBse", &EditorSettings::patchBse, 1},
    {"NoteX", &EditorSettings::noteX, 16},      {"NoteY", &EditorSettings::noteY, 5},
    {"Veloc", &EditorSettings::veloc, 4},       {"Dashes", &EditorSettings::dashes, 1},
    {"SoundIt", &EditorSettings::soundIt, 1},   {"ROLPWhl", &EditorSettings::rolPWhl, 1},
    {"ROLSvPat", &EditorSettings::rolSvPat, 1}, {"Triplet", &EditorSettings::triplet, 0},
    {"Dotted", &EditorSettings::dotted, 0},     {"AReset", &EditorSettings::aReset, 0},
    {"SXDelay", &EditorSettings::sxDelay, 100}, {"Timer", &EditorSettings::timer, 1},
    {"SendRT", &EditorSettings::sendRT, 1},     {"SendClk", &EditorSettings::sendClk, 1},
};

const Field<uint8_t> kByteKeys[] = {
    {"MetCh1", &EditorSettings::metCh1, 9},  {"MetCh2", &EditorSettings::metCh2, 9},
    {"MetNt1", &EditorSettings::metNt1, 36}, {"MetNt2", &EditorSettings::metNt2, 56},
    {"MetVc1", &EditorSettings::metVc1, 64}, {"MetVc2", &EditorSettings::metVc2, 64},
};

// Moves `from` to `to` unless `to` exists already.
void RenameIfFree(const std::string& from, const std::string& to) {
    std::error_code ec;
    if (!std::filesystem::exists(from, ec) || std::filesystem::exists(to, ec))
        return;
    // A failed rename is ignored: the old file stays where it is, and loading goes on with
    // defaults if there is no new one.
    std::filesystem::rename(from, to, ec);
}

std::string Unsigned(unsigned value) {
    return std::to_string(value);
}

} // namespace

// The object is built on the first call and shared by all callers, so a reference taken from here
// sees changes made through any other.
EditorSettings& Settings() {
    static EditorSettings settings;
    return settings;
}

std::string SettingsPath() {
    return platform::GetWindowsDirectory() + "/quavrbox.ini";
}

// Returns 1 only when the library is incompatible, and by then the settings have already been
// read. Missing abilities or a failed port configuration are reported to the user but still return
// 0.
int LoadSettings(bool commandLineFile) {
    EditorSettings& s = Settings();
    const std::string path = SettingsPath();
    // The rename has to come before the profile is opened, or the values in the old file would not
    // be found.
    RenameIfFree(platform::GetWindowsDirectory() + "/notewerk.ini", path);
    // A save killed part-way in an earlier run left its temporary file here.
    platform::RemoveStaleTemporaries(platform::FolderOfTarget(path));
    platform::Profile file(path);

    // RelStart serves as the marker for a whole section: the old section is used only if it has
    // this key and the current one does not.
    const bool migrating =
        !file.HasKey(kEditor, "RelStart") && file.HasKey(kOldSection, "RelStart");
    const char* section = migrating ? kOldSection : kEditor;

    for (const auto& f : kWordKeys)
        s.*f.member = uint16_t(file.GetInt(section, f.key, f.defaultValue));
    // The cast keeps the low 8 bits, so a stored 300 would load as 44; no range check is made.
    for (const auto& f : kByteKeys)
        s.*f.member = uint8_t(file.GetInt(section, f.key, f.defaultValue));
    s.middleC = int16_t(file.GetInt(section, "MiddleC", 0));
    s.version = uint16_t(file.GetInt(section, "Version", 0));
    s.sxExt = file.GetString(section, "SXExt", "SYX").substr(0, 3);
    s.path = file.GetString(section, "Path", ".");
    LoadRecentSongs(file);

    // 255 stands for a missing key. The older Wheel key then decides: 0 gives 100, while any other
    // value, or no key at all, gives 0.
    s.recFltr = uint8_t(file.GetInt(section, "RecFltr", 255));
    if (s.recFltr == 255)
        s.recFltr = file.GetInt(section, "Wheel", 1) == 0 ? 100 : 0;

    // 7 doubles as the mark of a first run, being the default when the key is absent. It is
    // replaced by 3 at once, and firstRun makes SaveSettings store that, so the next start finds a
    // real value.
    s.clef = uint16_t(file.GetInt(section, "Clef", 7));
    s.firstRun = s.clef == 7;
    if (s.firstRun)
        s.clef = 3;

    // With a song named on the command line the working folder is kept, so that a relative name
    // still resolves against the folder the program was started in.
    if (!commandLineFile && !s.path.empty()) {
        std::error_code ec;
        std::filesystem::current_path(s.path, ec); // a folder that is gone is simply not used
    }

    // The values now exist only in memory under the old name's deletion, so settingsChanged must
    // be set to make SaveSettings write them to the current section.
    if (migrating) {
        file.DeleteSection(kOldSection);
        s.settingsChanged = true;
    }
    file.DeleteKey(kPulsark, "IOBase");
    file.DeleteKey(kPulsark, "IRQ");
    file.Flush();

    s.config = file.GetString(kPulsark, "Config", kDefaultConfig).substr(0, 255);

    LibraryInfo info = FetchLibraryInfo();
    if (!LibraryCompatible(info)) {
        ReportError("Incompatible PULSARK.DLL Loaded.\nPlease check your setup.");
        return 1;
    }
    // An empty configuration is passed as a null pointer, not as an empty string. The library
    // information is fetched again afterwards because portsConfigured has to reflect this call.
    const bool configured = X04(s.config.empty() ? nullptr : s.config.c_str()) != 0;
    info = FetchLibraryInfo();
    if (info.portsConfigured > 0)
        ApplyLibrarySettings();
    if (!info.sysEx)
        ReportError("PULSARK will not support System Exclusive.");
    if (!info.playback)
        ReportError("PULSARK will not support playing of songs.");
    if (!info.recording)
        ReportError("PULSARK will not support recording.");
    if (!configured) {
        ReportError("Error occured configuring MIDI device.\nPlease check your setup.");
        // Makes the next SaveSettings store the configuration the library then reports, in place
        // of the one that failed.
        s.settingsChanged = true;
    }
    return 0;
}

void SaveSettings(const std::string& currentDirectory) {
    const EditorSettings& s = Settings();
    platform::Profile file(SettingsPath());
    // The folder is compared and written outside the block below, so it is kept up to date even
    // when no setting has changed.
    if (!currentDirectory.empty() && !IsRemovablePath(currentDirectory) &&
        file.GetString(kEditor, "Path", "") != currentDirectory)
        file.WriteString(kEditor, "Path", currentDirectory);

    if (s.firstRun || s.settingsChanged || s.version != kProgramVersion) {
        // The override cursor needs a QApplication; under a plain QCoreApplication, or with no
        // application object, the cast gives null and the cursor is left alone.
        const bool gui = qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
        if (gui)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        for (const auto& f : kWordKeys)
            file.WriteString(kEditor, f.key, Unsigned(s.*f.member));
        for (const auto& f : kByteKeys)
            file.WriteString(kEditor, f.key, Unsigned(s.*f.member));
        file.WriteString(kEditor, "RecFltr", Unsigned(s.recFltr));
        // A negative offset is stored as its unsigned 16-bit form: -2 is written as 65534, and the
        // int16_t cast in LoadSettings turns it back into -2.
        file.WriteString(kEditor, "MiddleC", Unsigned(uint16_t(s.middleC)));
        file.WriteString(kEditor, "Version", Unsigned(kProgramVersion));
        file.WriteString(kEditor, "Clef", Unsigned(s.clef & 7));
        file.WriteString(kEditor, "SXExt", s.sxExt);
        SaveRecentSongs(file);
        // The text comes from the library, not from s.config, so what is stored is the
        // configuration in force now.
        file.WriteString(kPulsark, "Config", FetchLibraryInfo().config);
        if (gui)
            QApplication::restoreOverrideCursor();
    }
    if (!file.Flush())
        std::fprintf(stderr, "Quaverbox: cannot write %s\n", file.Path().c_str());
}

// Known mount folders are matched by prefix first, which needs no access to the path. After that
// the device number decides, and a path that cannot be examined counts as not removable.
bool IsRemovablePath(const std::string& path) {
    const std::string absolute = std::filesystem::absolute(path).string();
    for (const char* prefix : {"/media/", "/run/media/"})
        if (absolute.rfind(prefix, 0) == 0)
            return true;
    struct stat st {};
    if (::stat(absolute.c_str(), &st) != 0)
        return false;
    // The block device's own "removable" flag, or its parent disk's for a partition.
    const std::string dev = "/sys/dev/block/" + std::to_string(major(st.st_dev)) + ":" +
                            std::to_string(minor(st.st_dev));
    // A partition's own folder has no such file, so the first read fails and the loop tries the
    // parent disk. The first flag that can be read settles the answer, even if it is 0.
    for (const char* flag : {"/removable", "/../removable"}) {
        std::ifstream in(dev + flag);
        int value = 0;
        if (in >> value)
            return value == 1;
    }
    return false;
}

} // namespace editor
