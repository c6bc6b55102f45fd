/*
 * Keeps the interface and the clipboard that the song code reaches through Ui() and Clipboard(),
 * and formats its messages.
 */
#include "song/song_ui.h"

#include <cstdarg>
#include <cstdio>

namespace song {
namespace {

class StderrUi : public SongUi {
public:
    bool Ask(const std::string& question) override {
        std::fprintf(stderr, "%s [Cancel]\n", question.c_str());
        return false;
    }
    void Report(const std::string& message) override {
        std::fprintf(stderr, "%s\n", message.c_str());
    }
    void FatalError(const std::string& reason) override {
        std::fprintf(stderr, "Internal error: %s\n", reason.c_str());
    }
};

StderrUi fallbackUi;
SongUi* currentUi = nullptr;
SongClipboard* currentClipboard = nullptr;

} // namespace

void SetSongUi(SongUi* ui) {
    // Only the pointer is kept, so the object must outlive its use; null brings back the fallback.
    currentUi = ui;
}
SongUi& Ui() {
    return currentUi ? *currentUi : fallbackUi;
}
void SetSongClipboard(SongClipboard* clipboard) {
    currentClipboard = clipboard;
}
SongClipboard* Clipboard() {
    return currentClipboard;
}

std::string Format(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    va_list again;
    // The measuring pass uses up `args`, so the writing pass needs its own copy.
    va_copy(again, args);
    int n = std::vsnprintf(nullptr, 0, fmt, args);
    va_end(args);
    std::string out(n > 0 ? size_t(n) : 0, '\0');
    // The extra byte is for the terminator; a negative result leaves the string empty.
    if (n > 0)
        std::vsnprintf(out.data(), out.size() + 1, fmt, again);
    va_end(again);
    return out;
}

} // namespace song
