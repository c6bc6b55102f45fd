// Stand-in for the player's message boxes: remembers every text and answers as told.
#pragma once

#include <string>
#include <vector>

#include "player/prompts.h"

namespace player_test {

class RecordingPrompts : public player::Prompts {
public:
    std::vector<std::string> messages;
    bool okAnswer = true;
    player::SaveAnswer saveAnswer = player::SaveAnswer::Yes;

    void Inform(const std::string& text) override { messages.push_back(text); }
    bool AskOkCancel(const std::string& text) override {
        messages.push_back(text);
        return okAnswer;
    }
    player::SaveAnswer AskYesNoCancel(const std::string& text) override {
        messages.push_back(text);
        return saveAnswer;
    }
};

} // namespace player_test
