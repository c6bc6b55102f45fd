/*
 * Asks for a file and hands its path, with the current settings, to the ROL or the System
 * Exclusive importer. An empty path means the dialog was cancelled, and returns 1 before an
 * importer runs.
 */
#include "editor/import/import_commands.h"

#include "editor/base/message_box.h"
#include "editor/base/settings.h"
#include "editor/import/rol_import_dialog.h"
#include "editor/import/sysex_import.h"

namespace editor::import {

int ImportRol(QWidget* parent) {
    const BoxReply reply = ShowBox({BoxKind::OpenFile, kRolOpenTitle, false, kRolFileFilter});
    if (reply.path.empty())
        return 1;
    // The stored numbers become plain options here, so the importer does not read the editor's
    // settings itself.
    const EditorSettings& s = Settings();
    RunRolImport(parent, reply.path,
                 RolOptions{s.rolPWhl != 0, s.rolSvPat != 0, s.patchBse, SettingsPath()},
                 ExecModal);
    // A failed or cancelled import leaves an empty song, which needs showing as well.
    return 0;
}

int ImportSysEx() {
    const BoxReply reply =
        ShowBox({BoxKind::OpenFile, kSysExImportTitle, false, SysExFileFilter(Settings().sxExt)});
    if (reply.path.empty())
        return 1;
    return ImportSysExFile(reply.path);
}

} // namespace editor::import
