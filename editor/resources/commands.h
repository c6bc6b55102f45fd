// The menu bar "NwMenu" and the accelerator tables "NwAccel" and "NwMainAccel", kept as data:
// the main window builds its menus and key routing from these tables.
#pragma once

#include <vector>

namespace editor {

namespace cmd {
enum : int {
    New = 100,
    Open = 101,
    Save = 102,
    SaveAs = 103,
    MergeSong = 104,
    ImportRol = 105,
    Exit = 106,
    ImportSysEx = 108,
    ExportAudio = 109,
    Undo = 200,
    Cut = 201,
    Copy = 202,
    Paste = 203,
    Clear = 204,
    Delete = 205,
    ChangeChannel = 300,
    FilterEvents = 301,
    FilterChannel = 302,
    Information = 303,
    MergeTracks = 304,
    Quantize = 305,
    Split = 306,
    Transpose = 307,
    Transform = 308,
    ClearSection = 309,
    Replicate = 310,
    Thru = 400,
    RecordFilter = 401,
    SysExLibrarian = 406,
    SysExCustomize = 407,
    Reset = 408,
    Configure = 409,
    AutoReset = 410,
    Metronome = 413,
    Advanced = 415,
    Timebase = 500,
    SongKey = 501,
    GeneralMidi = 502,
    EventList = 600,
    PianoRoll = 601,
    AuditionPatches = 602,
    NextWindow = 603,
    PreviousWindow = 604,
    SpaceBar = 605,
    Preferences = 700,
    Synthesiser = 701,
    RolPitchWheel = 702,
    RolSavePatches = 703,
    QuickStart = 800,
    HelpIndex = 801,
    HelpKeyboard = 802,
    HelpCommands = 803,
    HelpProcedures = 804,
    HelpOnHelp = 806,
    About = 807,
    Mute = 1029,
    Solo = 1033,
    BeatScroll = 1201,
    TempoScroll = 1204,
    Record = 1205,
    Play = 1206,
    Rewind = 1208,
    Stop = 1209,
    FastForward = 1210,
    // Private notifications between the editor's windows.
    TrackListNotify = 9000,
    CurrentTrackChanged = 9001,
    TrackChanged = 9002,
    CycleWindows = 9006,
    SongLoaded = 9007,
    PlayPosition = 9009,
    InlineEdit = 9010,
    RefillTrackList = 9011, // a track was added: rebuild the list's rows
    ProgramPlayed = 9012,   // a program change played (PKN_PLAYED's lParam) for Audition Patches
};
}

struct MenuItem {
    int id;
    const char* text; // with its & key and, after a tab, the accelerator shown
    bool separatorAfter;
};

struct MenuPopup {
    const char* title;
    std::vector<MenuItem> items;
};

const std::vector<MenuPopup>& MainMenu();

struct Accelerator {
    const char* keys; // a QKeySequence text ("Ctrl+F12"), or one character when `character`
    int command;
    bool character;
};

const std::vector<Accelerator>& NwAccel();
const std::vector<Accelerator>& NwMainAccel();

} // namespace editor
