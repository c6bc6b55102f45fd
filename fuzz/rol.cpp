// ROL images of any kind: read without running off the end, and imported into the song when
// they read; the song's limits hold afterwards.
#include <cstdint>
#include <cstdlib>

#include "editor/import/rol_import.h"
#include "song/scripted_ui.h"
#include "song/track_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static song::ScriptedSongUi ui(true, false);
    song::SetSongUi(&ui);
    ui.Clear();
    song::NewSong();
    editor::import::RolOptions options; // no settings file
    editor::import::RolAssignments list;
    if (editor::import::ImportRolImage(data, size, "fuzz.rol", options, list) == 0) {
        const song::TrackTable& s = song::Song();
        if (s.usedTracks != 12 || s.timebase <= 0)
            std::abort();
        for (const auto& line : list)
            if (line.program < 0 || line.program > 127)
                std::abort();
        editor::import::ApplyRolPatches(list, options);
    }
    if (!ui.fatals.empty())
        std::abort();
    song::NewSong();
    return 0;
}
