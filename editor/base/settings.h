// The settings file "quavrbox.ini" in the Windows directory: every key of section "Editor",
// the port configuration in section "Pulsark", the migration from "notewerk.ini", and the
// library check made while reading it.
#pragma once

#include <cstdint>
#include <string>

namespace editor {

struct EditorSettings {
    uint16_t relStart = 0;
    uint16_t velocity = 0;
    uint16_t thru = 1;
    uint8_t recFltr = 0;
    uint16_t sysExcl = 0;
    uint16_t realTime = 0;
    uint16_t syncMode = 0;
    uint16_t metro = 0;
    uint16_t countIn = 0;
    uint16_t recOnly = 0;
    uint16_t metPort = 0;
    uint16_t thruPort = 0;
    uint16_t rtPort = 0;
    uint16_t sysXPort = 0;
    uint16_t patchBse = 1;
    int16_t middleC = 0;
    uint16_t noteX = 16;
    uint16_t noteY = 5;
    uint16_t veloc = 4;
    uint16_t dashes = 1;
    uint16_t clef = 7;
    uint16_t soundIt = 1;
    uint16_t rolPWhl = 1;
    uint16_t rolSvPat = 1;
    uint16_t triplet = 0;
    uint16_t dotted = 0;
    uint16_t aReset = 0;
    uint16_t sxDelay = 100;
    uint16_t version = 0; // as read: the version that last wrote the file
    uint16_t timer = 1;
    uint16_t sendRT = 1;
    uint16_t sendClk = 1;
    uint8_t metCh1 = 9;
    uint8_t metCh2 = 9;
    uint8_t metNt1 = 36;
    uint8_t metNt2 = 56;
    uint8_t metVc1 = 64;
    uint8_t metVc2 = 64;
    std::string sxExt = "SYX";
    std::string path = ".";
    std::string config; // section "Pulsark", as read

    bool settingsChanged = false;
    bool firstRun = false;
};

inline constexpr uint16_t kProgramVersion = 548;

EditorSettings& Settings();
// The settings file's full path.
std::string SettingsPath();

// 0 success, 1 the program must end (an incompatible library; the user has been told).
int LoadSettings(bool commandLineFile);
// Writes "Path" when it changed, and every key when the settings changed, on a first run or
// for a new version. `currentDirectory` is the working directory at exit.
void SaveSettings(const std::string& currentDirectory);
// True when `path` lies on a removable drive.
bool IsRemovablePath(const std::string& path);

} // namespace editor
