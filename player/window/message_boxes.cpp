/*
 * Shows the player's prompts as modal Qt message boxes and turns the button pressed into the plain
 * bool or SaveAnswer the caller works with.
 */
#include "player/window/message_boxes.h"

#include <QApplication>
#include <QMessageBox>

namespace player {
namespace {

// Null when no window of the application is active; Qt then shows the box without a parent.
QWidget* Owner() {
    return QApplication::activeWindow();
}

} // namespace

void MessageBoxes::Inform(const std::string& text) {
    QMessageBox::information(Owner(), kCaption, QString::fromStdString(text));
}

bool MessageBoxes::AskOkCancel(const std::string& text) {
    return QMessageBox::information(Owner(), kCaption, QString::fromStdString(text),
                                    QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok;
}

SaveAnswer MessageBoxes::AskYesNoCancel(const std::string& text) {
    auto b = QMessageBox::warning(Owner(), kCaption, QString::fromStdString(text),
                                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    // Whatever is neither Yes nor No counts as Cancel, Escape included.
    return b == QMessageBox::Yes  ? SaveAnswer::Yes
           : b == QMessageBox::No ? SaveAnswer::No
                                  : SaveAnswer::Cancel;
}

} // namespace player
