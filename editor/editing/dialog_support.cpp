/*
 * Gives the editing dialogs their common behaviour. A field made with a leave action is put in a
 * set of changed fields when the user types in it; losing the focus or pressing OK takes it out
 * again and runs its action, which corrects or reformats the text. OK closes the dialog only after
 * that set is empty and the derived class's Accept() agrees. RunDialog shows the result through a
 * replaceable runner shared by the whole process.
 */
#include "editor/editing/dialog_support.h"

#include "editor/editing/editing_dlg.h"
#include "editor/editing/text_convert.h"
#include "song/song_ui.h"

#include <QDialogButtonBox>
#include <QEvent>
#include <QFormLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace editor::editing {

namespace {

DialogRunner& Runner() {
    // Built on first use, so a runner can be installed even during static initialisation.
    static DialogRunner runner;
    return runner;
}

void Centre(QWidget* w) {
    // The size must be settled first, because the position below is worked out from it.
    w->adjustSize();
    QScreen* screen = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect area = screen->availableGeometry();
    // On a 1920 by 1080 area at the origin, a 400 by 200 dialog goes to (959,539) - (199,99) =
    // (760,440).
    w->move(area.center() - w->rect().center());
}

} // namespace

void SetControlId(QWidget* control, int id) {
    control->setObjectName(QString::number(id));
    control->setProperty("controlId", id);
}

QWidget* FindControl(QWidget* parent, int id) {
    // Searches nested children too. Ids repeat between dialogs, so start from the dialog itself,
    // not from a window holding several.
    return parent ? parent->findChild<QWidget*>(QString::number(id)) : nullptr;
}

void SetDialogRunner(DialogRunner runner) {
    Runner() = std::move(runner);
}

int RunDialog(QDialog& dialog) {
    Centre(&dialog);
    // An empty runner tests false, so installing one brings exec() back.
    if (Runner())
        return Runner()(dialog);
    return dialog.exec();
}

long FieldLong(QLineEdit* field) {
    bool ok = false;
    long long v = field ? field->text().trimmed().toLongLong(&ok) : 0;
    return ok ? static_cast<long>(v) : 0;
}

int RangedInt(QLineEdit* field, int low, int high) {
    bool ok = false;
    long long v = field ? field->text().trimmed().toLongLong(&ok) : 0;
    if (!ok)
        v = 0;
    if (!ok || v < low || v > high) {
        // With 1..16, "20" becomes 16 and "abc", read as 0, becomes 1. With -12..12 "abc" stays 0
        // but is still written back and reported.
        v = v < low ? low : v > high ? high : v;
        if (field)
            field->setText(QString::number(v));
        song::Ui().Report(song::Format("Value must be between %d and %d", low, high));
    }
    // The clamp above has brought the value within two ints, so the cast loses nothing.
    return static_cast<int>(v);
}

std::string FieldText(QLineEdit* field) {
    return field ? field->text().toStdString() : std::string();
}

uint32_t ReadTimeField(QLineEdit* field, int timebase) {
    return ParseBeatTick(FieldText(field), timebase).time;
}

void SetFieldText(QLineEdit* field, const std::string& text) {
    if (field)
        field->setText(QString::fromStdString(text));
}

void AddRow(QFormLayout* form, const char* label, QWidget* field) {
    auto* text = new QLabel(label);
    text->setBuddy(field);
    form->addRow(text, field);
}

EditingDialog::EditingDialog(QWidget* parent, const char* templateName, const char* caption)
    : QDialog(parent) {
    setWindowTitle(caption);
    setProperty("template", templateName);
    setModal(true);
}

QLineEdit* EditingDialog::AddEdit(int id, std::function<void()> leave) {
    auto* edit = new QLineEdit(this);
    SetControlId(edit, id);
    if (leave)
        SetLeave(edit, std::move(leave));
    return edit;
}

void EditingDialog::SetLeave(QLineEdit* edit, std::function<void()> leave) {
    // Connects a field only the first time; a later call just replaces the action, as when
    // AddRangedEdit sets one after AddEdit.
    if (!leave_.count(edit)) {
        connect(edit, &QLineEdit::textEdited, this, [this, edit] { changed_.insert(edit); });
        edit->installEventFilter(this);
    }
    leave_[edit] = std::move(leave);
}

QLineEdit* EditingDialog::AddRangedEdit(int id, int value, int low, int high) {
    QLineEdit* edit = AddEdit(id);
    SetLeave(edit, [edit, low, high] { RangedInt(edit, low, high); });
    // setText does not emit textEdited, so the starting value does not count as a change.
    edit->setText(QString::number(value));
    return edit;
}

QLineEdit* EditingDialog::AddTimeEdit(int id, uint32_t time, int timebase) {
    QLineEdit* edit = AddEdit(id);
    SetLeave(edit, [edit, timebase] {
        SetFieldText(edit, FormatBeatTick(ReadTimeField(edit, timebase), timebase));
    });
    SetFieldText(edit, FormatBeatTick(time, timebase));
    return edit;
}

bool EditingDialog::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusOut) {
        auto* edit = qobject_cast<QLineEdit*>(watched);
        // Taken off first: the check may show a message, which takes the focus again.
        if (edit && changed_.erase(edit))
            leave_[edit]();
    }
    return QDialog::eventFilter(watched, event);
}

void EditingDialog::LeaveChangedFields() {
    while (!changed_.empty()) {
        // The set is ordered by pointer, not by place on the screen, so an action must not rely on
        // another field's having run first.
        QLineEdit* edit = *changed_.begin();
        changed_.erase(changed_.begin());
        leave_[edit]();
    }
}

void EditingDialog::accept() {
    // Enter in a field can press OK without moving the focus, so the last edit may not have been
    // read yet.
    LeaveChangedFields();
    if (Accept())
        QDialog::accept();
}

void EditingDialog::AddButtons(QBoxLayout* layout) {
    auto* box = new QDialogButtonBox(this);
    ok_ = box->addButton(QDialogButtonBox::Ok);
    QPushButton* cancel = box->addButton(QDialogButtonBox::Cancel);
    SetControlId(ok_, dlg::kOk);
    SetControlId(cancel, dlg::kCancel);
    ok_->setDefault(true);
    // accept is virtual, so this reaches EditingDialog::accept and its checks.
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(box);
}

} // namespace editor::editing
