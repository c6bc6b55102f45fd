/*
 * Turns a help context number into a page address and opens it in the desktop's browser. HelpPage
 * chooses the page and anchor, and OpenHelp finds the folder, builds the URL and hands it either
 * to the script, if one is set, or to the desktop.
 */
#include "editor/shell/help.h"

#include "editor/base/message_box.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace editor {
namespace {
std::function<void(const QUrl&)> helpScript;
}

void SetHelpScript(std::function<void(const QUrl&)> script) {
    helpScript = std::move(script);
}

std::string HelpPage(int context) {
    switch (context) {
    case kHelpKeyboard:
        return "keyboard.html";
    case kHelpCommands:
        return "commands.html";
    case kHelpProcedures:
        return "procedures.html";
    case kHelpQuickStart:
        return "quickstart.html";
    case kHelpOnHelp:
        return "index.html#using-help";
    // kHelpIndex and any unknown number land on the front page.
    default:
        return "index.html";
    }
}

void OpenHelp(int context) {
    const std::string page = HelpPage(context);
    const auto hash = page.find('#');
    // Beside the program (a build or an installed distribution folder), else where an
    // installed tree keeps its help books.
    QString dir = QCoreApplication::applicationDirPath() + "/help/";
#ifdef QVBX_HELPDIR_FROM_BINDIR
    if (!QFileInfo::exists(dir + "index.html"))
        dir = QCoreApplication::applicationDirPath() + "/" QVBX_HELPDIR_FROM_BINDIR "/";
#endif
    // The anchor is cut off here and set as the fragment below, because fromLocalFile would treat
    // a '#' as part of the file name.
    QUrl url = QUrl::fromLocalFile(dir + QString::fromStdString(page.substr(0, hash)));
    if (hash != std::string::npos)
        url.setFragment(QString::fromStdString(page.substr(hash + 1)));
    // The script comes before the existence check, so it receives the address even when the help
    // files are absent.
    if (helpScript) {
        helpScript(url);
        return;
    }
    if (!QFileInfo::exists(url.toLocalFile()) || !QDesktopServices::openUrl(url))
        ReportError("Cannot open the help file " + url.toLocalFile().toStdString());
}

} // namespace editor
