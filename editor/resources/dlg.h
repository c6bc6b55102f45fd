// Control ids of the editor's windows and dialogs. Each control carries its id as its object
// name, so that tests and GetRangedInt find it.
#pragma once

namespace editor::dlg {

// Main window children.
inline constexpr int kTrackList = 9000;
inline constexpr int kInlineEdit = 9010;

// Transport panel ("ToolBar").
inline constexpr int kRecord = 1205;
inline constexpr int kPlay = 1206;
inline constexpr int kRewind = 1208;
inline constexpr int kFastForward = 1210;
inline constexpr int kTrackListButton = 600;
inline constexpr int kPianoButton = 601;
inline constexpr int kHelpButton = 801;
inline constexpr int kBeatLabel = 1200;
inline constexpr int kBeatScroll = 1201;
inline constexpr int kTimeText = 1202;
inline constexpr int kTempoLabel = 1203;
inline constexpr int kTempoScroll = 1204;
inline constexpr int kStopRequest = 1209;
inline constexpr int kMute = 1029;
inline constexpr int kSolo = 1033;

// "AboutBox" and "WelcomeBox".
inline constexpr int kOk = 1;
inline constexpr int kCancel = 2;
inline constexpr int kLine1 = 1064;
inline constexpr int kLine2 = 1066;
inline constexpr int kLine3 = 1068;

// "Preferences".
inline constexpr int kPatchBase0 = 1080;
inline constexpr int kPatchBase1 = 1081;
inline constexpr int kMiddleC = 1082;
inline constexpr int kNoteWidth = 1083;
inline constexpr int kNoteHeight = 1084;
inline constexpr int kVelocityScale = 1085;

} // namespace editor::dlg
