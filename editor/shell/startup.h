// Start-up steps shared by the program, the screenshot programs, the benchmarks and the tests.
#pragma once

#include "editor/base/song_bridge.h"
#include "platform/qt/message_pump.h"

namespace editor {

// Hands the library the editor's views of its messages (and of its configuration dialog, when
// the program has one), so that they appear as the editor's own boxes.
void RegisterLibraryViews();

// What every run of the editor's windows has in place for as long as it lives: the posted-message
// pump, the song layer's messages and questions as the editor's boxes, the desktop clipboard and
// the library's views. Made once, after the QApplication.
class EditorServices {
public:
    EditorServices();
    EditorServices(const EditorServices&) = delete;
    EditorServices& operator=(const EditorServices&) = delete;

private:
    platform::qt::MessagePump pump_;
    EditorSongUi songUi_;
    DesktopClipboard clipboard_;
};

// For runs nobody watches (screenshots): each box is written to standard error after
// `program`'s name and gets the safe answer, OK to a notice and Cancel to anything else.
void AnswerBoxesUnattended(const char* program);

} // namespace editor
