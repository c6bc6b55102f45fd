/*
 * Maps a menu id to the command that shows its dialog, and passes that command's result straight
 * back. An empty result means the id belongs to some other menu, while false means the command was
 * handled here but reported no change, so a caller has to test for a value before reading it.
 */
#include "editor/editing/track_commands.h"

#include "editor/editing/merge_split_dialogs.h"
#include "editor/editing/song_dialogs_ui.h"
#include "editor/editing/track_ops_dialogs.h"

namespace editor::editing {

std::optional<bool> RunTrackMenuCommand(int id, QWidget* parent, const DisplayOptions& display) {
    switch (id) {
    case kChangeChannelCommand:
        return RunChangeChannelCommand(parent);
    case kFilterEventsCommand:
        return RunFilterEventsCommand(parent);
    case kFilterChannelCommand:
        return RunFilterChannelCommand(parent);
    case kInformationCommand:
        return RunTrackInformationCommand(parent, display);
    case kMergeCommand:
        return RunMergeCommand(parent);
    case kQuantizeCommand:
        return RunQuantizeCommand(parent);
    case kSplitCommand:
        return RunSplitCommand(parent, display.middleC);
    case kTransposeCommand:
        return RunTransposeCommand(parent);
    case kTransformCommand:
        return RunTransformCommand(parent);
    case kClearSectionCommand:
        return RunClearSectionCommand(parent);
    case kReplicateCommand:
        return RunReplicateCommand(parent);
    case kTimeBaseCommand:
        return RunTimeBaseCommand(parent);
    case kSongKeyCommand:
        return RunSongKeyCommand(parent);
    // Gives the caller a chance to try the id elsewhere; returning false here would look like a
    // handled command.
    default:
        return std::nullopt;
    }
}

} // namespace editor::editing
