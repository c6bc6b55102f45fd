// Ways to a song beside the File menu's dialogs: a MIDI file dropped on the main window, the
// last four songs opened at the bottom of the File menu (kept in section "Editor" of the
// settings file as "Recent1" ... "Recent4", written at exit with the other settings), and the
// keys Ctrl+N, Ctrl+Shift+S and Ctrl+Q that other programs have taught musicians.
#pragma once

#include "editor/base/recent_songs.h"

#include <string>
#include <vector>

class QString;

namespace editor {

class MainWindow;
struct Accelerator;

// Keys beside "NwAccel"'s; like those they work in every window of the editor.
const std::vector<Accelerator>& FileKeys();

// Whether a file's name says it is a song (".mid", ".midi", ".mff", any case).
bool IsSongFileName(const QString& path);
// Opens the song at `path` as File > Open does once its dialog is answered: not while playing,
// and only when the save-changes guard lets it. 0 opened, 1 not.
int OpenSongFile(MainWindow& main, const std::string& path);
// A recent song chosen from the File menu; one that is gone is taken off the list, with a word.
void OpenRecentSong(MainWindow& main, const std::string& path);

// The recent songs at the bottom of the File menu, and songs dropped on the window.
void InstallFileConveniences(MainWindow& main);

} // namespace editor
