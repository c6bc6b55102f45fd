#include "editor/base/settings.h"

#include "editor/base/library_session.h"
#include "editor/base/message_box.h"
#include "editor/base/recent_songs.h"
#include "editor/sysex/request_list.h"
#include "platform/atomic_file.h"
#include "platform/profile.h"
#include "pulsark/client.h"

#include <QApplication>
#include <QCursor>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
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

// One row per stored number: its key, where it lives, its default and the range the dialog
// that sets it accepts (a hand-edited file gets no further than the dialog would).
template <typename T> struct Field {
    const char* key;
    T EditorSettings::*member;
    int defaultValue;
    int low, high;
};

// Ports go as high as the library can open; once it is configured, as high as it did open.
constexpr int kLastPort = 15;

const Field<uint16_t> kWordKeys[] = {
    {"RelStart", &EditorSettings::relStart, 0, 0, 1},
    {"Velocity", &EditorSettings::velocity, 0, 0, 1},
    {"Thru", &EditorSettings::thru, 1, 0, 1},
    {"SysExcl", &EditorSettings::sysExcl, 0, 0, 1},
    {"RealTime", &EditorSettings::realTime, 0, 0, 1},
    {"SyncMode", &EditorSettings::syncMode, 0, 0, 1},
    {"Metro", &EditorSettings::metro, 0, 0, 2},
    {"CountIn", &EditorSettings::countIn, 0, 0, 16},
    {"RecOnly", &EditorSettings::recOnly, 0, 0, 1},
    {"MetPort", &EditorSettings::metPort, 0, 0, kLastPort},
    {"ThruPort", &EditorSettings::thruPort, 0, 0, kLastPort},
    {"RTPort", &EditorSettings::rtPort, 0, 0, kLastPort},
    {"SysXPort", &EditorSettings::sysXPort, 0, 0, kLastPort},
    {"PatchBse", &EditorSettings::patchBse, 1, 0, 1},
    {"NoteX", &EditorSettings::noteX, 16, 8, 32},
    {"NoteY", &EditorSettings::noteY, 5, 3, 11},
    {"Veloc", &EditorSettings::veloc, 4, 1, 8},
    {"Dashes", &EditorSettings::dashes, 1, 0, 1},
    {"SoundIt", &EditorSettings::soundIt, 1, 0, 1},
    {"ROLPWhl", &EditorSettings::rolPWhl, 1, 0, 1},
    {"ROLSvPat", &EditorSettings::rolSvPat, 1, 0, 1},
    {"Triplet", &EditorSettings::triplet, 0, 0, 1},
    {"Dotted", &EditorSettings::dotted, 0, 0, 1},
    {"AReset", &EditorSettings::aReset, 0, 0, 1},
    {"SXDelay", &EditorSettings::sxDelay, 100, 0, 1000},
    {"Timer", &EditorSettings::timer, 1, 1, 10},
    {"SendRT", &EditorSettings::sendRT, 1, 0, 1},
    {"SendClk", &EditorSettings::sendClk, 1, 0, 1},
};

const Field<uint8_t> kByteKeys[] = {
    {"MetCh1", &EditorSettings::metCh1, 9, 0, 15},
    {"MetCh2", &EditorSettings::metCh2, 9, 0, 15},
    {"MetNt1", &EditorSettings::metNt1, 36, 0, 127},
    {"MetNt2", &EditorSettings::metNt2, 56, 0, 127},
    {"MetVc1", &EditorSettings::metVc1, 64, 1, 127},
    {"MetVc2", &EditorSettings::metVc2, 64, 1, 127},
};

// Reads a key as the file holds it (a 16-bit number; a negative one is its unsigned text) and
// limits it to the field's range.
template <typename T> T Ranged(platform::Profile& file, const char* section, const Field<T>& f) {
    const long value = long(uint16_t(file.GetInt(section, f.key, f.defaultValue)));
    return T(std::clamp(value, long(f.low), long(f.high)));
}

// Moves `from` to `to` unless `to` exists already.
void RenameIfFree(const std::string& from, const std::string& to) {
    std::error_code ec;
    if (!std::filesystem::exists(from, ec) || std::filesystem::exists(to, ec))
        return;
    std::filesystem::rename(from, to, ec);
}

std::string Unsigned(unsigned value) {
    return std::to_string(value);
}

} // namespace

EditorSettings& Settings() {
    static EditorSettings settings;
    return settings;
}

std::string SettingsPath() {
    return platform::GetWindowsDirectory() + "/quavrbox.ini";
}

