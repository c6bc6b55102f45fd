// What the editing dialogs share: control ids as object names, the modal runner (which tests
// and the shell may replace), the ranged number check, and a dialog base that checks a field
// when it loses the focus after a change and again on OK.
#pragma once

#include <QDialog>

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>

class QBoxLayout;
class QFormLayout;
class QLineEdit;
class QPushButton;

namespace editor::editing {

void SetControlId(QWidget* control, int id);
QWidget* FindControl(QWidget* parent, int id);
template <typename T> T* FindControl(QWidget* parent, int id) {
    return qobject_cast<T*>(FindControl(parent, id));
}

// Runs a dialog modally and returns its result. The default centres it on the screen and
// calls exec(); the editor passes its own runner so that tests can answer dialogs.
using DialogRunner = std::function<int(QDialog&)>;
void SetDialogRunner(DialogRunner runner);
int RunDialog(QDialog& dialog);

// A signed number from the field, clamped to low..high; out of range or unreadable (then 0)
// the clamped value is written back and "Value must be between %d and %d" is shown.
int RangedInt(QLineEdit* field, int low, int high);
// A signed number; an unreadable field counts as 0.
long FieldLong(QLineEdit* field);
std::string FieldText(QLineEdit* field);
// A beat:tick field's time, kept to 24 bits.
uint32_t ReadTimeField(QLineEdit* field, int timebase);
void SetFieldText(QLineEdit* field, const std::string& text);

// A labelled row; the label's mnemonic moves the focus to the field.
void AddRow(QFormLayout* form, const char* label, QWidget* field);

class EditingDialog : public QDialog {
    Q_OBJECT
public:
    EditingDialog(QWidget* parent, const char* templateName, const char* caption);

    void accept() override;

protected:
    // Called with OK after every changed field has been read; false keeps the dialog open.
    virtual bool Accept() { return true; }
    // A line edit with its id; `leave` runs when it loses the focus after a change.
    QLineEdit* AddEdit(int id, std::function<void()> leave = {});
    // What to do when `edit` loses the focus after a change.
    void SetLeave(QLineEdit* edit, std::function<void()> leave);
    // A field showing `value`, checked low..high when it loses the focus after a change.
    QLineEdit* AddRangedEdit(int id, int value, int low, int high);
    // A beat:tick field, kept to 24 bits and shown again when it loses the focus after a
    // change.
    QLineEdit* AddTimeEdit(int id, uint32_t time, int timebase);
    // Reads every field changed since it was last read.
    void LeaveChangedFields();
    // OK and Cancel below everything else.
    void AddButtons(QBoxLayout* layout);
    QPushButton* okButton() const { return ok_; }

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::map<QLineEdit*, std::function<void()>> leave_;
    std::set<QLineEdit*> changed_;
    QPushButton* ok_ = nullptr;
};

} // namespace editor::editing
