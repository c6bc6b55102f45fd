// File > Import (ROL songs) and File > Import SysEx. Until they are built, each says so.
#pragma once

namespace editor::import {

// 0 when a song or track was imported, 1 otherwise.
int ImportRol();
int ImportSysEx();

} // namespace editor::import
