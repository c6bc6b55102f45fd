/*
 * Maps message numbers to fixed texts and fills the ones that take a single string. The first
 * SetupText returns a literal, which may be a printf format; the second formats it with its
 * argument. A caller must know which placeholders a number's text has.
 */
#include "setup/setup_messages.h"

#include <cstdio>

namespace setup {

// The pointers are to string literals, so they stay valid for the whole run and must not be freed.
const char* SetupText(int id) {
    switch (id) {
    case 1001:
        return "Cannot initialize Setup.";
    case 1002:
        return "Insufficient memory to run Setup. Close some applications and try again.";
    case 1003:
        return "The %s file cannot be found. Please verify the distribution diskette.";
    // No drive letters here: the folder whose file system is meant stands in the letter's place.
    case 1004:
        // Takes three arguments in this order: a string and two unsigned long long values. The
        // one-string overload cannot fill it, so RunSetup formats it itself.
        return "Drive %s: contains %lluK of free disk space. Quaverbox requires a minimum of "
               "%lluK. Please select another drive.";
    case 1005:
        return "Quaverbox has not been successfully installed. You must run Setup again before "
               "using Quaverbox.";
    case 1006:
        return "Quaverbox has been installed successfully and added to the Program Manager.";
    case 1007:
        return "Quaverbox has been installed successfully but could not add the icons to the "
               "Program Manager.";
    case 1008:
        return "The %s directory cannot be created. Enter another directory or try another drive.";
    case 1009:
        return "Setup has not completed installing the software. Are you sure you want to cancel?";
    case 1010:
        return "%s is in use.";
    case 1012:
        return "Insufficient space on destination drive.";
    case 1013:
        return "An access violation occurred.";
    case 1014:
        return "A sharing violation occurred.";
    case 1015:
        return "The new file could not be created on the destination drive.";
    case 1016:
        return "The existing file or temporary file could not be deleted.";
    case 1017:
        return "The temporary file cannot be renamed.";
    case 1018:
        return "Insufficient memory to install file.";
    case 1020:
        return "The existing file cannot be read.";
    case 1021:
        return "The existing file is write protected.";
    case 1022:
        return "Existing file and new file mismatch.";
    case 1023:
        return "The new file is older than the existing file.";
    case 1024:
        return "Existing and new files are different languages.";
    case 1025:
        return "Existing and new files are different code pages.";
    case 1026:
        return "Existing and new files are different types.";
    case 1027:
        return "Sorry, but Quaverbox requires Windows 3.1.  Ending setup.";
    case 1028:
        return "Setup will not change %s because it lies outside the installation directory and "
               "the directories of earlier Quaverbox installations. The file has not been "
               "installed.";
    default:
        // Empty and not null, so the result can go straight to printf-style calls and to
        // std::string.
        return "";
    }
}

std::string SetupText(int id, const std::string& arg) {
    const char* format = SetupText(id);
    // The first call only measures. For 1010 and "/q/a.exe" it gives 19, the length of "/q/a.exe
    // is in use.", so paths of any length fit.
    int n = std::snprintf(nullptr, 0, format, arg.c_str());
    if (n < 0)
        return format;
    // One extra byte for the terminating zero that snprintf writes; the resize below takes it off
    // again.
    std::string out(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(out.data(), out.size(), format, arg.c_str());
    out.resize(static_cast<size_t>(n));
    return out;
}

} // namespace setup
