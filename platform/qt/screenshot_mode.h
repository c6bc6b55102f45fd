// `--screenshots DIR` on a program's command line: the program opens its windows, saves them as
// pictures into DIR and quits. Its settings go to a fresh temporary folder, so the pictures show
// a first run and the user's own settings are never touched.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace platform::qt {

// When `args` (the arguments after the program name) start with "--screenshots", removes that
// option and its folder from `args`, points the settings folder at a new temporary folder named
// after `program`, and returns the folder for the pictures ("." when none is given).
std::optional<QString> TakeScreenshotArguments(QStringList& args, const char* program);

} // namespace platform::qt
