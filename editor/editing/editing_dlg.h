// Control ids of the track operation, track information, song and MIDI option, merge, split
// and replicate dialogs. Each control carries its id as its object name.
#pragma once

namespace editor::editing::dlg {

// AddButtons gives these two ids to the buttons of each dialog it serves, so no other control
// there may use 1 or 2.
inline constexpr int kOk = 1;
inline constexpr int kCancel = 2;

// Fields several templates share.
inline constexpr int kFrom = 1035; // "ChangeChannel", "FilterChannel", "DeleteSection", "Replicate"
inline constexpr int kThrough = 1036;
inline constexpr int kSongKeyList = 1094; // "Transpose", "SongKey"

// "ChangeChannel".
inline constexpr int kNewChannel = 1037;

// "FilterEvents" and "RecordFilter": the event type boxes, 3000 + status / 16.
inline constexpr int kTypeTempo = 3000;
// The status is the high half of the status byte: 0x10 / 16 = 1 gives 3001.
inline constexpr int kTypeTimeSignature = 3001;
inline constexpr int kTypeText = 3002;
// Channel messages follow the same rule: 0x90 / 16 = 9 gives 3009. The numbers 3003 to 3008 have
// no box here.
inline constexpr int kTypeNote = 3009;
inline constexpr int kTypeKeyPressure = 3010;
inline constexpr int kTypeControl = 3011;
inline constexpr int kTypeProgram = 3012;
inline constexpr int kTypeChannelPressure = 3013;
inline constexpr int kTypePitchWheel = 3014;
// The highest id the rule can give, from 0xF0 / 16 = 15.
inline constexpr int kTypeSysEx = 3015;

// "Transpose".
inline constexpr int kBySemitones = 1090;
inline constexpr int kInKey = 1091;
inline constexpr int kSemitones = 1093;
inline constexpr int kTones = 1098;

// "Quantise".
inline constexpr int kLengthsUnaffected = 1050;
inline constexpr int kLengthsAligned = 1051;
inline constexpr int kLengthsEqual = 1052;
inline constexpr int kInterval = 1053;
inline constexpr int kTicksPerBeat = 1054; // also "TimeBase"'s list

// "Transform".
inline constexpr int kEventType = 1075;
inline constexpr int kController = 1076;
inline constexpr int kAdd = 1077;
inline constexpr int kMultiply = 1078;
inline constexpr int kDivide = 1079;

// "TrackInfo".
inline constexpr int kInfoChannel = 1022;
inline constexpr int kInfoLength = 1023;
inline constexpr int kInfoSize = 1024;
inline constexpr int kInfoPolyphony = 1025;
inline constexpr int kInfoRange = 1026;
inline constexpr int kInfoPatch = 1027;
inline constexpr int kVelocityAdjust = 1030;
inline constexpr int kTranspose = 1031;

// "SongKey".
inline constexpr int kMajor = 1096;
inline constexpr int kMinor = 1097;

// "TimeBase".
inline constexpr int kCurrentTimeBase = 1060;

// "Metronome".
inline constexpr int kOtherNote = 1064;
inline constexpr int kFirstNote = 1065;
inline constexpr int kOtherChannel = 1066;
inline constexpr int kFirstChannel = 1067;
inline constexpr int kOtherVelocity = 1068;
// In these three pairs the first click's id is one above the other's: 1064 and 1065, 1066 and
// 1067, 1068 and 1069. Three of them are used again under "Advanced".
inline constexpr int kFirstVelocity = 1069;
inline constexpr int kMetronomeOff = 1227;
inline constexpr int kMetronomeOn = 1228;
inline constexpr int kMetronomeAccented = 1229;
inline constexpr int kMetronomePort = 1032;
inline constexpr int kRecordOnly = 1231;

// "Advanced".
inline constexpr int kThruPort = 1065;
// 1065, 1067 and 1069 also name "Metronome" fields. That works because FindControl looks only
// below the parent it is given; two controls with one id inside the same dialog would be
// ambiguous.
inline constexpr int kRealTimePort = 1067;
inline constexpr int kTimerResolution = 1069;
// The ids from 403 to 412 lie among the Midi menu's command numbers, such as 401 and 413, but here
// they name controls and do not pass through RunCommand.
inline constexpr int kWaitForStart = 403;
inline constexpr int kClockInternal = 404;
inline constexpr int kClockMidi = 405;
inline constexpr int kResetDefaults = 408;
inline constexpr int kSendStartStop = 411;
inline constexpr int kSendClocks = 412;

// "MergeTrack".
inline constexpr int kMergeFrom = 1070;
inline constexpr int kMergeInto = 1071;

// "SplitTrack".
inline constexpr int kSplitChannel = 1040;
inline constexpr int kSplitEventType = 1041;
inline constexpr int kSplitNote = 1042;
inline constexpr int kSplitAtNote = 1043;
inline constexpr int kSplitKey = 1044;

// "Replicate".
inline constexpr int kStartTime = 1061;
// The same number as "Transform"'s kMultiply, so the two fields must stay in separate dialogs.
inline constexpr int kCopies = 1078;

} // namespace editor::editing::dlg
