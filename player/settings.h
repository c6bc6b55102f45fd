// The player's settings in the suite's settings file: read once at start-up, written once at exit,
// each key only when its value changed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "player/library_info.h"

namespace player {

inline constexpr const char* kSettingsFile = "quavrbox.ini";
inline constexpr const char* kDefaultPortConfig = "D0,65535";

struct PlayerSettings {
    int16_t loop = 0;
    int16_t reset = 1;
    int16_t minimize = 1; // stored as "Icon"
    int16_t version = 0;
    int16_t delay = 0; // seconds between songs
    int16_t shuffle = 0;
    int16_t timer = 5; // milliseconds
    int16_t thruPort = 0;
    int16_t rtPort = 0;
    int16_t sendRt = 1;
    int16_t sendClk = 1;
    int16_t thru = 1;
    bool firstRun = false;
    std::string path = "."; // the player's current folder
    std::string portConfig = kDefaultPortConfig;
};

// Reads the settings (moving an old "notewerk.ini" into place first and tidying keys of older
// versions). The caller changes to `path`.
PlayerSettings ReadSettings();

// Writes what changed. `currentDir` is stored as "Path" unless it lies on a removable medium.
// False when the file could not be written (the old one is left as it was; standard error says
// so, since this runs at exit with no window left to tell).
bool SaveSettings(const PlayerSettings& settings, const LibraryInfo& info,
                  const std::string& currentDir);

// True for folders on removable media (mounted under /media or /run/media).
bool OnRemovableMedium(const std::string& path);

// Which Welcome box to show at start-up: none, the first-run one or the new-version one.
enum class Welcome { None, FirstRun, NewVersion };
Welcome WelcomeFor(const PlayerSettings& settings);

// A dialog field checked against lo..hi: the value taken, and whether it had to be clamped
// (then the field shows the clamped value and the user is told).
struct RangedInt {
    int value;
    bool clamped;
};
RangedInt GetRangedInt(const std::string& field, int lo, int hi);
std::string RangeMessage(int lo, int hi);

// The Delay dialog's field: a number from 0 to 300, or nothing (the entry is then ignored).
std::optional<int> ParseDelay(const std::string& field);

} // namespace player
