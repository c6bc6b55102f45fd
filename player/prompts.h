// How the player's plain code talks to the user: information boxes and questions, all captioned
// "Quaverbox Player". The window supplies message boxes; tests supply a recorder.
#pragma once

#include <string>

namespace player {

inline constexpr const char* kCaption = "Quaverbox Player";

enum class SaveAnswer { Yes, No, Cancel };

class Prompts {
public:
    virtual ~Prompts() = default;
    // Information icon, OK button.
    virtual void Inform(const std::string& text) = 0;
    // OK/Cancel with the information icon; true for OK.
    virtual bool AskOkCancel(const std::string& text) = 0;
    // Yes/No/Cancel with the warning icon.
    virtual SaveAnswer AskYesNoCancel(const std::string& text) = 0;
};

// printf-style formatting of the player's message texts.
std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

} // namespace player
