/*
 * Answers the install run without a user: each question is reported on the output stream and gets
 * a fixed reply, and no input is read. SetProgressText remembers the current phase and item, which
 * SetMeter and AskConflict then print, so the item has to be set before those calls for their
 * lines to name the right file.
 */
#include "setup/text_ui.h"

#include "setup/meter.h"

namespace setup {

void TextUi::Message(int id, const std::string& text) {
    std::fprintf(out_, "Setup: %s\n", text.c_str());
}

bool TextUi::Welcome() {
    std::fprintf(out_, "Welcome to Quaverbox Setup!\n");
    return true;
}

// A given target takes precedence over the suggested directory. With neither, the answer is no.
bool TextUi::AskDestination(std::string& dir) {
    // Asked again only after a failure (no room, a folder that cannot be made): give up then.
    if (destinationGiven_)
        return false;
    destinationGiven_ = true;
    if (!target_.empty())
        dir = target_;
    std::fprintf(out_, "Installing into %s\n", dir.c_str());
    return !dir.empty();
}

// Nobody can change the disk or type another path, so sourceRoot stays as it is and the request is
// declined.
bool TextUi::AskDisk(const std::string& label, std::string& sourceRoot) {
    std::fprintf(out_, "Setup needs the following disk: %s (looked in %s)\n", label.c_str(),
                 sourceRoot.c_str());
    return false;
}

int TextUi::AskFileElsewhere(const std::string& file, const std::string& destDir,
                             const std::string& existingDir, int) {
    // Nobody is there to say the other copy may go: it stays.
    std::fprintf(
        out_,
        "%s: a copy exists in %s; installing the new file into %s and keeping the existing one\n",
        file.c_str(), existingDir.c_str(), destDir.c_str());
    return kElsewhereKeep;
}

// Skipping lets the run go on without the file.
int TextUi::AskInUse(const std::string& path) {
    std::fprintf(out_, "%s is in use: not installed\n", path.c_str());
    return kInUseSkip;
}

int TextUi::AskConflict(int, const std::string& text, const std::vector<std::string>& existing,
                        const std::vector<std::string>& incoming) {
    // Counted so that the caller can tell from conflicts() how many files were kept back.
    ++conflicts_;
    std::fprintf(out_, "Version conflict for %s: %s Keeping the existing file.\n", item_.c_str(),
                 text.c_str());
    std::fprintf(out_, "  Existing file information:\n");
    for (const auto& l : existing)
        std::fprintf(out_, "    %s\n", l.c_str());
    std::fprintf(out_, "  New file information:\n");
    for (const auto& l : incoming)
        std::fprintf(out_, "    %s\n", l.c_str());
    return kConflictKeep;
}

int TextUi::AskError(const std::string& path, const std::string& text) {
    std::fprintf(out_, "%s: %s Aborting.\n", path.c_str(), text.c_str());
    return kErrorAbort;
}

void TextUi::SetProgressText(int control, const std::string& text) {
    // The phase is printed only when it changes, so repeated calls do not fill the log. The item
    // is just stored until the meter moves.
    if (control == 103 && text != phase_) {
        phase_ = text;
        std::fprintf(out_, "%s\n", text.c_str());
    } else if (control == 104) {
        item_ = text;
    }
}

void TextUi::SetMeter(unsigned range, unsigned position) {
    // At position 0 there is no progress to report yet. The percentage is padded to three places
    // so that lines for 5 and 100 align.
    if (position > 0)
        std::fprintf(out_, "  [%3u%%] %s\n", MeterPercent(position, range), item_.c_str());
    // Lets a redirected log be followed while the run is still going.
    std::fflush(out_);
}

void TextUi::Final(int, const std::string& text) {
    std::fprintf(out_, "%s\n", text.c_str());
}

} // namespace setup
