// Control ids of the importers' dialogs. Each control carries its id as its object name.
#pragma once

namespace editor::import::dlg {

// "ROLImport" (caption "ROL Patch Assignments").
inline constexpr int kOk = 1;
inline constexpr int kCancel = 2;
inline constexpr int kInstrumentList = 1016;
inline constexpr int kPatchNumber = 1080;

} // namespace editor::import::dlg
