// The help book: HTML pages beside the program, opened in the desktop's browser at the page of
// a context number.
#pragma once

#include <functional>
#include <string>

class QUrl;

namespace editor {

enum HelpContext : int {
    kHelpKeyboard = 100,
    kHelpCommands = 101,
    kHelpProcedures = 102,
    kHelpQuickStart = 103,
    kHelpIndex = -1,
    kHelpOnHelp = -2,
};

// The page (and anchor) of a context: "quickstart.html", "index.html#using-help", ...
std::string HelpPage(int context);
void OpenHelp(int context);
// Tests: receives the address instead of the browser.
void SetHelpScript(std::function<void(const QUrl&)> script);

} // namespace editor
