/*
 * Edits the stored requests together with the file extension, delay and output port. All work is
 * done on a RequestList and a copy of the settings, and nothing is written until accept has
 * checked the input. Moving to another row, pressing New and accepting all pass through Commit,
 * which puts edited fields back into the list or refuses and keeps the user at the entry. Fill and
 * FillFields then show the list and the current entry again. The modified flags of the fields tell
 * whether there is anything to commit, and filling_ marks row changes made by the code rather than
 * the user.
 */
#include "editor/sysex/request_list_dialog.h"

#include "editor/import/control_id.h"
#include "editor/sysex/sysex_dlg.h"
#include "song/song_ui.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <algorithm>

namespace editor::sysex {

using import::SetControlId;

RequestListDialog::RequestListDialog(QWidget* parent, std::string settingsPath,
                                     const SysExSettings& settings, int outputPorts)
    : QDialog(parent), settingsPath_(std::move(settingsPath)), result_(settings),
      outputPorts_(outputPorts) {
    setWindowTitle("System Exclusive Customize");
    auto* grid = new QGridLayout(this);
    auto labelled = [this, grid](const char* text, QWidget* field, int row, int column = 0,
                                 int span = 2) {
        auto* label = new QLabel(text, this);
        label->setBuddy(field);
        grid->addWidget(label, row, column);
        grid->addWidget(field, row, column + 1, 1, span);
    };
    view_ = new QListWidget(this);
    SetControlId(view_, dlg::kList);
    view_->setMinimumHeight(120);
    auto* listLabel = new QLabel("&List:", this);
    listLabel->setBuddy(view_);
    grid->addWidget(listLabel, 0, 0);
    grid->addWidget(view_, 1, 0, 1, 3);
    auto* newButton = new QPushButton("&New", this);
    auto* deleteButton = new QPushButton("&Delete", this);
    SetControlId(newButton, dlg::kNew);
    SetControlId(deleteButton, dlg::kDelete);
    // Keeps Enter from triggering New or Delete when one of them has the focus.
    newButton->setAutoDefault(false);
    deleteButton->setAutoDefault(false);
    auto* buttonColumn = new QVBoxLayout;
    buttonColumn->addWidget(newButton);
    buttonColumn->addWidget(deleteButton);
    buttonColumn->addStretch();
    grid->addLayout(buttonColumn, 1, 3);

    name_ = new QLineEdit(this);
    bytes_ = new QLineEdit(this);
    extension_ = new QLineEdit(this);
    delay_ = new QLineEdit(this);
    port_ = new QLineEdit(this);
    SetControlId(name_, dlg::kTitle);
    SetControlId(bytes_, dlg::kSysExec);
    SetControlId(extension_, dlg::kExtension);
    SetControlId(delay_, dlg::kDelay);
    SetControlId(port_, dlg::kPort);
    name_->setMaxLength(int(kMaxRequestName));
    bytes_->setMaxLength(int(kMaxRequestBytes));
    extension_->setMaxLength(3);
    labelled("&Title:", name_, 2, 0, 3);
    labelled("&Sys Exec:", bytes_, 3, 0, 3);
    labelled("&File Extension:", extension_, 4);
    labelled("D&elay Time (msec):", delay_, 5);
    labelled("&Port:", port_, 6);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    SetControlId(buttons->button(QDialogButtonBox::Ok), dlg::kOk);
    SetControlId(buttons->button(QDialogButtonBox::Cancel), dlg::kCancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    grid->addWidget(buttons, 7, 0, 1, 4);

    connect(newButton, &QPushButton::clicked, this, [this] { New(); });
    connect(deleteButton, &QPushButton::clicked, this, [this] { Delete(); });
    // Rebuilding the view also changes its current row. Without this test Commit would run in the
    // middle of Fill, against a half-filled view.
    connect(view_, &QListWidget::currentRowChanged, this, [this] {
        if (!filling_)
            Commit();
    });
    // Qt emits editingFinished on loss of focus even when nothing was typed, so only an edited
    // field is checked. PortFieldValue clears the flag, which keeps a corrected value from being
    // checked again.
    connect(port_, &QLineEdit::editingFinished, this, [this] {
        if (port_->isModified())
            CheckPort();
    });

    // The list must be loaded before Fill, and Fill must select the row before the user can move,
    // because Commit takes the view's row as the index of the entry.
    list_.Load(ReadRequests(settingsPath_));
    list_.SetCurrent(0);
    Fill();
    FillFields();
    extension_->setText(QString::fromStdString(result_.sxExt));
    delay_->setText(QString::number(result_.sxDelay));
    // The port is stored from 0 but shown from 1, so stored 0 reads "1"; accept subtracts the 1
    // again.
    port_->setText(QString::number(result_.sysXPort + 1));
}

// Rows are added in list order, one per entry, so that a row number is also an index into list_.
// Fields are left alone here; FillFields loads them.
void RequestListDialog::Fill() {
    filling_ = true;
    view_->clear();
    for (int i = 0; i < list_.Count(); ++i)
        view_->addItem(QString::fromStdString(RequestList::NameOf(list_.Entry(i))));
    if (list_.Count() > 0)
        view_->setCurrentRow(list_.Current());
    filling_ = false;
}

void RequestListDialog::FillFields() {
    int c = list_.Current();
    if (c >= 0 && c < list_.Count()) {
        const std::string& entry = list_.Entry(c);
        name_->setText(QString::fromStdString(RequestList::NameOf(entry)));
        // Stored digits that do not parse give no bytes, and the field is then shown empty.
        auto bytes = ParseHexText(RequestList::BytesOf(entry), kMaxRequestBytes).bytes;
        bytes_->setText(QString::fromStdString(FormatSpaced(bytes, kMaxEntryText)));
        bytes_->setCursorPosition(0); // the start of the request in view
    } else {
        name_->clear();
        bytes_->clear();
    }
    // From here the fields count as equal to the entry, so Commit does not rewrite an entry that
    // was only looked at.
    name_->setModified(false);
    bytes_->setModified(false);
}

// Edited fields replace the current list entry, not the row just clicked, since the view may
// already have moved on. Unedited fields only make the view's row current. On false the list and
// the current entry are unchanged, and callers must not go on.
bool RequestListDialog::Commit() {
    if (name_->isModified() || bytes_->isModified()) {
        HexText decoded = ParseHexText(bytes_->text().toStdString(), kMaxRequestBytes);
        std::string name = name_->text().toStdString();
        if (decoded.bytes.empty() || name.empty()) {
            QApplication::beep();
            // The view goes back to the entry being edited. The flag stops that row change from
            // calling Commit again, which would refuse the same fields and beep once more.
            filling_ = true;
            view_->setCurrentRow(list_.Current());
            filling_ = false;
            (decoded.bytes.empty() ? bytes_ : name_)->setFocus();
            return false;
        }
        // A changed name can move the entry in the sorted list. Replace makes the new position
        // current, and Fill selects that row.
        list_.Replace(name, decoded.bytes);
        name_->setModified(false);
        bytes_->setModified(false);
        Fill();
    } else if (view_->currentRow() >= 0) {
        list_.SetCurrent(view_->currentRow());
    }
    FillFields();
    return true;
}

void RequestListDialog::New() {
    // AddEmpty changes the current entry, so pending edits must be stored in the old one first; if
    // they are refused, no entry is added.
    if (!Commit())
        return;
    list_.AddEmpty();
    Fill();
    FillFields();
    name_->setFocus();
}

void RequestListDialog::Delete() {
    if (!list_.DeleteCurrent())
        return;
    // Pending edits belonged to the deleted entry. They are dropped rather than committed to the
    // entry that takes its place.
    name_->setModified(false);
    bytes_->setModified(false);
    Fill();
    FillFields();
}

// Returns a port within range in every case, correcting the field and telling the user when it had
// to. With 4 ports, "7" becomes 4 and "0" becomes 1; text that is no number counts as 0 and so
// also becomes 1.
int RequestListDialog::PortFieldValue() {
    int high = std::max(1, outputPorts_); // with no port configured, port 1 is kept
    bool ok = false;
    int value = port_->text().trimmed().toInt(&ok);
    if (!ok || value < 1 || value > high) {
        value = std::clamp(ok ? value : 0, 1, high);
        port_->setText(QString::number(value));
        song::Ui().Report(song::Format("Value must be between %d and %d", 1, high));
    }
    port_->setModified(false);
    return value;
}

void RequestListDialog::CheckPort() {
    PortFieldValue();
}

void RequestListDialog::accept() {
    // Checked first: a dialog that stays open has stored nothing.
    const std::string extension = extension_->text().toStdString();
    if (!IsFileExtension(extension)) {
        song::Ui().Report("The file extension must be 1 to 3 letters or digits.");
        extension_->setFocus();
        extension_->selectAll();
        return;
    }
    // Commit can still refuse, so it comes before anything is stored; the list then includes the
    // edit in progress.
    if (!Commit())
        return;
    {
        song::WaitCursor wait;
        StoreRequests(settingsPath_, list_.Requests());
    }
    result_.sxExt = extension;
    // Clamped as a wide number before narrowing: "70000" gives 65535, where a plain cast would
    // give 4464. Text that is no number gives 0.
    result_.sxDelay = uint16_t(std::clamp(delay_->text().trimmed().toLongLong(), 0LL, 65535LL));
    // A port out of range is corrected rather than refused, so it does not keep the dialog open.
    result_.sysXPort = uint16_t(PortFieldValue() - 1);
    QDialog::accept();
}

bool RunRequestListDialog(QWidget* parent, const std::string& settingsPath, SysExSettings& settings,
                          int outputPorts, WindowHost host) {
    host = WithDefaults(std::move(host));
    RequestListDialog dialog(parent, settingsPath, settings, outputPorts);
    // On Cancel the caller's settings stay as they were, and the request list was not written
    // because only accept stores it.
    if (host.runModal(dialog) != QDialog::Accepted)
        return false;
    SysExSettings accepted = dialog.Result();
    // Limited before the comparison, so typing 5000 when the setting is already 1000 does not
    // count as a change.
    accepted.sxDelay = std::min<uint16_t>(accepted.sxDelay, 1000);
    bool changed = false;
    if (accepted.sxDelay != settings.sxDelay) {
        settings.sxDelay = accepted.sxDelay;
        changed = true;
    }
    if (accepted.sxExt != settings.sxExt) {
        settings.sxExt = accepted.sxExt;
        changed = true;
    }
    if (accepted.sysXPort != settings.sysXPort) {
        settings.sysXPort = accepted.sysXPort;
        changed = true;
    }
    // True tells the caller that `settings` now differs in at least one value. Edits to the
    // requests do not show here, as accept has already stored them.
    return changed;
}

} // namespace editor::sysex
