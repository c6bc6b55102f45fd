#include "editor/import/import_commands.h"

#include "editor/shell/message_box.h"

namespace editor::import {

int ImportRol() {
    ReportError("Command not supported yet...");
    return 1;
}

int ImportSysEx() {
    ReportError("Command not supported yet...");
    return 1;
}

} // namespace editor::import
