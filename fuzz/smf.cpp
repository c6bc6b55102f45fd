// Fuzz target: any bytes as a MIDI file image, loaded as a song, then merged into it, then
// saved as a one-track clipboard image per row and pasted back. Nothing may crash, read
// outside the data, report an internal error or leave a memory block behind.
#include "song/scripted_ui.h"
#include "song/smf_reader.h"
#include "song/track_clipboard.h"
#include "song/track_storage.h"
#include "song/track_table.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static song::ScriptedSongUi ui(true, false);
    static song::MemoryClipboard clipboard;
    song::SetSongUi(&ui);
    song::SetSongClipboard(&clipboard);
    ui.Clear();
    ui.defaultAnswer = (size & 1) == 0; // both answers to the questions get their turn
    size_t blocksBefore = platform::GlobalBytesInUse();

    song::NewSong();
    song::ReadSongImage(data, size, 0);
    if (song::Song().usedTracks > 0 && song::Song().usedTracks < song::kMaxTracks)
        song::ReadSongImage(data, size, song::Song().usedTracks);
    for (int row = 0; row < song::Song().usedTracks && row < 4; ++row) {
        song::Song().currentTrack = static_cast<uint16_t>(row);
        song::CopyTrack();
        song::PasteTracks();
    }
    song::NewSong();

    if (!ui.fatals.empty())
        std::abort();
    if (platform::GlobalBytesInUse() != blocksBefore)
        std::abort();
    return 0;
}
