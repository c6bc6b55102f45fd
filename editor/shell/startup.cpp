/*
 * Routes the song layer's and the library's messages to the editor's boxes, and can have those
 * boxes answered by a script instead.
 */
#include "editor/shell/startup.h"

#include "editor/base/message_box.h"
#include "pulsark/pulsark.h"
#include "song/song_ui.h"

#include <cstdio>
#include <string>

namespace editor {
namespace {

void LibraryMessage(const char* text, const char*) {
    ReportError(text ? text : "");
}

} // namespace

void RegisterLibraryViews() {
    X12(0, PKD_SETMESSAGEVIEW, 0, reinterpret_cast<intptr_t>(&LibraryMessage));
}

EditorServices::EditorServices() {
    // The song layer is handed pointers to members, so this object has to outlive its use of them.
    song::SetSongUi(&songUi_);
    song::SetSongClipboard(&clipboard_);
    RegisterLibraryViews();
}

void AnswerBoxesUnattended(const char* program) {
    // The closure holds its own copy of the name, so it does not depend on the caller's string.
    SetBoxScript([name = std::string(program)](const BoxRequest& r) {
        std::fprintf(stderr, "%s: %s\n", name.c_str(), r.text.c_str());
        BoxReply reply;
        reply.button = r.kind == BoxKind::Info ? kBoxOk : kBoxCancel;
        return reply;
    });
}

} // namespace editor
