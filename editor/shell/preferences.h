// The Preferences dialog: patch numbering, the octave of middle C and the piano roll's sizes.
#pragma once

class QWidget;

namespace editor {

// True when OK changed something.
bool Preferences(QWidget* parent);

} // namespace editor
