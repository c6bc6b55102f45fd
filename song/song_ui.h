// What the song code needs from the program around it: questions, messages, the internal
// error path, the wait cursor, and the clipboard. The editor answers with message boxes and
// QClipboard; the tools and tests answer from a script (scripted_ui.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace song {

class SongUi {
public:
    virtual ~SongUi() = default;
    // An OK/Cancel question; true for OK.
    virtual bool Ask(const std::string& question) = 0;
    // An information box with an OK button.
    virtual void Report(const std::string& message) = 0;
    // An internal consistency error. The editor closes the library and ends; the song code
    // returns failure after calling it, so that a caller that goes on finds nothing half done.
    virtual void FatalError(const std::string& reason) = 0;
    virtual void BeginWait() {}
    virtual void EndWait() {}
    // Lets the program process pending events during long loads.
    virtual void PumpMessages() {}
};

// The clipboard under the format "Standard MIDI File" (MIME type audio/midi in the editor).
class SongClipboard {
public:
    virtual ~SongClipboard() = default;
    virtual bool Open() = 0;
    virtual void Close() = 0;
    // Empties the clipboard and stores the image.
    virtual bool Put(const std::vector<uint8_t>& image) = 0;
    // False when the clipboard holds no image of this format.
    virtual bool Get(std::vector<uint8_t>& image) = 0;
};

// The interfaces in use. Without one set, questions are answered Cancel and messages go to
// standard error.
void SetSongUi(SongUi* ui);
SongUi& Ui();
void SetSongClipboard(SongClipboard* clipboard);
SongClipboard* Clipboard();

// printf-style formatting of the program's messages.
std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Shows the wait cursor for the life of the object.
class WaitCursor {
public:
    WaitCursor() { Ui().BeginWait(); }
    ~WaitCursor() { Ui().EndWait(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

} // namespace song
