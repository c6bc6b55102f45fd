// The Track and Song menus' commands by their menu ids, for the main window's command table.
#pragma once

#include "editor/editing/track_info_dialog.h"

#include <optional>

class QWidget;

namespace editor::editing {

// Menu ids.
inline constexpr int kChangeChannelCommand = 300;
inline constexpr int kFilterEventsCommand = 301;
inline constexpr int kFilterChannelCommand = 302;
inline constexpr int kInformationCommand = 303;
inline constexpr int kMergeCommand = 304;
inline constexpr int kQuantizeCommand = 305;
inline constexpr int kSplitCommand = 306;
inline constexpr int kTransposeCommand = 307;
inline constexpr int kTransformCommand = 308;
inline constexpr int kClearSectionCommand = 309;
inline constexpr int kReplicateCommand = 310;
inline constexpr int kTimeBaseCommand = 500;
inline constexpr int kSongKeyCommand = 501;

// Runs command `id` of the Track menu (300-310) or the Song menu's Time Base and Song Key
// (500, 501) with its dialog: whether the song changed, or nothing when `id` is none of them.
std::optional<bool> RunTrackMenuCommand(int id, QWidget* parent, const DisplayOptions& display);

} // namespace editor::editing
