/*
 * Builds the key, timebase, record filter, metronome and advanced dialogs and runs them as
 * commands. Each dialog edits its own copy of the settings: clicks on radios and check boxes go
 * into that copy at once, while most text fields and lists are read in Accept(). The command
 * copies the result out only after OK, then passes it to the song or to the SongDialogHost. The
 * metronome dialog also talks to the host while it is open, so that a mode change is heard during
 * a run. Ports and channels are stored from 0 but shown from 1.
 */
#include "editor/editing/song_dialogs_ui.h"

#include "editor/editing/editing_dlg.h"
#include "editor/editing/text_convert.h"
#include "song/song_ui.h"
#include "song/track_table.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>

namespace editor::editing {

namespace {

// The control id doubles as the id in the group, so idClicked handlers can compare directly with
// the dlg constants. The group does not own the button; `parent` does.
QRadioButton* Radio(QWidget* parent, QButtonGroup* group, int id, const char* text) {
    auto* b = new QRadioButton(text, parent);
    SetControlId(b, id);
    group->addButton(b, id);
    return b;
}

QCheckBox* Check(QWidget* parent, int id, const char* text, bool checked) {
    auto* b = new QCheckBox(text, parent);
    SetControlId(b, id);
    b->setChecked(checked);
    return b;
}

} // namespace

// --- Song Key ---

SongKeyDialog::SongKeyDialog(QWidget* parent, int key, int minor)
    : EditingDialog(parent, "SongKey", "Song Key"), key(key), minor(minor) {
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    keys_ = new QComboBox(this);
    SetControlId(keys_, dlg::kSongKeyList);
    for (const char* name : song::kKeyNames)
        keys_->addItem(name);
    // A key outside 0..14 starts with nothing chosen.
    keys_->setCurrentIndex(key >= 0 && key <= 14 ? key : -1);
    AddRow(form, "&Song Key:", keys_);
    layout->addLayout(form);
    auto* scale = new QGroupBox("Scale:", this);
    auto* radios = new QHBoxLayout(scale);
    auto* group = new QButtonGroup(this);
    radios->addWidget(Radio(scale, group, dlg::kMajor, "&Major"));
    radios->addWidget(Radio(scale, group, dlg::kMinor, "Mi&nor"));
    group->button(minor ? dlg::kMinor : dlg::kMajor)->setChecked(true);
    // Only clicks change the member. Checking the radio above does not raise idClicked, and
    // `minor` already holds the starting value.
    connect(group, &QButtonGroup::idClicked, this,
            [this](int id) { this->minor = id == dlg::kMinor ? 1 : 0; });
    layout->addWidget(scale);
    AddButtons(layout);
}

// The index is -1 when nothing is chosen. That is still accepted: SetSongKey then keeps the old
// key and applies only the major or minor choice.
bool SongKeyDialog::Accept() {
    key = keys_->currentIndex();
    return true;
}

bool RunSongKeyCommand(QWidget* parent) {
    song::TrackTable& s = song::Song();
    SongKeyDialog d(parent, s.songKey, s.minorKey);
    if (RunDialog(d) != QDialog::Accepted) {
        // Cancel leaves songKey and minorKey alone, but the note names are set again all the same.
        song::SetNoteNames();
        return false;
    }
    SetSongKey(d.key, d.minor);
    return true;
}

// --- Time Base ---

TimeBaseDialog::TimeBaseDialog(QWidget* parent, int timebase)
    : EditingDialog(parent, "TimeBase", "Time Base"), timebase(timebase) {
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    choices_ = new QComboBox(this);
    SetControlId(choices_, dlg::kTicksPerBeat);
    for (int choice : kTimeBaseChoices)
        choices_->addItem(QString::number(choice));
    // findText() gives -1 for a timebase that is not in the list, such as 100; the box then starts
    // empty and OK is refused until a choice is made.
    choices_->setCurrentIndex(choices_->findText(QString::number(timebase)));
    AddRow(form, "&Ticks per Beat:", choices_);
    layout->addLayout(form);
    auto* current = new QLabel(song::Format("Current timebase: %d", timebase).c_str(), this);
    SetControlId(current, dlg::kCurrentTimeBase);
    layout->addWidget(current);
    AddButtons(layout);
}

bool TimeBaseDialog::Accept() {
    int i = choices_->currentIndex();
    if (i < 0)
        return false; // nothing chosen: the dialog stays
    // The box was filled from the same array in the same order, so the index fits both: index 3 is
    // 120.
    timebase = kTimeBaseChoices[i];
    return true;
}

// Choosing the timebase the song already has counts as no change, so nothing is rescaled and the
// undo state survives.
bool RunTimeBaseCommand(QWidget* parent) {
    TimeBaseDialog d(parent, song::Song().timebase);
    if (RunDialog(d) != QDialog::Accepted || d.timebase == song::Song().timebase)
        return false;
    return ChangeTimeBase(d.timebase) == 0;
}

// --- Record Filter ---

RecordFilterDialog::RecordFilterDialog(QWidget* parent, const RecordFilterValues& values)
    : EditingDialog(parent, "RecordFilter", "Record Filter"), mask(RecordFilterMask(values)) {
    // The order of the texts is fixed by the mask: text i belongs to bit i + 1, and the control
    // ids count up from kTypeNote in the same order.
    static const char* const kTexts[7] = {
        "&Note Events",         "&Key Pressure", "&Control Change",  "&Program Change",
        "Channel &After Touch", "Pitch &Wheel",  "System E&xclusive"};
    auto* layout = new QVBoxLayout(this);
    auto* group = new QGroupBox("Record the following events:", this);
    auto* boxes = new QVBoxLayout(group);
    for (int i = 0; i < 7; ++i) {
        // Box 0 (notes) gets bit 1, 0x02, and box 6 (System Exclusive) gets bit 7, 0x80. Bit 0 has
        // no box and passes through unchanged.
        uint8_t bit = static_cast<uint8_t>(1u << (i + 1));
        // The sense is reversed: a set bit means "not recorded", so the box is checked when its
        // bit is clear.
        QCheckBox* box = Check(group, dlg::kTypeNote + i, kTexts[i], !(mask & bit));
        // Flipping the bit is enough because box and bit start in step and each click changes
        // both. The mask is therefore up to date at any time, and this dialog needs no Accept() of
        // its own.
        connect(box, &QCheckBox::clicked, this, [this, bit] { mask ^= bit; });
        boxes->addWidget(box);
    }
    layout->addWidget(group);
    AddButtons(layout);
}

bool RunRecordFilterCommand(QWidget* parent, RecordFilterValues& values) {
    RecordFilterDialog d(parent, values);
    if (RunDialog(d) != QDialog::Accepted)
        return false;
    values = RecordFilterFromMask(d.mask);
    return true;
}

// --- Metronome ---

MetronomeDialog::MetronomeDialog(QWidget* parent, const MetronomeValues& values, int middleC,
                                 SongDialogHost& host)
    : EditingDialog(parent, "Metronome", "MIDI Metronome"), values(values), middleC_(middleC),
      ports_(std::max(host.OutputPorts(), 1)), host_(host) {
    const song::NoteNameTable& names = *song::Song().noteNames;
    auto* layout = new QVBoxLayout(this);
    // Builds one group for a kind of beat and hands its three fields back through n, c and v. The
    // note comes in as a reference because the leave handler goes on writing to it after the
    // constructor has ended; the callers must pass a member of this->values, not of the `values`
    // parameter, which has the same name here.
    auto beat = [&](const char* title, int noteId, int channelId, int velocityId, uint8_t& note,
                    int channel, int velocity, QLineEdit*& n, QLineEdit*& c, QLineEdit*& v) {
        auto* group = new QGroupBox(title, this);
        auto* form = new QFormLayout(group);
        n = AddEdit(noteId);
        SetFieldText(n, FormatNoteName(note, names, middleC));
        // The handler outlives this call, so it takes its own copy of the field pointer.
        QLineEdit* field = n;
        SetLeave(n, [this, field, &note] { ReadNote(field, note); });
        // A stored channel of 9 is shown as 10; Accept() subtracts the 1 again.
        c = AddRangedEdit(channelId, channel + 1, 1, 16);
        v = AddRangedEdit(velocityId, velocity, 1, 127);
        AddRow(form, "Note", n);
        AddRow(form, "Channel", c);
        AddRow(form, "Velocity", v);
        layout->addWidget(group);
    };
    beat("&First Beat:", dlg::kFirstNote, dlg::kFirstChannel, dlg::kFirstVelocity,
         this->values.metNt1, values.metCh1, values.metVc1, note1_, channel1_, velocity1_);
    beat("&Other Beats:", dlg::kOtherNote, dlg::kOtherChannel, dlg::kOtherVelocity,
         this->values.metNt2, values.metCh2, values.metVc2, note2_, channel2_, velocity2_);

    auto* group = new QGroupBox("&Metronome", this);
    auto* box = new QVBoxLayout(group);
    auto* modes = new QButtonGroup(this);
    box->addWidget(Radio(group, modes, dlg::kMetronomeOff, "Off"));
    box->addWidget(Radio(group, modes, dlg::kMetronomeOn, "On"));
    box->addWidget(Radio(group, modes, dlg::kMetronomeAccented, "Accented"));
    // The three ids must follow one another as off, on, accented, to match metro values 0, 1 and
    // 2. Anything above 2 is shown as accented.
    modes->button(dlg::kMetronomeOff + std::min<int>(values.metro, 2))->setChecked(true);
    connect(modes, &QButtonGroup::idClicked, this, [this](int id) {
        this->values.metro = static_cast<uint16_t>(id - dlg::kMetronomeOff);
        Live();
    });
    auto* form = new QFormLayout;
    // ports_ is at least 1 even when the host reports no output ports, so the range 1..ports_ is
    // never empty.
    port_ = AddRangedEdit(dlg::kMetronomePort, values.metPort + 1, 1, ports_);
    AddRow(form, "&Port:", port_);
    box->addLayout(form);
    QCheckBox* recordOnly = Check(group, dlg::kRecordOnly, "Record Only", values.recOnly);
    // Toggled rather than read from the box; the two stay in step because the box started from the
    // same value.
    connect(recordOnly, &QCheckBox::clicked, this, [this] {
        this->values.recOnly = this->values.recOnly ? 0 : 1;
        Live();
    });
    box->addWidget(recordOnly);
    layout->addWidget(group);
    AddButtons(layout);
}

// The name is written back in either case, so the field ends up showing the note that is really
// held.
void MetronomeDialog::ReadNote(QLineEdit* field, uint8_t& note) {
    ParseNoteName(FieldText(field), middleC_, note); // an unreadable name keeps the note
    SetFieldText(field, FormatNoteName(note, *song::Song().noteNames, middleC_));
}

// Sends the mode in force now, without waiting for OK. With Record Only set, a run that only plays
// gets mode 0 whatever the radios say. Nothing is sent when no run is going on.
void MetronomeDialog::Live() {
    if (host_.Running())
        host_.SetMetronomeMode(CountInTicks(values.countIn, song::Song().timebase),
                               LiveMetronomeMode(values.metro, values.recOnly, host_.Recording()));
}

// The notes are read again here, which takes in text from a field that has not been left yet. Mode
// and Record Only need no reading, since their clicks have already stored them.
bool MetronomeDialog::Accept() {
    ReadNote(note1_, values.metNt1);
    ReadNote(note2_, values.metNt2);
    values.metCh1 = static_cast<uint8_t>(RangedInt(channel1_, 1, 16) - 1);
    values.metCh2 = static_cast<uint8_t>(RangedInt(channel2_, 1, 16) - 1);
    values.metVc1 = static_cast<uint8_t>(RangedInt(velocity1_, 1, 127));
    values.metVc2 = static_cast<uint8_t>(RangedInt(velocity2_, 1, 127));
    values.metPort = static_cast<uint16_t>(RangedInt(port_, 1, ports_) - 1);
    return true;
}

bool RunMetronomeCommand(QWidget* parent, MetronomeValues& values, int middleC,
                         SongDialogHost& host) {
    MetronomeDialog d(parent, values, middleC, host);
    if (RunDialog(d) != QDialog::Accepted)
        return false;
    values = d.values;
    // The notes, channels, velocities and port reach a run only here, after OK; Live() sends just
    // the mode and the count-in.
    if (host.Running())
        host.SetMetronomeClicks(values);
    return true;
}

// --- Advanced ---

AdvancedDialog::AdvancedDialog(QWidget* parent, const AdvancedValues& values, int outputPorts)
    : EditingDialog(parent, "Advanced", "Advanced Options"), values(values),
      ports_(std::max(outputPorts, 1)) {
    auto* layout = new QVBoxLayout(this);
    auto* portsBox = new QGroupBox("Select the &Port for:", this);
    auto* ports = new QFormLayout(portsBox);
    thru_ = AddRangedEdit(dlg::kThruPort, values.thruPort + 1, 1, ports_);
    realTime_ = AddRangedEdit(dlg::kRealTimePort, values.rtPort + 1, 1, ports_);
    AddRow(ports, "Thru Events:", thru_);
    AddRow(ports, "Real Time Events:", realTime_);
    layout->addWidget(portsBox);

    auto* messages = new QGroupBox("&MIDI Messages:", this);
    auto* boxes = new QVBoxLayout(messages);
    wait_ = Check(messages, dlg::kWaitForStart, "Wait for MIDI Start", values.realTime);
    clocks_ = Check(messages, dlg::kSendClocks, "Send MIDI Clocks", values.sendClk);
    startStop_ = Check(messages, dlg::kSendStartStop, "Send MIDI Start/Stop", values.sendRT);
    // These handlers listen to clicked, which setChecked() does not raise, so ShowChoices() can
    // set the boxes without writing back into the values.
    connect(wait_, &QCheckBox::clicked, this, [this](bool on) { this->values.realTime = on; });
    connect(clocks_, &QCheckBox::clicked, this, [this](bool on) { this->values.sendClk = on; });
    connect(startStop_, &QCheckBox::clicked, this, [this](bool on) { this->values.sendRT = on; });
    boxes->addWidget(wait_);
    boxes->addWidget(clocks_);
    boxes->addWidget(startStop_);
    layout->addWidget(messages);

    auto* clock = new QGroupBox("&Clock Source", this);
    auto* radios = new QHBoxLayout(clock);
    // Neither radio is checked yet; the ShowChoices() call at the end of the constructor does
    // that.
    source_ = new QButtonGroup(this);
    radios->addWidget(Radio(clock, source_, dlg::kClockInternal, "Internal"));
    radios->addWidget(Radio(clock, source_, dlg::kClockMidi, "MIDI"));
    connect(source_, &QButtonGroup::idClicked, this,
            [this](int id) { this->values.syncMode = id == dlg::kClockMidi ? 1 : 0; });
    layout->addWidget(clock);

    auto* form = new QFormLayout;
    timer_ = AddRangedEdit(dlg::kTimerResolution, values.timer, 1, 10);
    AddRow(form, "&Timer Resolution (msec):", timer_);
    layout->addLayout(form);
    auto* reset = new QPushButton("&Reset to Defaults", this);
    SetControlId(reset, dlg::kResetDefaults);
    // Push buttons in a dialog are auto-default unless told otherwise; with this off, Enter does
    // not trigger the reset.
    reset->setAutoDefault(false);
    // Resets the dialog's copy only, so Cancel still drops it. The port fields are left as the
    // user typed them.
    connect(reset, &QPushButton::clicked, this, [this] {
        ResetAdvancedDefaults(this->values);
        ShowChoices();
    });
    layout->addWidget(reset);
    AddButtons(layout);
    ShowChoices();
}

// Shows the values the reset can change, which is why the two port fields are not touched here.
// Text typed for the timer is replaced by values.timer.
void AdvancedDialog::ShowChoices() {
    wait_->setChecked(values.realTime);
    clocks_->setChecked(values.sendClk);
    startStop_->setChecked(values.sendRT);
    source_->button(values.syncMode ? dlg::kClockMidi : dlg::kClockInternal)->setChecked(true);
    timer_->setText(QString::number(values.timer));
}

// Only the text fields are read; the boxes and the clock source are already in `values`. A port
// shown as 1 is stored as 0.
bool AdvancedDialog::Accept() {
    values.thruPort = static_cast<uint16_t>(RangedInt(thru_, 1, ports_) - 1);
    values.rtPort = static_cast<uint16_t>(RangedInt(realTime_, 1, ports_) - 1);
    values.timer = static_cast<uint16_t>(RangedInt(timer_, 1, 10));
    return true;
}

bool RunAdvancedCommand(QWidget* parent, AdvancedValues& values, SongDialogHost& host) {
    AdvancedDialog d(parent, values, host.OutputPorts());
    if (RunDialog(d) != QDialog::Accepted)
        return false;
    values = d.values;
    // Called after every OK, whether or not a run is going on, and after the caller's values have
    // been updated.
    host.ApplyAdvanced(values);
    return true;
}

} // namespace editor::editing
