// The song code's questions, messages and clipboard, answered with the editor's message boxes
// and the desktop clipboard (MIME type "audio/midi").
#pragma once

#include "song/song_ui.h"

namespace editor {

class EditorSongUi : public song::SongUi {
public:
    bool Ask(const std::string& question) override;
    void Report(const std::string& message) override;
    void FatalError(const std::string& reason) override;
    void BeginWait() override;
    void EndWait() override;
    void PumpMessages() override;
};

class DesktopClipboard : public song::SongClipboard {
public:
    bool Open() override { return true; }
    void Close() override {}
    bool Put(const std::vector<uint8_t>& image) override;
    bool Get(std::vector<uint8_t>& image) override;
    // Whether the clipboard holds a song image (Edit > Paste enabling).
    static bool HoldsSong();
};

inline constexpr const char* kMidiMimeType = "audio/midi";

} // namespace editor
