/*
 * Puts the editor's questions and messages on screen and hands back the answer as a button number
 * or a path. The ask and report helpers build a request, pass it to ShowBox and reduce the reply
 * to what their callers need, so a script set beforehand answers them as well. The rest serves
 * dialogs built elsewhere: a control is found by the number kept in its object name, and numeric
 * fields are checked through that lookup.
 */
#include "editor/base/message_box.h"

#include "pulsark/client.h"
#include "song/song_ui.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QScreen>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

namespace editor {
namespace {

// While these are empty the real dialogs are shown; setting an empty function brings them back.
BoxScript boxScript;
DialogScript dialogScript;

QWidget* Owner() {
    return QApplication::activeWindow();
}

} // namespace

void SetBoxScript(BoxScript script) {
    boxScript = std::move(script);
}
void SetDialogScript(DialogScript script) {
    dialogScript = std::move(script);
}

BoxReply ShowBox(const BoxRequest& request) {
    if (boxScript)
        return boxScript(request);
    BoxReply reply;
    const QString text = QString::fromStdString(request.text);
    if (request.kind == BoxKind::OpenFile || request.kind == BoxKind::SaveFile) {
        const QString dir = QString::fromStdString(request.directory);
        const QString filter = QString::fromStdString(request.filter);
        const QString path = request.kind == BoxKind::OpenFile
                                 ? QFileDialog::getOpenFileName(Owner(), text, dir, filter)
                                 : QFileDialog::getSaveFileName(Owner(), text, dir, filter);
        reply.path = path.toStdString();
        // Cancelling gives an empty path, and that alone decides the button reported.
        reply.button = path.isEmpty() ? kBoxCancel : kBoxOk;
        return reply;
    }
    QMessageBox box(request.warning ? QMessageBox::Warning : QMessageBox::Information, "Quaverbox",
                    text, QMessageBox::NoButton, Owner());
    // Device and file names must never be read as markup.
    box.setTextFormat(Qt::PlainText);
    switch (request.kind) {
    case BoxKind::OkCancel:
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        break;
    case BoxKind::YesNo:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        break;
    case BoxKind::YesNoCancel:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        break;
    default:
        box.setStandardButtons(QMessageBox::Ok);
    }
    switch (box.exec()) {
    case QMessageBox::Cancel:
        reply.button = kBoxCancel;
        break;
    case QMessageBox::Yes:
        reply.button = kBoxYes;
        break;
    case QMessageBox::No:
        reply.button = kBoxNo;
        break;
    case QMessageBox::Ok:
        reply.button = kBoxOk;
        break;
    default:
        // Closing a question box is its safe answer.
        reply.button = request.kind == BoxKind::Info    ? kBoxOk
                       : request.kind == BoxKind::YesNo ? kBoxNo
                                                        : kBoxCancel;
    }
    return reply;
}

int ExecModal(QDialog& dialog) {
    if (dialogScript)
        return dialogScript(dialog);
    return dialog.exec();
}

void ReportError(const std::string& text) {
    ShowBox({BoxKind::Info, text});
}

int AskOkCancel(const std::string& text) {
    return ShowBox({BoxKind::OkCancel, text}).button == kBoxCancel ? 1 : 0;
}

int AskYesNoCancel(const std::string& text) {
    return ShowBox({BoxKind::YesNoCancel, text, true}).button;
}

// Any other reply counts as No, including the kBoxOk that an untouched BoxReply carries.
bool AskYesNo(const std::string& text) {
    return ShowBox({BoxKind::YesNo, text, true}).button == kBoxYes;
}

void FatalError(const std::string& reason) {
    // The library is closed first because abort runs no destructors or exit handlers that could do
    // it later.
    pulsark::Client().Exit();
    std::fprintf(stderr, "Quaverbox: %s\n", reason.c_str());
    std::abort();
}

void CenterDialog(QWidget* dialog) {
    if (!dialog)
        return;
    QScreen* screen = dialog->screen() ? dialog->screen() : QApplication::primaryScreen();
    if (!screen)
        return;
    // The size must be settled first, as the centring works from the frame's width and height.
    dialog->adjustSize();
    QRect frame = dialog->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    dialog->move(frame.topLeft());
}

// Text that is no number, a number too big for long long and a control that is missing or no line
// edit all read as 0 before the clamp. With 1 to 16, "40" becomes 16 but "abc" becomes 1; with -2
// to 1, "abc" becomes 0. The message appears in each of these cases, yet the caller gets only the
// clamped value and can't tell that it was corrected.
int GetRangedInt(QWidget* dialog, int control, int low, int high) {
    auto* field = qobject_cast<QLineEdit*>(Control(dialog, control));
    bool ok = false;
    long long value = field ? field->text().trimmed().toLongLong(&ok) : 0;
    if (!ok)
        value = 0;
    if (!ok || value < low || value > high) {
        value = value < low ? low : value > high ? high : value;
        if (field)
            field->setText(QString::number(value));
        ReportError(song::Format("Value must be between %d and %d", low, high));
    }
    return static_cast<int>(value);
}

QWidget* Control(QWidget* parent, int id) {
    if (!parent)
        return nullptr;
    // The search goes through nested children too, so an id must be unique within the whole
    // parent.
    return parent->findChild<QWidget*>(QString::number(id));
}

void SetControlId(QWidget* control, int id) {
    control->setObjectName(QString::number(id));
    control->setProperty("controlId", id);
}

} // namespace editor
