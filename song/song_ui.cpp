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
    char buf[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, args);
    va_end(args);
    return buf;
}

} // namespace song