int LoadSettings(bool commandLineFile) {
    EditorSettings& s = Settings();
    const std::string path = SettingsPath();
    RenameIfFree(platform::GetWindowsDirectory() + "/notewerk.ini", path);
    // A save killed part-way in an earlier run left its temporary file here.
    platform::RemoveStaleTemporaries(platform::FolderOfTarget(path));
    platform::Profile file(path);

    const bool migrating =
        !file.HasKey(kEditor, "RelStart") && file.HasKey(kOldSection, "RelStart");
    const char* section = migrating ? kOldSection : kEditor;

    for (const auto& f : kWordKeys)
        s.*f.member = Ranged(file, section, f);
    for (const auto& f : kByteKeys)
        s.*f.member = Ranged(file, section, f);
    // Heights are odd, as the dialog offers them: an even one is taken one higher, as the piano
    // roll does when it opens (the range's ends are odd, so this stays within it).
    s.noteY = uint16_t(s.noteY | 1);
    s.middleC = int16_t(std::clamp<int>(int16_t(file.GetInt(section, "MiddleC", 0)), -2, 1));
    s.version = uint16_t(file.GetInt(section, "Version", 0));
    // At most three characters, as stored; anything but letters and digits would reach file names.
    s.sxExt = file.GetString(section, "SXExt", "SYX").substr(0, 3);
    if (!sysex::IsFileExtension(s.sxExt))
        s.sxExt = "SYX";
    s.path = file.GetString(section, "Path", ".");
    LoadRecentSongs(file);

    s.recFltr = uint8_t(file.GetInt(section, "RecFltr", 255));
    if (s.recFltr == 255)
        s.recFltr = file.GetInt(section, "Wheel", 1) == 0 ? 100 : 0;

    s.clef = uint16_t(file.GetInt(section, "Clef", 7));
    s.firstRun = s.clef == 7;
    if (s.firstRun)
        s.clef = 3;

    if (!commandLineFile && !s.path.empty()) {
        std::error_code ec;
        std::filesystem::current_path(s.path, ec); // a folder that is gone is simply not used
    }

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
    const bool configured = pulsark::Client().Configure(s.config);
    info = FetchLibraryInfo();
    if (info.portCount > 0) {
        for (uint16_t* port : {&s.metPort, &s.thruPort, &s.rtPort, &s.sysXPort})
            *port = std::min<uint16_t>(*port, uint16_t(info.portCount - 1));
        ApplyLibrarySettings();
    }
    if (!info.sysEx)
        ReportError("PULSARK will not support System Exclusive.");
    if (!info.playback)
        ReportError("PULSARK will not support playing of songs.");
    if (!info.recording)
        ReportError("PULSARK will not support recording.");
    if (!configured) {
        ReportError("Error occured configuring MIDI device.\nPlease check your setup.");
        s.settingsChanged = true;
    }
    return 0;
}

void SaveSettings(const std::string& currentDirectory) {
    const EditorSettings& s = Settings();
    platform::Profile file(SettingsPath());
    if (!currentDirectory.empty() && !IsRemovablePath(currentDirectory) &&
        file.GetString(kEditor, "Path", "") != currentDirectory)
        file.WriteString(kEditor, "Path", currentDirectory);

    if (s.firstRun || s.settingsChanged || s.version != kProgramVersion) {
        const bool gui = qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
        if (gui)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        for (const auto& f : kWordKeys)
            file.WriteString(kEditor, f.key, Unsigned(s.*f.member));
        for (const auto& f : kByteKeys)
            file.WriteString(kEditor, f.key, Unsigned(s.*f.member));
        file.WriteString(kEditor, "RecFltr", Unsigned(s.recFltr));
        file.WriteString(kEditor, "MiddleC", Unsigned(uint16_t(s.middleC)));
        file.WriteString(kEditor, "Version", Unsigned(kProgramVersion));
        file.WriteString(kEditor, "Clef", Unsigned(s.clef & 7));
        file.WriteString(kEditor, "SXExt", s.sxExt);
        SaveRecentSongs(file);
        file.WriteString(kPulsark, "Config", FetchLibraryInfo().portConfig);
        if (gui)
            QApplication::restoreOverrideCursor();
    }
    if (!file.Flush())
        std::fprintf(stderr, "Quaverbox: cannot write %s\n", file.Path().c_str());
}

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
    for (const char* flag : {"/removable", "/../removable"}) {
        std::ifstream in(dev + flag);
        int value = 0;
        if (in >> value)
            return value == 1;
    }
    return false;
}

} // namespace editor
