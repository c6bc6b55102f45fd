/*
 * Reads a ROL song once its dialog is visible, lets the user give each instrument name a patch
 * number, and passes the choices on when OK is pressed. The read is queued by the constructor and
 * runs from the dialog's event loop, filling the list and selecting the first row. The list holds
 * programs without patchBase; the tree and the edit show them with it added. The edit belongs to
 * the row in shown_, so a typed value is committed to that row before another is shown or the
 * dialog is accepted.
 */
#include "editor/import/rol_import_dialog.h"

#include "editor/import/control_id.h"
#include "editor/import/import_dlg.h"
#include "song/track_table.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace editor::import {

RolImportDialog::RolImportDialog(QWidget* parent, std::string path, RolOptions options)
    : QDialog(parent), path_(std::move(path)), options_(std::move(options)) {
    setWindowTitle("ROL Patch Assignments");
    auto* layout = new QVBoxLayout(this);
    view_ = new QTreeWidget(this);
    SetControlId(view_, dlg::kInstrumentList);
    view_->setColumnCount(2);
    view_->setHeaderLabels({"ROL Instrument", "Patch"}); // headers take no mnemonic
    view_->setRootIsDecorated(false);
    view_->header()->setStretchLastSection(false);
    view_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    view_->setMinimumSize(260, 200);
    layout->addWidget(view_);

    auto* row = new QHBoxLayout;
    auto* label = new QLabel("&Patch Number:", this);
    patch_ = new QLineEdit(this);
    SetControlId(patch_, dlg::kPatchNumber);
    patch_->setMaxLength(3);
    label->setBuddy(patch_);
    row->addWidget(label);
    row->addWidget(patch_);
    layout->addLayout(row);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    SetControlId(buttons->button(QDialogButtonBox::Ok), dlg::kOk);
    SetControlId(buttons->button(QDialogButtonBox::Cancel), dlg::kCancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    connect(view_, &QTreeWidget::currentItemChanged, this, [this] { SelectionChanged(); });
    connect(patch_, &QLineEdit::editingFinished, this, [this] { CommitEdit(); });

    // The import runs once the dialog is on the screen, so the user sees it working.
    QTimer::singleShot(0, this, [this] {
        // The test skips the read when Import() was already called directly. A failed read closes
        // the dialog as Cancel does.
        if (!imported_ && !Import())
            reject();
    });
}

bool RolImportDialog::Import() {
    // Set before the read, so a failed attempt is not repeated by the queued call.
    imported_ = true;
    list_.clear();
    if (ReadRolFile(path_, options_, list_) != 0)
        return false;
    Refill();
    // Making the first row current emits currentItemChanged, and SelectionChanged then puts its
    // program in the edit.
    if (!list_.empty())
        view_->setCurrentItem(view_->topLevelItem(0));
    return true;
}

void RolImportDialog::Refill() {
    view_->clear();
    // Rows are added in list order, so a row's index in the tree is also its index in list_.
    // CommitEdit and ShowSelected rely on that.
    for (const RolAssignment& line : list_) {
        auto* item = new QTreeWidgetItem(view_);
        item->setText(0, QString::fromLatin1(line.name.c_str()));
        item->setText(1, QString::number(line.program + options_.patchBase));
    }
}

void RolImportDialog::CommitEdit() {
    // setText() resets the modified flag, so only text the user typed gets past this test.
    if (shown_ < 0 || shown_ >= int(list_.size()) || !patch_->isModified())
        return;
    bool ok = false;
    int value = patch_->text().trimmed().toInt(&ok);
    RolAssignment& line = list_[size_t(shown_)];
    // Text that is no number counts as 0. With a patchBase of 1, "200" becomes 199 and is stored
    // as 127, shown as 128; an empty edit becomes -1 and is stored as 0, shown as 1.
    line.program = std::clamp((ok ? value : 0) - options_.patchBase, 0, 127);
    if (QTreeWidgetItem* item = view_->topLevelItem(shown_))
        item->setText(1, QString::number(line.program + options_.patchBase));
    patch_->setText(QString::number(line.program + options_.patchBase));
    patch_->setModified(false);
}

void RolImportDialog::ShowSelected() {
    // Without a current item the index is -1, which empties the edit and makes CommitEdit do
    // nothing.
    shown_ = view_->indexOfTopLevelItem(view_->currentItem());
    if (shown_ >= 0 && shown_ < int(list_.size()))
        patch_->setText(QString::number(list_[size_t(shown_)].program + options_.patchBase));
    else
        patch_->clear();
    patch_->setModified(false);
}

void RolImportDialog::SelectionChanged() {
    // The tree has already moved on, but shown_ still names the old row, so the commit must come
    // before ShowSelected changes it.
    CommitEdit();
    ShowSelected();
}

void RolImportDialog::accept() {
    // Takes in a number still in the edit before the list is applied.
    CommitEdit();
    ApplyRolPatches(list_, options_);
    QDialog::accept();
}

int RunRolImport(QWidget* parent, const std::string& path, const RolOptions& options,
                 const ModalRunner& run) {
    song::NewSong();
    RolImportDialog dialog(parent, path, options);
    // An empty runner means the dialog runs its own exec().
    int result = run ? run(dialog) : dialog.exec();
    if (result != QDialog::Accepted) {
        song::NewSong(); // no partial song remains
        return 1;
    }
    return 0;
}

} // namespace editor::import
