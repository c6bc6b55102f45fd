// What the editor's views share: the event list (1), the piano roll (2) and Audition Patches (3)
// are plain widgets the main window opens on demand and hands the editor's private
// notifications (9001-9010) through ViewCommand. They reach the editor around them only through
// EditorHost, so that no view depends on the main window itself.
#pragma once

#include "platform/messages.h"

#include <cstdint>

class QKeyEvent;
class QWidget;

namespace song {
class SongDocument;
}

namespace editor {

struct EditorSettings;
struct TransportState;

class EditorView {
public:
    virtual ~EditorView() = default;
    virtual void ViewCommand(int id, intptr_t param) = 0;
};

// The editor as a view sees it (the main window implements it).
class EditorHost {
public:
    virtual ~EditorHost() = default;
    // The window the views are owned by.
    virtual QWidget* HostWidget() = 0;
    // What the views work on: the song, the editor's settings and the transport's values.
    virtual song::SongDocument& Document() = 0;
    virtual EditorSettings& Config() = 0;
    virtual TransportState& RunState() = 0;
    // WM_COMMAND to the main window: a menu item, a key or a private notification.
    virtual void Command(int id, intptr_t param = 0) = 0;
    // A command for the transport panel (Play, Stop).
    virtual void PanelCommand(int id) = 0;
    // The window the library's play notifications go to.
    virtual platform::WindowId PanelWindowId() const = 0;
    // The keys that work in every window of the editor: true when `event` was one (it has run).
    virtual bool GlobalKey(QKeyEvent* event) = 0;
    // A private notification to one view (when it is open).
    virtual void SendToView(int number, int id, intptr_t param) = 0;
    // The track list's row for `track` shows it anew.
    virtual void RedrawTrackRow(int track) = 0;
};

// Each creates its window (a top-level window the host owns, deleted on close), shows it and
// returns it; nullptr when it could not be opened (the user has been told why). The main
// window records the window with SetView and forgets it when it is destroyed.
QWidget* OpenEventList(EditorHost& host);
QWidget* OpenPianoRoll(EditorHost& host);
QWidget* OpenAuditionPatches(EditorHost& host);

} // namespace editor
