/*
 * Each command here takes the same path: it fills a dialog from the remembered settings, runs it,
 * stores the choice back on OK and hands it to the track operation. The dialogs themselves change
 * nothing in the song; their public members carry the choice, and Accept() brings them up to date
 * before the command reads them. Merge and Split first commit the current track's edits, and a
 * failed commit ends the command. Merge also packs its own result and goes back to the earlier
 * track when it does not succeed.
 */
#include "editor/editing/merge_split_dialogs.h"

#include "editor/editing/editing_dlg.h"
#include "editor/editing/merge_split.h"
#include "editor/editing/text_convert.h"
#include "editor/editing/track_ops.h"
#include "song/song_ui.h"
#include "song/track_scan.h"
#include "song/track_storage.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>

namespace editor::editing {

// One static object serves all three commands. They write to it only after OK, except for
// replicateTo, whose first value is filled in before its dialog opens.
MergeSplitMemory& RememberedMergeSplit() {
    static MergeSplitMemory memory;
    return memory;
}

// --- Merge ---

MergeDialog::MergeDialog(QWidget* parent, int source, int into)
    : EditingDialog(parent, "MergeTrack", "Merge Track") {
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    const song::TrackTable& s = song::Song();
    // Rows are added in order from 0, so a box index is also a track index and Accept() can take
    // currentIndex() as it is.
    auto list = [&](int id, int selected) {
        auto* box = new QComboBox(this);
        SetControlId(box, id);
        for (int row = 0; row < s.usedTracks; ++row)
            box->addItem(song::Format("%2d: %s", row, s.rows[size_t(row)].name).c_str());
        // A remembered source can lie past the end of a shorter song: with 3 used tracks, a
        // remembered 5 gives -1, and the box starts with nothing chosen.
        box->setCurrentIndex(selected < s.usedTracks ? selected : -1);
        return box;
    };
    source_ = list(dlg::kMergeFrom, source);
    into_ = list(dlg::kMergeInto, into);
    AddRow(form, "&Merge Track:", source_);
    AddRow(form, "&Into Track:", into_);
    layout->addLayout(form);
    AddButtons(layout);
}

bool MergeDialog::Accept() {
    source = source_->currentIndex();
    into = into_->currentIndex();
    if (source < 0 || into < 0)
        reject(); // OK without a choice counts as Cancel
    return source >= 0 && into >= 0;
}

bool RunMergeCommand(QWidget* parent) {
    song::TrackTable& s = song::Song();
    MergeSplitMemory& m = RememberedMergeSplit();
    MergeDialog d(parent, m.mergeSource, s.currentTrack);
    if (RunDialog(d) != QDialog::Accepted)
        return false;
    // Stored before anything can fail, so a refused merge still offers this source next time.
    m.mergeSource = d.source;
    // A destination other than the current track: the current one is packed keeping an
    // undo state; the merge's own state replaces it below.
    if (song::CommitTrack(d.into != s.currentTrack))
        return false;
    // Read before MergeTrack, which may leave another track current; the check at the end compares
    // against it.
    const song::TrackIndex previous = s.currentTrack;
    song::WaitCursor wait;
    bool merged = MergeTrack(d.into, d.source) == 0;
    if (merged) {
        // The merged events are still expanded at this point. They count as merged only once
        // CommitTrack has packed them.
        song::ScanExpandedTrack(s.currentTrack);
        // Too big to pack (and said so): the destination stays as it was.
        merged = song::CommitTrack(true) == 0;
        if (!merged)
            song::DiscardExpanded();
    }
    // A refused merge leaves the user on the track they were on.
    if (!merged && s.currentTrack != previous)
        song::SwitchTrack(previous);
    return merged;
}

// --- Split ---

SplitDialog::SplitDialog(QWidget* parent, int mode, int key, int middleC)
    : EditingDialog(parent, "SplitTrack", "Split Type"), mode(mode),
      key(static_cast<uint8_t>(key & 0x7F)), middleC_(middleC) {
    auto* layout = new QVBoxLayout(this);
    auto* group = new QGroupBox("Split Track by:", this);
    auto* radios = new QFormLayout(group);
    modes_ = new QButtonGroup(this);
    const std::pair<int, const char*> choices[] = {{dlg::kSplitChannel, "&Channel"},
                                                   {dlg::kSplitEventType, "&Event Type"},
                                                   {dlg::kSplitNote, "Individual &Note"},
                                                   {dlg::kSplitAtNote, "&At Note:"}};
    // The key field is made after the radios so that Tab reaches it after "At Note:".
    for (const auto& [id, text] : choices) {
        auto* b = new QRadioButton(text, group);
        SetControlId(b, id);
        modes_->addButton(b, id);
    }
    key_ = AddEdit(dlg::kSplitKey, [this] { ReadKey(); });
    for (const auto& [id, text] : choices) {
        if (id == dlg::kSplitAtNote)
            radios->addRow(modes_->button(id), key_);
        else
            radios->addRow(modes_->button(id));
    }
    // The four ids must follow one another in SplitMode's order, since a mode is turned into an id
    // by adding it to the first. A mode outside 0..3 is clamped. setChecked() does not raise
    // idClicked, so the constructor calls ShowKey() itself.
    modes_->button(dlg::kSplitChannel + std::clamp(mode, 0, 3))->setChecked(true);
    connect(modes_, &QButtonGroup::idClicked, this, [this](int id) {
        this->mode = id - dlg::kSplitChannel;
        ShowKey();
    });
    layout->addWidget(group);
    AddButtons(layout);
    ShowKey();
}

// In the other modes the field is blank and disabled while `key` keeps its value, so going back to
// At Note shows the same note again.
void SplitDialog::ShowKey() {
    bool atNote = mode == 3;
    key_->setEnabled(atNote);
    SetFieldText(key_, atNote ? FormatNoteName(key, *song::Song().noteNames, middleC_) : "");
}

void SplitDialog::ReadKey() {
    ParseNoteName(FieldText(key_), middleC_, key); // an unreadable name keeps the key
    ShowKey();
}

bool SplitDialog::Accept() {
    mode = modes_->checkedId() - dlg::kSplitChannel;
    // Only At Note has text to read; in the other modes the field is blank and `key` stays as it
    // was.
    if (mode == 3)
        ReadKey();
    return true;
}

bool RunSplitCommand(QWidget* parent, int middleC) {
    MergeSplitMemory& m = RememberedMergeSplit();
    SplitDialog d(parent, m.splitMode, m.splitKey, middleC);
    if (RunDialog(d) != QDialog::Accepted)
        return false;
    m.splitMode = d.mode;
    m.splitKey = d.key;
    if (song::CommitTrack(false))
        return false;
    song::WaitCursor wait;
    // SplitTrack gives -1 when it could not split and 0 when it made no new row; both are reported
    // as no change.
    return SplitTrack(d.mode, d.key, song::Song().currentTrack) > 0;
}

// --- Replicate ---

ReplicateDialog::ReplicateDialog(QWidget* parent, uint32_t from, uint32_t to, uint32_t start,
                                 uint32_t copies, int timebase)
    : EditingDialog(parent, "Replicate", "Track Replicate"), timebase_(timebase) {
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    from_ = AddTimeEdit(dlg::kFrom, from, timebase);
    to_ = AddTimeEdit(dlg::kThrough, to, timebase);
    start_ = AddTimeEdit(dlg::kStartTime, start, timebase);
    copies_ = AddEdit(dlg::kCopies);
    copies_->setText(QString::number(copies));
    AddRow(form, "Replicate &From:", from_);
    AddRow(form, "&To:", to_);
    AddRow(form, "&Starting Time:", start_);
    AddRow(form, "&Number to Replicate:", copies_);
    layout->addLayout(form);
    AddButtons(layout);
}

bool ReplicateDialog::Accept() {
    from = ReadTimeField(from_, timebase_);
    to = ReadTimeField(to_, timebase_);
    start = ReadTimeField(start_, timebase_);
    bool ok = false;
    // Text that is not a number becomes 0, which the test below refuses.
    unsigned long n = copies_->text().trimmed().toULong(&ok);
    copies = ok ? static_cast<uint32_t>(std::min<unsigned long>(n, UINT32_MAX)) : 0;
    // Equal times are refused as well: copies are spaced to - from apart, so a zero length would
    // put them all at one time.
    return from < to && copies != 0; // otherwise the dialog stays, without a message
}

bool RunReplicateCommand(QWidget* parent) {
    MergeSplitMemory& m = RememberedMergeSplit();
    int timebase = std::max<int>(song::Song().timebase, 1);
    // At timebase 120 this gives 120 * 999 = 119880 ticks. The value is kept even when the dialog
    // is cancelled, so it is worked out once and does not follow a later change of timebase.
    if (m.replicateTo < 0)
        m.replicateTo = std::min<int64_t>(int64_t(timebase) * 999, song::kMaxRecordTime);
    ReplicateDialog d(parent, uint32_t(m.replicateFrom), uint32_t(m.replicateTo),
                      uint32_t(m.replicateStart), m.copies, timebase);
    if (RunDialog(d) != QDialog::Accepted)
        return false;
    m.replicateFrom = d.from;
    m.replicateTo = d.to;
    m.replicateStart = d.start;
    m.copies = d.copies;
    return RunOnCurrentTrack(
        [&](TrackIndex t) { return ReplicateSection(t, d.from, d.to, d.start, d.copies).status; });
}

} // namespace editor::editing
