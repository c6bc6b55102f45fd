/*
 * Builds a table that pairs a name with a function creating one dialog on the heap with fixed
 * sample values. No dialog exists while the table is being built: it is constructed when its maker
 * is called, and calling a maker twice gives two separate dialogs. They get no parent, so the
 * returned unique_ptr is their sole owner.
 */
#include "editor/editing/dialog_samples.h"

#include "editor/editing/merge_split_dialogs.h"
#include "editor/editing/song_dialogs_ui.h"
#include "editor/editing/track_info_dialog.h"
#include "editor/editing/track_ops_dialogs.h"
#include "song/track_table.h"

namespace editor::editing {

std::vector<std::pair<const char*, DialogMaker>> SampleDialogs(SongDialogHost& host) {
    // Read once here and copied into the makers that use it. After a change of the time base the
    // list has to be built again, or its dialogs would still be given the old value.
    const int timebase = song::Song().timebase;
    return {
        {"ChangeChannel", [] { return std::make_unique<ChangeChannelDialog>(nullptr, 3, 5, 10); }},
        {"FilterEvents", [] { return std::make_unique<FilterEventsDialog>(nullptr, 0x0202); }},
        {"FilterChannel", [] { return std::make_unique<FilterChannelDialog>(nullptr, 1, 16); }},
        {"Transpose", [] { return std::make_unique<TransposeDialog>(nullptr, true, 0, 2, 8); }},
        {"Quantise",
         [timebase] { return std::make_unique<QuantizeDialog>(nullptr, 1, 60, timebase); }},
        {"Transform", [] { return std::make_unique<TransformDialog>(nullptr, 2, 7, 10, 3, 2); }},
        {"DeleteSection",
         [timebase] { return std::make_unique<ClearSectionDialog>(nullptr, 120, 480, timebase); }},
        {"TrackInfo",
         [timebase] {
             // Unlike the time base, the current track is looked up when the maker runs, so this
             // dialog follows a track switch made after the list was built.
             const song::TrackTable& s = song::Song();
             return std::make_unique<TrackInfoDialog>(
                 nullptr, s.currentTrack, s.rows[s.currentTrack], timebase, DisplayOptions{});
         }},
        {"SongKey", [] { return std::make_unique<SongKeyDialog>(nullptr, 8, 1); }},
        {"TimeBase", [timebase] { return std::make_unique<TimeBaseDialog>(nullptr, timebase); }},
        {"RecordFilter",
         [] {
             return std::make_unique<RecordFilterDialog>(nullptr, RecordFilterValues{0x40, 0});
         }},
        {"Metronome",
         [&host] {
             // The one maker that keeps a reference to the host.
             return std::make_unique<MetronomeDialog>(nullptr, MetronomeValues{}, 0, host);
         }},
        {"Advanced", [] { return std::make_unique<AdvancedDialog>(nullptr, AdvancedValues{}, 2); }},
        {"MergeTrack", [] { return std::make_unique<MergeDialog>(nullptr, 2, 1); }},
        {"SplitTrack", [] { return std::make_unique<SplitDialog>(nullptr, 3, 60, 0); }},
        {"Replicate",
         [timebase] {
             return std::make_unique<ReplicateDialog>(nullptr, 0, 480, 960, 2, timebase);
         }},
    };
}

} // namespace editor::editing
