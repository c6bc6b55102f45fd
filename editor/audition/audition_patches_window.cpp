#include "editor/shell/message_box.h"
#include "editor/shell/views.h"

namespace editor {

QWidget* OpenAuditionPatches(MainWindow&) {
    ReportError("Command not supported yet...");
    return nullptr;
}

} // namespace editor
