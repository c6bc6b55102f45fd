// File > Import (ROL songs) and File > Import SysEx with the editor's file dialog and settings.
#pragma once

class QWidget;

namespace editor::import {

// After the save-changes guard. 0 when a song was imported (or the song was emptied by a
// failed one), 1 when the user cancelled the Open dialog.
int ImportRol(QWidget* parent);
// 0 when a track was imported, 1 otherwise.
int ImportSysEx();

} // namespace editor::import
