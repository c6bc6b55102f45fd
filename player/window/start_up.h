// The player's start-up once its window exists: the settings and the folder they keep, the check
// of the MIDI library, the MIDI options, then the album named on the command line.
#pragma once

#include <string>

#include "player/library_info.h"
#include "player/midi_library.h"
#include "player/prompts.h"
#include "player/settings.h"
#include "player/window/main_window.h"

namespace player {

// False when the library is one the player cannot work with: the user has been told and the
// player ends. `album` is the command line's album name ("" for none), taken relative to the
// folder the player was started from. With `keepFolder` the stored folder is not entered.
bool StartUp(MainWindow& window, MidiLibrary& library, PlayerSettings& settings, LibraryInfo& info,
             Prompts& prompts, const std::string& album, bool keepFolder);

} // namespace player
