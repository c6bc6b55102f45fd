/*
 * Opens the two System Exclusive dialogs on a copy of the editor's settings, with file and modal
 * dialogs routed through the editor, and writes the copy back when the request list dialog reports
 * a change.
 */
#include "editor/sysex/sysex_commands.h"

#include "editor/base/library_session.h"
#include "editor/base/message_box.h"
#include "editor/base/settings.h"
#include "editor/sysex/librarian_dialog.h"
#include "editor/sysex/request_list_dialog.h"

namespace editor::sysex {
namespace {

// File dialogs and modal dialogs through the editor's boxes; the clipboard stays Qt's.
WindowHost EditorHost() {
    WindowHost host;
    host.chooseFile = [](const FileRequest& r) {
        return ShowBox({r.save ? BoxKind::SaveFile : BoxKind::OpenFile, r.title, false, r.filter})
            .path;
    };
    host.runModal = ExecModal;
    return host;
}

// The values are given by position, so their order must match the fields of SysExSettings.
SysExSettings CurrentSettings() {
    const EditorSettings& s = Settings();
    return SysExSettings{s.sysXPort, s.sxDelay, s.sxExt};
}

} // namespace

void OpenLibrarian(QWidget* parent) {
    RunLibrarian(parent, SettingsPath(), CurrentSettings(), EditorHost());
}

// The dialog edits `sx`; on false the editor's settings and their changed flag stay as they were.
bool CustomizeRequests(QWidget* parent) {
    SysExSettings sx = CurrentSettings();
    if (!RunRequestListDialog(parent, SettingsPath(), sx, CurrentLibraryInfo().portCount,
                              EditorHost()))
        return false;
    EditorSettings& s = Settings();
    s.sysXPort = sx.sysXPort;
    s.sxDelay = sx.sxDelay;
    s.sxExt = sx.sxExt;
    s.settingsChanged = true;
    return true;
}

} // namespace editor::sysex
