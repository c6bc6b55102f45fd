/*
 * Shows the summary of a track with two editable numbers and hands them on once the user accepts.
 * The dialog edits its own copy of the row, and each field's leave handler updates that copy and
 * sets `changed`. RunTrackInformationCommand applies the copy's numbers to the song only after an
 * accepted dialog, so cancelling leaves the row alone.
 */
#include "editor/editing/track_info_dialog.h"

#include "editor/editing/editing_dlg.h"
#include "editor/editing/track_info.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace editor::editing {

TrackInfoDialog::TrackInfoDialog(QWidget* parent, song::TrackIndex row,
                                 const song::TrackEntry& entry, int timebase,
                                 const DisplayOptions& options)
    : EditingDialog(parent, "TrackInfo", TrackInfoCaption(row).c_str()), entry(entry) {
    auto* layout = new QVBoxLayout(this);
    TrackInfoLines lines =
        DescribeTrack(entry, timebase, options.patchBase, *song::Song().noteNames, options.middleC);
    // The table only points at the strings in `lines`, which has to outlive the loop; each label
    // takes its own QString.
    const std::pair<int, const std::string*> statics[] = {
        {dlg::kInfoChannel, &lines.channel}, {dlg::kInfoLength, &lines.length},
        {dlg::kInfoSize, &lines.size},       {dlg::kInfoPolyphony, &lines.polyphony},
        {dlg::kInfoRange, &lines.range},     {dlg::kInfoPatch, &lines.patch}};
    for (const auto& [id, text] : statics) {
        auto* label = new QLabel(QString::fromStdString(*text), this);
        SetControlId(label, id);
        layout->addWidget(label);
    }
    auto* form = new QFormLayout;
    QLineEdit* velocity = AddEdit(dlg::kVelocityAdjust);
    QLineEdit* transpose = AddEdit(dlg::kTranspose);
    // Four characters are just enough for "-127".
    velocity->setMaxLength(4);
    transpose->setMaxLength(4);
    // Inside the constructor plain `entry` is the caller's const row, so this-> is needed to reach
    // the dialog's editable copy.
    velocity->setText(QString::number(this->entry.velocityAdjust));
    transpose->setText(QString::number(this->entry.transpose));
    SetLeave(velocity, [this, velocity] { Leave(velocity, this->entry.velocityAdjust); });
    SetLeave(transpose, [this, transpose] { Leave(transpose, this->entry.transpose); });
    AddRow(form, "&Velocity Adjust by:", velocity);
    AddRow(form, "&Semitones to Transpose:", transpose);
    layout->addLayout(form);
    AddButtons(layout);
}

// `value` refers into the dialog's copy. An unchanged number leaves `changed` alone, so just
// passing through a field does not count as an edit.
void TrackInfoDialog::Leave(QLineEdit* field, int8_t& value) {
    int v = RangedInt(field, -127, 127);
    if (v != value) {
        value = static_cast<int8_t>(v);
        field->setText(QString::number(v));
        changed = true;
    }
}

void TrackInfoDialog::accept() {
    // This has to run before `changed` is tested, since a field's handler is what sets the flag.
    LeaveChangedFields();
    if (changed)
        QDialog::accept();
    else
        QDialog::reject();
}

bool RunTrackInformationCommand(QWidget* parent, const DisplayOptions& options) {
    song::TrackTable& s = song::Song();
    TrackInfoDialog d(parent, s.currentTrack, s[s.currentTrack], s.timebase, options);
    if (RunDialog(d) != QDialog::Accepted)
        return false;
    return ApplyTrackInformation(d.entry.velocityAdjust, d.entry.transpose) == 0;
}

} // namespace editor::editing
