/*
 * Recognises the option only as the first argument and, before any window opens, redirects the
 * settings folder through an environment variable that this process and its children inherit.
 */
#include "platform/qt/screenshot_mode.h"

#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace platform::qt {

std::optional<QString> TakeScreenshotArguments(QStringList& args, const char* program) {
    if (args.isEmpty() || args.first() != QStringLiteral("--screenshots")) return std::nullopt;
    QString dir = args.size() > 1 ? args[1] : QStringLiteral(".");
    // With no folder after the option, mid(2) simply yields an empty list.
    args = args.mid(2);
    std::string tmpl = (std::filesystem::temp_directory_path() /
                        (std::string(program) + "-shots-XXXXXX"))
                           .string();
    if (::mkdtemp(tmpl.data())) ::setenv("QUAVERBOX_WINDIR", tmpl.c_str(), 1);
    return dir;
}

} // namespace platform::qt
