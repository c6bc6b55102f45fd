// The editor's side of the editing commands: the Track and Song menus' dialogs and the Midi
// menu's Record Filter, Metronome and Advanced, run with the editor's settings and library.
#pragma once

class QWidget;

namespace editor::editing {

// What a command changed, for the main window to redraw.
enum class Changed { Nothing, Track, Song, Settings };

// Makes the editing dialogs run through the editor's modal runner (and so the tests' scripts).
void InstallDialogRunner();
// A command of the Track menu (300-310), the Song menu's Time Base and Song Key (500, 501) or
// the Midi menu's Record Filter, Metronome and Advanced (401, 413, 415).
Changed RunCommand(int id, QWidget* parent);

} // namespace editor::editing
