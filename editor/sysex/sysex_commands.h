// Midi > System Exclusive (the librarian) and Sys Ex Customize (its request list), with the
// editor's boxes, dialogs and settings.
#pragma once

class QWidget;

namespace editor::sysex {

void OpenLibrarian(QWidget* parent);
// True when the settings changed.
bool CustomizeRequests(QWidget* parent);

} // namespace editor::sysex
