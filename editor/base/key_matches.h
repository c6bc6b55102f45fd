// Whether a key press is one of the editor's accelerators; every window of the editor checks
// its keys this way.
#pragma once

class QKeyEvent;

namespace editor {

struct Accelerator;

bool KeyMatches(const Accelerator& a, QKeyEvent* event);

} // namespace editor
