/*
 * Carries the player's settings between the settings file and a PlayerSettings value, and checks
 * numbers typed into the dialogs. Reading also migrates: the old file is renamed before the
 * profile is opened, since the profile must find it under the new name. Saving opens the profile
 * afresh and writes only values that differ. The dialog checks share one strict parser and differ
 * in what they do with a bad entry: one clamps it, the other refuses it.
 */
#include "player/settings.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/atomic_file.h"
#include "platform/profile.h"

namespace player {
namespace {

bool FileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// Reads a decimal number as the dialogs do: optional blanks and sign, digits, nothing after.
std::optional<long> ReadNumber(const std::string& text, bool allowSign) {
    const char* p = text.c_str();
    while (*p == ' ')
        ++p;
    if (!allowSign && (*p == '-' || *p == '+'))
        return std::nullopt;
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would make
    // a good number fail.
    errno = 0;
    long v = std::strtol(p, &end, 10);
    // With no digits strtol leaves end at p, so a blank field gives nothing rather than 0.
    if (end == p || errno == ERANGE)
        return std::nullopt;
    while (*end == ' ')
        ++end;
    if (*end)
        return std::nullopt;
    return v;
}

} // namespace

PlayerSettings ReadSettings() {
    const std::string file = platform::ProfilePath(kSettingsFile);
    const std::string old = platform::ProfilePath("notewerk.ini");
    // An existing new file wins; renaming over it would replace the current settings with old
    // ones.
    if (FileExists(old) && !FileExists(file))
        std::rename(old.c_str(), file.c_str());

    // A save killed part-way in an earlier run left its temporary file here.
    platform::RemoveStaleTemporaries(platform::FolderOfTarget(file));
    platform::Profile ini(file);
    std::string section = "Player";
    if (ini.GetString("Player", "Path", "").empty() &&
        !ini.GetString("Quaverbox", "Path", "").empty())
        section = "Quaverbox";

    PlayerSettings s;
    auto get = [&](const char* sec, const char* key, int def) {
        // SaveSettings stores the numbers unsigned, so a stored 65535 becomes -1 again through
        // this narrowing.
        return int16_t(ini.GetInt(sec, key, def));
    };
    s.loop = get(section.c_str(), "Loop", -1);
    s.reset = get(section.c_str(), "Reset", -1);
    s.minimize = get(section.c_str(), "Icon", 1);
    s.version = get(section.c_str(), "Version", 0);
    s.delay = get(section.c_str(), "Delay", 0);
    s.shuffle = get(section.c_str(), "Shuffle", 0);
    s.timer = get(section.c_str(), "Timer", 5);
    s.thruPort = get("Editor", "ThruPort", 0);
    s.rtPort = get("Editor", "RTPort", 0);
    s.sendRt = get("Editor", "SendRT", 1);
    s.sendClk = get("Editor", "SendClk", 1);
    s.thru = get("Editor", "Thru", 1);
    // Both still at the default of -1 means that neither choice was ever stored, which is taken as
    // a first run.
    if (s.loop == -1 && s.reset == -1) {
        s.firstRun = true;
        s.loop = 0;
        s.reset = 1;
    }
    s.path = ini.GetString(section, "Path", ".");
    // The old section may go only now, after Path, the last value taken from it.
    if (section == "Quaverbox")
        ini.DeleteSection("Quaverbox");
    for (const char* key : {"IOBase", "IRQ"})
        if (ini.GetInt("Pulsark", key, -1) != -1)
            ini.DeleteKey("Pulsark", key);
    // Without a stored choice the MIDI Mapper, which plays through the built-in synthesiser, so
    // that a first album plays out of the box.
    s.portConfig = ini.GetString("Pulsark", "Config", kDefaultPortConfig).substr(0, 255);
    ini.Flush();
    return s;
}

bool SaveSettings(const PlayerSettings& s, const LibraryInfo& info, const std::string& currentDir) {
    platform::Profile ini(platform::ProfilePath(kSettingsFile));
    auto put = [&](const char* section, const char* key, int16_t value) {
        // Both sides are compared as 16-bit unsigned numbers, so a stored 65535 equals a value of
        // -1 and is not written again.
        if (uint16_t(ini.GetInt(section, key, -1)) != uint16_t(value))
            ini.WriteString(section, key, std::to_string(uint16_t(value)));
    };
    put("Player", "Loop", s.loop);
    put("Player", "Reset", s.reset);
    put("Player", "Icon", s.minimize);
    // The running version is stored, not the one read, so that the new-version welcome does not
    // return at the next start.
    put("Player", "Version", int16_t(kPlayerVersion));
    put("Player", "Delay", s.delay);
    put("Player", "Shuffle", s.shuffle);
    put("Player", "Timer", s.timer);
    put("Editor", "ThruPort", s.thruPort);
    put("Editor", "RTPort", s.rtPort);
    put("Editor", "SendRT", s.sendRt);
    put("Editor", "SendClk", s.sendClk);
    put("Editor", "Thru", s.thru);
    if (ini.GetString("Pulsark", "Config", "") != info.portConfig)
        ini.WriteString("Pulsark", "Config", info.portConfig);
    if (!OnRemovableMedium(currentDir) && ini.GetString("Player", "Path", "") != currentDir)
        ini.WriteString("Player", "Path", currentDir);
    if (ini.Flush())
        return true;
    std::fprintf(stderr, "Quaverbox Player: cannot write %s\n", ini.Path().c_str());
    return false;
}

bool OnRemovableMedium(const std::string& path) {
    // The closing slash is part of the match: /media/disk counts, /mediafiles does not.
    for (const std::string prefix : {"/media/", "/run/media/"})
        if (path.compare(0, prefix.size(), prefix) == 0)
            return true;
    return false;
}

Welcome WelcomeFor(const PlayerSettings& s) {
    if (s.firstRun)
        return Welcome::FirstRun;
    return s.version != int16_t(kPlayerVersion) ? Welcome::NewVersion : Welcome::None;
}

RangedInt GetRangedInt(const std::string& field, int lo, int hi) {
    std::optional<long> v = ReadNumber(field, true);
    if (v && *v >= lo && *v <= hi)
        return {int(*v), false};
    // An unreadable entry counts as 0 before clamping. For 1 to 10, "abc" gives 1 and "12" gives
    // 10, both marked as clamped.
    long x = v ? *v : 0;
    return {int(x < lo ? lo : x > hi ? hi : x), true};
}

std::string RangeMessage(int lo, int hi) {
    return Format("Value must be between %d and %d", lo, hi);
}

std::optional<int> ParseDelay(const std::string& field) {
    // Signs are refused here, so "+5" gives nothing, as does 301, while 300 is accepted.
    std::optional<long> v = ReadNumber(field, false);
    if (!v || *v < 0 || *v > 300)
        return std::nullopt;
    return int(*v);
}

} // namespace player
