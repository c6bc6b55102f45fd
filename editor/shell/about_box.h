// The About box and the welcome box shown on a first run or after an upgrade.
#pragma once

class QDialog;
class QWidget;

namespace editor {

enum class AboutMode { About = 0, FirstRun = 1, NewVersion = 3 };

// Builds the dialog (not shown).
QDialog* CreateAboutBox(QWidget* parent, AboutMode mode);
void ShowAbout(QWidget* parent);
// At the end of start-up: the welcome box when due.
void ShowWelcome(QWidget* parent);

} // namespace editor
