// A window id for a QWidget: posted messages addressed to it reach `proc` on the GUI thread, and
// the id is forgotten when the widget is destroyed.
#pragma once

#include "platform/messages.h"

class QWidget;

namespace platform::qt {

WindowId AttachWindowId(QWidget* widget, WindowProc proc);
// The widget's id, 0 when it has none.
WindowId WindowIdOf(const QWidget* widget);

} // namespace platform::qt
