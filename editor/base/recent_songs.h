// The last four songs opened, newest first: kept in section "Editor" of the settings file as
// "Recent1" ... "Recent4" and read and written with the other settings. The File menu shows them.
#pragma once

#include <string>
#include <vector>

namespace platform {
class Profile;
}

namespace editor {

inline constexpr int kRecentSongs = 4;

const std::vector<std::string>& RecentSongs();
// A song was opened or saved as `path`: it goes to the top; settingsChanged when the list changed.
void NoteRecentSong(const std::string& path);
// A song that is gone leaves the list; settingsChanged.
void ForgetRecentSong(const std::string& path);
void LoadRecentSongs(const platform::Profile& file);
void SaveRecentSongs(platform::Profile& file);
// The key that holds the `n`th song (1-based).
std::string RecentKey(int n);

} // namespace editor
