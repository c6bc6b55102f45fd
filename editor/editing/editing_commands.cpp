#include "editor/editing/editing_commands.h"

#include "editor/shell/message_box.h"

namespace editor::editing {

bool HasTrackInformation() {
    return false;
}

int RunCommand(int) {
    ReportError("Command not supported yet...");
    return 1;
}

int ToggleEventList() {
    return RunCommand(0);
}
int TogglePianoRoll() {
    return RunCommand(0);
}

} // namespace editor::editing
