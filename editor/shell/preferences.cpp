/*
 * Builds a modal dialog from the shared EditorSettings and, on OK, writes the choices back into
 * it. Each number is shown in a combo box whose index is a shifted or scaled form of the stored
 * value, so the formula that fills a box and the one that reads it back must stay inverse. Cancel
 * leaves the settings as they were. Nothing goes to disk here: a real change sets settingsChanged,
 * which SaveSettings checks before it rewrites the stored values.
 */
#include "editor/shell/preferences.h"

#include "editor/base/message_box.h"
#include "editor/base/settings.h"
#include "editor/resources/dlg.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace editor {
namespace {

// A value outside the list gives index -1, a blank box, which Preferences leaves alone on OK
// unless the user picks an entry.
QComboBox* Combo(QWidget* parent, int id, const QStringList& items, int current) {
    auto* box = new QComboBox(parent);
    SetControlId(box, id);
    box->addItems(items);
    box->setCurrentIndex(current >= 0 && current < items.size() ? current : -1);
    return box;
}

QStringList Numbers(int from, int to, int step = 1) {
    QStringList list;
    for (int i = from; i <= to; i += step)
        list << QString::number(i);
    return list;
}

} // namespace

bool Preferences(QWidget* parent) {
    EditorSettings& s = Settings();
    QDialog dialog(parent);
    dialog.setObjectName("Preferences");
    dialog.setWindowTitle("Preferences");

    auto* patchGroup = new QGroupBox("Patch Numbers Start At", &dialog);
    auto* base0 = new QRadioButton("0", patchGroup);
    auto* base1 = new QRadioButton("1", patchGroup);
    SetControlId(base0, dlg::kPatchBase0);
    SetControlId(base1, dlg::kPatchBase1);
    (s.patchBse ? base1 : base0)->setChecked(true);
    auto* patchRow = new QHBoxLayout(patchGroup);
    patchRow->addWidget(base0);
    patchRow->addWidget(base1);
    patchRow->addStretch();

    // The stored octave is an offset: -2 to 1 become indexes 0 to 3, shown as 3 to 6, so a stored
    // 0 shows 5.
    auto* middleC = Combo(&dialog, dlg::kMiddleC, Numbers(3, 6), s.middleC + 2);
    auto* noteWidth = Combo(&dialog, dlg::kNoteWidth, Numbers(8, 32), s.noteX - 8);
    // Only odd heights are offered, so the index counts in steps of two: a height of 5 gives (5 -
    // 3) / 2 = 1, the second entry.
    auto* noteHeight = Combo(&dialog, dlg::kNoteHeight, Numbers(3, 11, 2), (s.noteY - 3) / 2);
    auto* velocity = Combo(&dialog, dlg::kVelocityScale, Numbers(1, 8), s.veloc - 1);

    auto* pianoGroup = new QGroupBox("Piano Roll", &dialog);
    auto* form = new QFormLayout(pianoGroup);
    form->addRow("Note &Width:", noteWidth);
    form->addRow("Note &Height:", noteHeight);
    form->addRow("&Velocity Scale:", velocity);
    auto* top = new QFormLayout;
    top->addRow("&Middle C Octave:", middleC);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    SetControlId(buttons->button(QDialogButtonBox::Ok), dlg::kOk);
    SetControlId(buttons->button(QDialogButtonBox::Cancel), dlg::kCancel);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);

    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(patchGroup);
    layout->addLayout(top);
    layout->addWidget(pianoGroup);
    layout->addWidget(buttons);
    CenterDialog(&dialog);

    if (ExecModal(dialog) != QDialog::Accepted)
        return false;

    bool changed = false;
    // Compares before writing, so that changed is raised only by a value that differs. The cast
    // brings the int back to the field's own type.
    auto take = [&changed](auto& value, int wanted) {
        if (value != wanted) {
            value = static_cast<std::remove_reference_t<decltype(value)>>(wanted);
            changed = true;
        }
    };
    take(s.patchBse, base1->isChecked() ? 1 : 0);
    if (middleC->currentIndex() >= 0)
        take(s.middleC, middleC->currentIndex() - 2);
    if (noteWidth->currentIndex() >= 0)
        take(s.noteX, noteWidth->currentIndex() + 8);
    if (noteHeight->currentIndex() >= 0)
        take(s.noteY, noteHeight->currentIndex() * 2 + 3);
    if (velocity->currentIndex() >= 0)
        take(s.veloc, velocity->currentIndex() + 1);
    // The flag is only ever raised here, so an earlier change still waiting to be saved is not
    // lost.
    if (changed)
        s.settingsChanged = true;
    return changed;
}

} // namespace editor
