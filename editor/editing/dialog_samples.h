// Every dialog of this folder, opened with sample values on the song as it stands: for the
// screenshots and for the checks that apply to all of them.
#pragma once

#include "editor/editing/song_dialogs.h"

#include <QDialog>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace editor::editing {

using DialogMaker = std::function<std::unique_ptr<QDialog>()>;
// By template name. `host` must outlive the makers.
std::vector<std::pair<const char*, DialogMaker>> SampleDialogs(SongDialogHost& host);

} // namespace editor::editing
