#include "editor/shell/startup.h"

#include "editor/base/message_box.h"
#include "pulsark/pulsark.h"

namespace editor {
namespace {

void LibraryMessage(const char* text, const char*) {
    ReportError(text ? text : "");
}

} // namespace

void RegisterLibraryViews() {
    X12(0, PKD_SETMESSAGEVIEW, 0, reinterpret_cast<intptr_t>(&LibraryMessage));
}

} // namespace editor
