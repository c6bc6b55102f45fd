#include "editor/sysex/sysex_commands.h"

#include "editor/shell/message_box.h"

namespace editor::sysex {

void OpenLibrarian() {
    ReportError("Command not supported yet...");
}
void CustomizeRequests() {
    ReportError("Command not supported yet...");
}

} // namespace editor::sysex
