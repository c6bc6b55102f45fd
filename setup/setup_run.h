// The installer's run: read the script, choose and create the destination, copy the files with
// the version checks, create the program group. Every question goes through SetupUi, so the
// dialogs, the unattended mode and the tests answer the same calls.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "setup/setup_script.h"

namespace platform {
class ProgramManager;
}

namespace setup {

// Answers of the questions, numbered as the dialogs' controls.
enum ElsewhereChoice {
    kElsewhereDelete = 103,
    kElsewhereKeep = 104,
    kElsewhereReplace = 105,
    kElsewhereSkip = 106,
    kElsewhereAbort = 107
};
enum InUseChoice { kInUseAbort = 3, kInUseRetry = 4, kInUseSkip = 5 };
enum ConflictChoice { kConflictAbort = 3, kConflictInstall = 6, kConflictKeep = 7 };
enum ErrorChoice { kErrorAbort, kErrorRetry, kErrorIgnore };

class SetupUi {
public:
    virtual ~SetupUi() = default;
    virtual void Message(int id, const std::string& text) = 0; // a box captioned "Setup"
    virtual bool Welcome() = 0;
    virtual bool AskDestination(std::string& dir) = 0;
    virtual bool AskDisk(const std::string& label, std::string& sourceRoot) = 0;
    // `preselected` is the choice the dialog starts with (and answers when closed).
    virtual int AskFileElsewhere(const std::string& file, const std::string& destDir,
                                 const std::string& existingDir, int preselected) = 0;
    virtual int AskInUse(const std::string& path) = 0;
    virtual int AskConflict(int reason, const std::string& text,
                            const std::vector<std::string>& existing,
                            const std::vector<std::string>& incoming) = 0;
    virtual int AskError(const std::string& path, const std::string& text) = 0;
    virtual bool ConfirmCancel() = 0; // message 1009, Yes/No
    virtual void ShowProgress(bool shown) = 0;
    virtual void SetProgressText(int control, const std::string& text) = 0; // 103 or 104
    virtual void SetMeter(unsigned range, unsigned position) = 0;
    // Lets waiting events run; true once the user has confirmed cancelling.
    virtual bool CancelRequested() = 0;
    virtual void Final(int id, const std::string& text) = 0; // dialog 9 with 1006 or 1007
    // The script's application name, the caption of every dialog from then on.
    virtual void SetCaption(const std::string& appName) {}
};

enum class SetupOutcome { Installed, InstalledWithoutGroup, Failed, Cancelled };

struct SetupState {
    SetupScript script;
    std::string sourceRoot; // ends in "/"
    std::string destDir;    // absolute, without a trailing "/"
    std::vector<std::string> installFolders; // of earlier installs, read when the copy begins
};

// The whole run; `progman` receives the group commands.
SetupOutcome RunSetup(SetupUi& ui, const std::string& sourceRoot,
                      platform::ProgramManager& progman);

// The single steps (tests call them directly).
bool SystemVersionSupported(unsigned major, unsigned minor);
uint64_t FreeKilobytes(const std::string& dir);
std::string FullPath(const std::string& dir);
bool CreateDestination(SetupState& state, SetupUi& ui);
enum class CopyResult { Done, Failed };
CopyResult CopyFiles(SetupState& state, SetupUi& ui);
bool CreateProgramGroup(SetupState& state, SetupUi& ui, platform::ProgramManager& progman);
std::vector<std::string> GroupCommands(const SetupState& state); // the texts sent, in order

// A file that resolves outside the destination and the folders of earlier installs.
inline constexpr int kOutsideMessage = 1028;

// Message numbers for VerInstallFile's answers; 0 when none applies.
int InstallErrorMessage(uint32_t flags);
int ConflictMessage(uint32_t flags);

} // namespace setup
