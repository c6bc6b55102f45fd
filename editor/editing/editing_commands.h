// The editing windows and track operations. Until they are built, each command says so.
#pragma once

namespace editor::editing {

// Whether Track > Information exists yet (a finished recording offers it to name the track).
bool HasTrackInformation();
// A command of the Track menu, the Song menu's dialogs, or the Midi menu's Record Filter,
// Metronome and Advanced dialogs. 0 when it changed something, 1 otherwise.
int RunCommand(int id);
// Window > Event List and Piano Roll. 0 when the window was opened or closed.
int ToggleEventList();
int TogglePianoRoll();

} // namespace editor::editing
