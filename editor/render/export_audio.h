// File > "Export Audio...": the song as it stands in the editor, muted tracks and all, rendered
// to an audio file by `quavrbox --render` in a process of its own (the render drives the MIDI
// library on a clock of its own, which the editor's own playing must not share), with a progress
// dialog that can be cancelled. A cancelled or failed export leaves no file behind.
#pragma once

#include <string>

class QWidget;

namespace editor::render {

// 0 written, 1 not (cancelled, or the user has been told why).
int ExportAudio(QWidget* parent);
// The same with the file already chosen.
int ExportAudioTo(QWidget* parent, const std::string& path);
// Tests: the program that renders (the editor itself by default).
void SetRenderProgram(const std::string& path);

} // namespace editor::render
