// Track > Information: the summary of the current track and its velocity adjustment and
// transposition.
#pragma once

#include "editor/editing/dialog_support.h"
#include "song/track_table.h"

class QLineEdit;

namespace editor::editing {

// The options that decide how patches and notes are shown.
struct DisplayOptions {
    int patchBase = 1; // "PatchBse"
    int middleC = 0;   // "MiddleC"
};

class TrackInfoDialog : public EditingDialog {
public:
    // Works on a copy of the row; `row` is its index, for the caption.
    TrackInfoDialog(QWidget* parent, song::TrackIndex row, const song::TrackEntry& entry,
                    int timebase, const DisplayOptions& options);
    void accept() override;

    song::TrackEntry entry;
    bool changed = false;

private:
    void Leave(QLineEdit* field, int8_t& value);
};

// Track menu id 303. True when the row was changed.
bool RunTrackInformationCommand(QWidget* parent, const DisplayOptions& options);

} // namespace editor::editing
