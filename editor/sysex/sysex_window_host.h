// What the librarian's windows need from the editor around them: file dialogs, the clipboard's
// text and how modal dialogs run. Each has a plain Qt default; the editor passes its own (its
// message-box and dialog scripting), and tests pass scripts.
#pragma once

#include <QDialog>

#include <functional>
#include <optional>
#include <string>

namespace editor::sysex {

struct FileRequest {
    std::string title;     // "Load System Exclusive", "Save System Exclusive"
    std::string filter;    // "System Exclusive (*.syx)"
    std::string extension; // the default extension, "SXExt"
    bool save = false;
};

struct WindowHost {
    // The chosen path, or empty when cancelled.
    std::function<std::string(const FileRequest&)> chooseFile;
    // The clipboard's text; nothing when it holds none.
    std::function<std::optional<std::string>()> clipboardText;
    std::function<void(const std::string&)> setClipboardText;
    std::function<int(QDialog&)> runModal;
};

// `host` with every empty function replaced by the plain Qt one.
WindowHost WithDefaults(WindowHost host);

} // namespace editor::sysex
