// The player's message boxes, captioned "Quaverbox Player" and owned by the active window.
#pragma once

#include "player/prompts.h"

class QWidget;

namespace player {

class MessageBoxes : public Prompts {
public:
    void Inform(const std::string& text) override;
    bool AskOkCancel(const std::string& text) override;
    SaveAnswer AskYesNoCancel(const std::string& text) override;
};

} // namespace player
