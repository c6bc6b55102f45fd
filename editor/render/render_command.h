// `quavrbox --render SONG OUT [--rate=48000] [--float]`: renders the song to an audio file and
// exits, with no display and no sound card. The editor's Export Audio runs the same command with
// `--muted=LIST` (the muted tracks' rows) and `--progress` (one percentage a line on standard
// error, terminal or not).
#pragma once

#include <string>

namespace editor::render {

bool IsRenderCommand(int argc, char** argv);
// The program's exit code: 0 written, 1 not (one line on standard error says why).
int RunRenderCommand(int argc, char** argv);
// The library's ownership file of the render run by process `pid` (its own, removed at its end).
std::string RenderLockPath(long pid);

} // namespace editor::render
