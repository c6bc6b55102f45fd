// The Qt view of the library's "MIDI Configure" dialog and of its device messages. The dialog's
// state and rules stay in the library; this view shows them and reports the user's actions.
#pragma once

#include <cstdint>

namespace pulsark_ui {

// Registers the dialog view and the message box with the library (once, at start-up).
void RegisterViews();

// The view itself, as the library calls it while X11 runs: 1 for Ok, 0 for Cancel.
int ShowConfigureDialog(uint32_t dialog);

} // namespace pulsark_ui
