// Gives a dialog's control its id the way the editor's windows do (object name and property),
// so that tests and the editor's helpers find it by number.
#pragma once

#include <QString>
#include <QVariant>
#include <QWidget>

namespace editor::import {

inline void SetControlId(QWidget* control, int id) {
    control->setObjectName(QString::number(id));
    control->setProperty("controlId", id);
}

} // namespace editor::import
