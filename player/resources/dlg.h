// Control and command numbers of the player's windows, set on each widget as the property "id"
// so that tests and screenshots find controls by number.
#pragma once

namespace player::dlg {

// Main window (MAINWINDOW).
inline constexpr int kSongsLabel = -1;
inline constexpr int kTotalTime = 128;
inline constexpr int kSongList = 16;
inline constexpr int kAddSong = 32;
inline constexpr int kDeleteSong = 48;
inline constexpr int kPlay = 64;
inline constexpr int kStop = 80;
inline constexpr int kNextSong = 96;
inline constexpr int kPause = 112;

// Menu commands (MAINMENU).
inline constexpr int kNew = 100;
inline constexpr int kOpen = 101;
inline constexpr int kSave = 102;
inline constexpr int kSaveAs = 103;
inline constexpr int kConfigure = 104;
inline constexpr int kExit = 106;
inline constexpr int kLoop = 200;
inline constexpr int kReset = 201;
inline constexpr int kMinimize = 202;
inline constexpr int kDelay = 203;
inline constexpr int kShuffle = 204;
inline constexpr int kAdvanced = 205;
inline constexpr int kQuickStart = 300;
inline constexpr int kHelpIndex = 301;
inline constexpr int kKeyboard = 302;
inline constexpr int kCommands = 303;
inline constexpr int kUsingHelp = 305;
inline constexpr int kAbout = 306;

// Help contexts.
inline constexpr int kHelpKeyboard = 100;
inline constexpr int kHelpCommands = 101;
inline constexpr int kHelpQuickStart = 103;

// Delay dialog (DELAY).
inline constexpr int kDelayField = 42;

// Advanced dialog (ADVANCED).
inline constexpr int kThruPort = 1010;
inline constexpr int kRtPort = 1011;
inline constexpr int kSendClk = 1012;
inline constexpr int kSendRt = 1013;
inline constexpr int kThruMode = 1014;
inline constexpr int kTimer = 1015;

// About and Welcome boxes (ABOUTBOX, WELCOMEBOX).
inline constexpr int kAboutVersion = 40;
inline constexpr int kAboutDriver = 41;
inline constexpr int kWelcome1 = 42;
inline constexpr int kWelcome2 = 43;
inline constexpr int kWelcome3 = 44;

// Add Song dialog (FILEADD).
inline constexpr int kFileName = 1001;
inline constexpr int kFiles = 1002;
inline constexpr int kCurrentDir = 1003;
inline constexpr int kDirectories = 1004;
inline constexpr int kAddAll = 1005;

inline constexpr int kOk = 1;
inline constexpr int kCancel = 2;

} // namespace player::dlg
