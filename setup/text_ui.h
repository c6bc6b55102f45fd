// The unattended installer: every question gets its default answer (or the safe one where the
// default would loop, replace a newer file or delete another copy), and progress and conflicts are
// printed.
#pragma once

#include <cstdio>
#include <string>

#include "setup/setup_run.h"

namespace setup {

class TextUi : public SetupUi {
public:
    TextUi(std::string target, std::FILE* out) : target_(std::move(target)), out_(out) {}

    void Message(int id, const std::string& text) override;
    bool Welcome() override;
    bool AskDestination(std::string& dir) override;
    bool AskDisk(const std::string& label, std::string& sourceRoot) override;
    int AskFileElsewhere(const std::string& file, const std::string& destDir,
                         const std::string& existingDir, int preselected) override;
    int AskInUse(const std::string& path) override;
    int AskConflict(int reason, const std::string& text, const std::vector<std::string>& existing,
                    const std::vector<std::string>& incoming) override;
    int AskError(const std::string& path, const std::string& text) override;
    bool ConfirmCancel() override { return true; }
    void ShowProgress(bool) override {}
    void SetProgressText(int control, const std::string& text) override;
    void SetMeter(unsigned range, unsigned position) override;
    bool CancelRequested() override { return false; }
    void Final(int id, const std::string& text) override;

    int conflicts() const { return conflicts_; }

private:
    std::string target_;
    std::FILE* out_;
    bool destinationGiven_ = false;
    std::string phase_;
    std::string item_;
    int conflicts_ = 0;
};

} // namespace setup
