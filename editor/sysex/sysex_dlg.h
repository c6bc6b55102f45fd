// Control ids of the librarian ("SYSEXEC") and its request list dialog ("SYSEXECCUST"). Each
// control carries its id as its object name.
#pragma once

namespace editor::sysex::dlg {

inline constexpr int kOk = 1; // "&Done" in the librarian
inline constexpr int kCancel = 2;

// "SYSEXEC".
inline constexpr int kRequest = 1016;
inline constexpr int kStatus = 1011;
inline constexpr int kReceive = 1013;
inline constexpr int kSend = 1014;
inline constexpr int kLoad = 1017;
inline constexpr int kSave = 1018;
inline constexpr int kFilter = 1103;
inline constexpr int kCopy = 202;
inline constexpr int kPaste = 203;

// "SYSEXECCUST".
inline constexpr int kList = 1016;
inline constexpr int kNew = 1037;
inline constexpr int kDelete = 1102;
inline constexpr int kTitle = 1010;
inline constexpr int kSysExec = 1011;
inline constexpr int kExtension = 1065;
inline constexpr int kDelay = 1061;
inline constexpr int kPort = 1032;

} // namespace editor::sysex::dlg
