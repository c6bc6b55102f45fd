/*
 * Fills the gaps in a WindowHost with plain Qt dialogs and clipboard access, so that callers can
 * invoke its four functions without testing them first.
 */
#include "editor/sysex/sysex_window_host.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>

namespace editor::sysex {

// Works on its own copy and tests each function separately, so a host may supply some and inherit
// the rest.
WindowHost WithDefaults(WindowHost host) {
    if (!host.chooseFile)
        host.chooseFile = [](const FileRequest& r) {
            QString title = QString::fromStdString(r.title);
            QString filter = QString::fromStdString(r.filter);
            QFileDialog dialog(QApplication::activeWindow(), title, QString(), filter);
            dialog.setDefaultSuffix(QString::fromStdString(r.extension));
            dialog.setAcceptMode(r.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
            dialog.setFileMode(r.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
            // Cancelling gives an empty path, which callers read as no choice.
            if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
                return std::string();
            return dialog.selectedFiles().front().toStdString();
        };
    if (!host.clipboardText)
        host.clipboardText = []() -> std::optional<std::string> {
            QString text = QApplication::clipboard()->text();
            // A null string means no text on the clipboard; text that is merely empty is still
            // returned as a value.
            if (text.isNull())
                return std::nullopt;
            return text.toStdString();
        };
    if (!host.setClipboardText)
        host.setClipboardText = [](const std::string& text) {
            QApplication::clipboard()->setText(QString::fromStdString(text));
        };
    if (!host.runModal)
        host.runModal = [](QDialog& d) { return d.exec(); };
    return host;
}

} // namespace editor::sysex
