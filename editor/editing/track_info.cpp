/*
 * Turns a track's row into the sentences of the information display, and writes the two adjustable
 * numbers back into the current row. DescribeTrack works only from its arguments, while
 * ApplyTrackInformation acts on the shared song and needs the current track expanded first.
 */
#include "editor/editing/track_info.h"

#include "editor/editing/text_convert.h"
#include "song/song_ui.h"
#include "song/track_storage.h"

namespace editor::editing {

TrackInfoLines DescribeTrack(const song::TrackEntry& row, int timebase, int patchBase,
                             const song::NoteNameTable& names, int middleC) {
    using song::Format;
    TrackInfoLines out;
    // 254 and 255 are markers, not channels. Real channels are stored from 0 and shown from 1, so
    // a stored 9 reads as channel 10.
    if (row.channel == 254)
        out.channel = "MIDI Events on Multiple Channels";
    else if (row.channel == 255)
        out.channel = "No MIDI Events";
    else
        out.channel = Format("Events on MIDI Channel: %d", row.channel + 1);
    if (timebase <= 0)
        timebase = 1;
    out.length = Format("Total Track Length is %ld:%03ld", long(row.endTime / timebase),
                        long(row.endTime % timebase));
    out.size =
        Format("%lu events and %u bytes in track", static_cast<unsigned long>(row.eventCount),
               static_cast<unsigned>(row.packedLength));
    if (row.maxPolyphony == 0)
        out.polyphony = "No notes in track";
    else if (row.maxPolyphony == 1)
        out.polyphony = "Monophonic track";
    else
        out.polyphony = Format("Polyphonic Track, %d Simultaneous Notes", row.maxPolyphony);
    // Without notes there is no range to name, so lowNote and highNote are used only when the
    // polyphony is above 0.
    if (row.maxPolyphony == 0)
        out.range = "No notes in track";
    else
        out.range = Format("Notes range from %s(%d) to %s(%d)",
                           FormatNoteName(row.lowNote, names, middleC).c_str(), row.lowNote,
                           FormatNoteName(row.highNote, names, middleC).c_str(), row.highNote);
    // The patch uses the same two markers, tested before patchBase is added: with a base of 1, a
    // stored 0 is shown as 1.
    if (row.patch == 254)
        out.patch = "Multiple Patches Selected";
    else if (row.patch == 255)
        out.patch = "No Patches Selected";
    else
        out.patch = Format("Patch: %d", row.patch + patchBase);
    return out;
}

std::string TrackInfoCaption(song::TrackIndex row) {
    return song::Format("Track %d Information", row);
}

int ApplyTrackInformation(int8_t velocityAdjust, int8_t transpose) {
    song::TrackTable& s = song::Song();
    // The switch comes before the row is written, so a failure leaves both numbers as they were.
    if (song::SwitchTrack(s.currentTrack)) {
        song::Ui().Report("Out of memory");
        return 1;
    }
    song::TrackEntry& row = s[s.currentTrack];
    row.velocityAdjust = velocityAdjust;
    row.transpose = transpose;
    // Packing the empty row after the last track would make it a track of nothing.
    if (s.currentTrack < s.usedTracks)
        song::Expanded().expandedModified = true;
    return 0;
}

} // namespace editor::editing
