// Start-up steps shared by the program and the tests.
#pragma once

namespace editor {

// Hands the library the editor's views of its messages (and of its configuration dialog, when
// the program has one), so that they appear as the editor's own boxes.
void RegisterLibraryViews();

} // namespace editor
