// The windows the main window opens on demand: the event list (1), the piano roll (2) and
// Audition Patches (3). The main window keeps them as plain widgets and hands them the editor's
// private notifications (9001-9009) through ViewCommand.
#pragma once

#include <cstdint>

class QWidget;

namespace editor {

class MainWindow;

class EditorView {
public:
    virtual ~EditorView() = default;
    virtual void ViewCommand(int id, intptr_t param) = 0;
};

// Each creates its window (a top-level window the main window owns, deleted on close), shows it
// and returns it; nullptr when it could not be opened (the user has been told why). The main
// window records the window with SetView and forgets it when it is destroyed.
QWidget* OpenEventList(MainWindow& main);
QWidget* OpenPianoRoll(MainWindow& main);
QWidget* OpenAuditionPatches(MainWindow& main);

} // namespace editor
