/*
 * Keeps the recent songs in memory, without duplicates, and moves them to and from the settings
 * file. A change to the list raises settingsChanged, because SaveSettings may otherwise leave the
 * list unwritten.
 */
#include "editor/base/recent_songs.h"

#include "editor/base/settings.h"
#include "platform/profile.h"

#include <algorithm>

namespace editor {
namespace {

constexpr const char* kEditor = "Editor";

std::vector<std::string>& List() {
    static std::vector<std::string> list;
    return list;
}

} // namespace

std::string RecentKey(int n) {
    return "Recent" + std::to_string(n);
}

const std::vector<std::string>& RecentSongs() {
    return List();
}

void NoteRecentSong(const std::string& path) {
    if (path.empty())
        return;
    std::vector<std::string>& list = List();
    if (!list.empty() && list.front() == path)
        return;
    // Taking out an older entry first makes a reopened song move up: A B C D with C gives C A B D,
    // while a new E gives E A B C.
    list.erase(std::remove(list.begin(), list.end(), path), list.end());
    list.insert(list.begin(), path);
    if (list.size() > size_t(kRecentSongs))
        list.resize(kRecentSongs);
    Settings().settingsChanged = true;
}

void ForgetRecentSong(const std::string& path) {
    std::vector<std::string>& list = List();
    list.erase(std::remove(list.begin(), list.end(), path), list.end());
    Settings().settingsChanged = true;
}

void LoadRecentSongs(const platform::Profile& file) {
    std::vector<std::string>& list = List();
    list.clear();
    for (int n = 1; n <= kRecentSongs; ++n) {
        const std::string path = file.GetString(kEditor, RecentKey(n), "");
        // Skipped entries leave no gap: with Recent2 missing, Recent3 loads as the second song.
        if (!path.empty() && std::find(list.begin(), list.end(), path) == list.end())
            list.push_back(path);
    }
}

void SaveRecentSongs(platform::Profile& file) {
    const std::vector<std::string>& list = List();
    // Keys past the list's end are deleted, or a forgotten song would return at the next load.
    for (int n = 1; n <= kRecentSongs; ++n)
        if (size_t(n) <= list.size())
            file.WriteString(kEditor, RecentKey(n), list[size_t(n - 1)]);
        else
            file.DeleteKey(kEditor, RecentKey(n));
}

} // namespace editor
