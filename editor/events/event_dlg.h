// Control ids of the event list and the event dialogs. Each control carries its id as its
// object name.
#pragma once

namespace editor::events::dlg {

inline constexpr int kOk = 1;
inline constexpr int kCancel = 2;

inline constexpr int kEventListBox = 1100;

// The event dialogs: label ids 1062, 1064, 1066, 1068 beside edit ids 1063, 1065, 1067, 1069.
inline constexpr int kTicksPerBeat = 1054; // "Duration", "RestLength"
inline constexpr int kTime = 1061;         // also the amount of "Duration" and "RestLength"
inline constexpr int kLabel1 = 1062;
inline constexpr int kField1 = 1063;
inline constexpr int kLabel2 = 1064;
inline constexpr int kField2 = 1065; // also the text of "EditText" and the bytes of "EditSysEx"
inline constexpr int kLabel3 = 1066; // also "EditSysEx"'s length line
inline constexpr int kField3 = 1067;
inline constexpr int kLabel4 = 1068;
inline constexpr int kField4 = 1069;
inline constexpr int kTypeList = 1075; // "EditText", "EditSysEx"

// "EventType": one button per kind, 3000 + status / 16.
inline constexpr int kTypeBase = 3000;
inline constexpr int kTypeGroup = 3100;

} // namespace editor::events::dlg
