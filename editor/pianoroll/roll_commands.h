// The piano roll's menu "NwGEditMenu" and accelerator table "NwGEditAccel", kept as data like
// the main window's.
#pragma once

#include "editor/resources/commands.h"

#include <vector>

namespace editor::pianoroll {

namespace rollcmd {
enum : int {
    Insert = 1101,
    Delete = 1102,
    Edit = 1103,
    Duration = 1105,
    Rest = 1106,
    Chord = 1107,
    SoundEvent = 1108,
    Dotted = 1112,
    Triplet = 1113,
    WholeNote = 1151, // 1151 ... 1214: 1150 + the note value
    SixtyFourthNote = 1214,
    Relative = 2000,
    Velocity = 2001,
    Dashes = 2002,
    Treble = 2003,
    Bass = 2004,
    Alto = 2005,
    OctaveUp = 2010,
    OctaveDown = 2011,
    SemitoneUp = 2012,
    SemitoneDown = 2013,
    NextNote = 2014,
    PreviousNote = 2015,
};
}

// The note value (1 whole ... 64) of a command 1151 ... 1214, or 0.
int NoteValueOf(int command);

const std::vector<MenuPopup>& NwGEditMenu();
const std::vector<Accelerator>& NwGEditAccel();

} // namespace editor::pianoroll
