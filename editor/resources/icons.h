// The program's pictures, drawn in code: the program icon and the transport buttons' icons
// (by button id; id + 20000 is the greyed form for a disabled button).
#pragma once

#include <QIcon>
#include <QPixmap>

namespace editor {

QIcon ProgramIcon();
// A null pixmap when there is no icon of that id (the button then shows its text).
QPixmap PanelIcon(int id, int size);

} // namespace editor
