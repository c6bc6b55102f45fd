/*
 * Asks for the settings of each track operation and runs it on the current track. The constructors
 * fill the fields and the Accept methods copy them into public members, returning false to keep
 * the dialog open. Each Run command builds its dialog from the shared TrackOpMemory, stores the
 * accepted values there, and passes the work to RunOnCurrentTrack. The values are stored before
 * the operation runs, so they are offered again even if it fails, while cancelling leaves the
 * memory as it was.
 */
#include "editor/editing/track_ops_dialogs.h"

#include "editor/editing/editing_dlg.h"
#include "editor/editing/track_ops.h"
#include "song/song_ui.h"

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
#include <climits>

namespace editor::editing {

namespace {

struct TypeBox {
    int id;
    const char* text;
};
// The event types, as the type dialog names them.
const TypeBox kTypeBoxes[] = {
    {dlg::kTypeTempo, "&Tempo Change"},       {dlg::kTypeTimeSignature, "T&ime Signature"},
    {dlg::kTypeText, "Te&xt Event"},          {dlg::kTypeNote, "&Note On"},
    {dlg::kTypeKeyPressure, "&Key Pressure"}, {dlg::kTypeControl, "&Control Change"},
    {dlg::kTypeProgram, "&Program Change"},   {dlg::kTypeChannelPressure, "Channel &After Touch"},
    {dlg::kTypePitchWheel, "Pitch &Wheel"},   {dlg::kTypeSysEx, "&System Exclusive"},
};

QRadioButton* Radio(QWidget* parent, QButtonGroup* group, int id, const char* text) {
    auto* b = new QRadioButton(text, parent);
    // The control id doubles as the button group's id, so checkedId and idClicked can be compared
    // with the dlg constants directly.
    SetControlId(b, id);
    group->addButton(b, id);
    return b;
}

int32_t ToInt32(long v) {
    // Limits instead of cutting off upper bits, so an oversized number keeps its sign and a
    // nonzero divisor cannot turn into 0.
    return static_cast<int32_t>(std::clamp<long>(v, INT32_MIN, INT32_MAX));
}

} // namespace

TrackOpMemory& Remembered() {
    // One instance lasts for the whole run of the program and is shared by all commands here,
    // whichever track is current.
    static TrackOpMemory memory;
    return memory;
}

// --- Change Channel ---

ChangeChannelDialog::ChangeChannelDialog(QWidget* parent, int from, int through, int to)
    : EditingDialog(parent, "ChangeChannel", "Track Channel") {
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    to_ = AddRangedEdit(dlg::kNewChannel, to, 1, 16);
    from_ = AddRangedEdit(dlg::kFrom, from, 1, 16);
    through_ = AddRangedEdit(dlg::kThrough, through, 1, 16);
    AddRow(form, "&Set the channel to:", to_);
    AddRow(form, "&For events on channel:", from_);
    AddRow(form, "&Through channel:", through_);
    layout->addLayout(form);
    AddButtons(layout);
}

bool ChangeChannelDialog::Accept() {
    // The fields are read back with the same 1..16 range they were created with; `from` and
    // `through` are not compared with each other.
    to = RangedInt(to_, 1, 16);
    from = RangedInt(from_, 1, 16);
    through = RangedInt(through_, 1, 16);
    return true;
}

// --- Filter Events ---

FilterEventsDialog::FilterEventsDialog(QWidget* parent, unsigned kinds)
    : EditingDialog(parent, "FilterEvents", "Filter Events"), kinds(kinds) {
    auto* layout = new QVBoxLayout(this);
    auto* group = new QGroupBox("Select the types of events to be deleted:", this);
    auto* boxes = new QVBoxLayout(group);
    for (const TypeBox& t : kTypeBoxes) {
        auto* box = new QCheckBox(t.text, group);
        SetControlId(box, t.id);
        // The bit number is the box's id counted from kTypeTempo, and RunFilterEventsCommand
        // multiplies it by 16 to get the status kind. Bit 9, for example, selects 0x90, so the
        // spacing of the ids matters.
        unsigned bit = 1u << (t.id - dlg::kTypeTempo);
        box->setChecked(kinds & bit);
        // Flipping the bit works because box and bit start out equal, and Qt sends clicked for
        // user actions but not for setChecked.
        connect(box, &QCheckBox::clicked, this, [this, bit] { this->kinds ^= bit; });
        boxes->addWidget(box);
    }
    layout->addWidget(group);
    AddButtons(layout);
}

// --- Filter Channel ---

FilterChannelDialog::FilterChannelDialog(QWidget* parent, int from, int through)
    : EditingDialog(parent, "FilterChannel", "Filter Channel") {
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    from_ = AddRangedEdit(dlg::kFrom, from, 1, 16);
    through_ = AddRangedEdit(dlg::kThrough, through, 1, 16);
    AddRow(form, "&Delete all events on channel:", from_);
    AddRow(form, "&Through to channel:", through_);
    layout->addLayout(form);
    AddButtons(layout);
}

bool FilterChannelDialog::Accept() {
    // These stay in 1..16 as shown to the user; the command subtracts 1 for FilterChannel.
    from = RangedInt(from_, 1, 16);
    through = RangedInt(through_, 1, 16);
    return true;
}

// --- Transpose ---

TransposeDialog::TransposeDialog(QWidget* parent, bool inKey, int semitones, int tones, int songKey)
    : EditingDialog(parent, "Transpose", "Transpose"), inKey(inKey), key(songKey) {
    auto* layout = new QVBoxLayout(this);
    auto* modes = new QButtonGroup(this);
    auto* grid = new QFormLayout;
    // Made in reading order, which is the order Tab takes.
    QRadioButton* bySemitones = Radio(this, modes, dlg::kBySemitones, "&Number of Semitones:");
    semitones_ = AddRangedEdit(dlg::kSemitones, semitones, -127, 127);
    grid->addRow(bySemitones, semitones_);
    grid->addRow(Radio(this, modes, dlg::kInKey, "In &Key"), new QWidget(this));
    keys_ = new QComboBox(this);
    SetControlId(keys_, dlg::kSongKeyList);
    for (const char* name : song::kKeyNames)
        keys_->addItem(name);
    // A song key outside the 15 entries falls back to 7, the entry whose tonic is C.
    keys_->setCurrentIndex(songKey >= 0 && songKey <= 14 ? songKey : 7);
    AddRow(grid, "&Song Key:", keys_);
    tones_ = AddRangedEdit(dlg::kTones, tones, -127, 127);
    AddRow(grid, "Number of &Tones:", tones_);
    layout->addLayout(grid);
    AddButtons(layout);
    // Checking a button from code does not send idClicked, so the constructor calls ShowMode
    // itself at the end.
    modes->button(inKey ? dlg::kInKey : dlg::kBySemitones)->setChecked(true);
    connect(modes, &QButtonGroup::idClicked, this, [this](int id) {
        this->inKey = id == dlg::kInKey;
        ShowMode();
    });
    ShowMode();
}

void TransposeDialog::ShowMode() {
    // Only the fields of the chosen mode can be edited; the others keep their contents for a
    // switch back.
    semitones_->setEnabled(!inKey);
    keys_->setEnabled(inKey);
    tones_->setEnabled(inKey);
}

bool TransposeDialog::Accept() {
    // Both numbers are read whatever the mode, so the one not in use is remembered too.
    semitones = RangedInt(semitones_, -127, 127);
    tones = RangedInt(tones_, -127, 127);
    // The list position is used directly as the key-table entry, so the names must stay in that
    // table's order.
    key = keys_->currentIndex();
    return true;
}

// --- Quantize ---

QuantizeDialog::QuantizeDialog(QWidget* parent, int mode, int interval, int timebase)
    : EditingDialog(parent, "Quantise", "Quantize"), timebase_(std::max(timebase, 1)) {
    auto* layout = new QVBoxLayout(this);
    auto* group = new QGroupBox("Note Lengths should be:", this);
    auto* radios = new QVBoxLayout(group);
    modes_ = new QButtonGroup(this);
    radios->addWidget(Radio(group, modes_, dlg::kLengthsUnaffected, "&Unaffected"));
    radios->addWidget(Radio(group, modes_, dlg::kLengthsAligned, "&Aligned (quantized too)"));
    radios->addWidget(Radio(group, modes_, dlg::kLengthsEqual, "&Equal to Time Interval"));
    // The three button ids follow one another in the order of QuantizeMode, so a mode is an offset
    // from the first. The clamp ensures that a button is found.
    modes_->button(dlg::kLengthsUnaffected + std::clamp(mode, 0, 2))->setChecked(true);
    layout->addWidget(group);
    auto* form = new QFormLayout;
    // The longest interval is one beat. The constructor keeps timebase_ at 1 or more, so this
    // range is never empty.
    interval_ = AddRangedEdit(dlg::kInterval, interval, 1, timebase_);
    AddRow(form, "&Time Interval:", interval_);
    layout->addLayout(form);
    auto* ticks = new QLabel(song::Format("There are %d ticks per beat", timebase_).c_str(), this);
    SetControlId(ticks, dlg::kTicksPerBeat);
    layout->addWidget(ticks);
    AddButtons(layout);
}

bool QuantizeDialog::Accept() {
    interval = RangedInt(interval_, 1, timebase_);
    // Reverses the offset used in the constructor; one of the buttons has been checked since then,
    // so checkedId is valid.
    mode = modes_->checkedId() - dlg::kLengthsUnaffected;
    return true;
}

// --- Transform ---

TransformDialog::TransformDialog(QWidget* parent, int kindIndex, int controller, int add,
                                 int multiply, int divide)
    : EditingDialog(parent, "Transform", "Track Transform"), kindIndex(kindIndex),
      controller(controller) {
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    kinds_ = new QComboBox(this);
    SetControlId(kinds_, dlg::kEventType);
    // Names are added in the order of kTransformKinds, which lets the list position select the
    // kind later.
    for (const char* name : kTransformNames)
        kinds_->addItem(name);
    kinds_->setCurrentIndex(std::clamp(kindIndex, 0, 7));
    AddRow(form, "&Event Type:", kinds_);
    controller_ = AddEdit(dlg::kController);
    AddRow(form, "&Controller Number:", controller_);
    layout->addLayout(form);
    auto* group = new QGroupBox("Transform Events by:", this);
    auto* by = new QFormLayout(group);
    add_ = AddEdit(dlg::kAdd);
    multiply_ = AddEdit(dlg::kMultiply);
    divide_ = AddEdit(dlg::kDivide);
    add_->setText(QString::number(add));
    multiply_->setText(QString::number(multiply));
    divide_->setText(QString::number(divide));
    AddRow(by, "&Adding:", add_);
    AddRow(by, "&Multiplying by:", multiply_);
    AddRow(by, "then &Dividing by:", divide_);
    layout->addWidget(group);
    AddButtons(layout);
    // Connected only after the starting entry is set, so the controller field still needs the
    // direct ShowController call below.
    connect(kinds_, &QComboBox::currentIndexChanged, this, [this] { ShowController(); });
    // No division by zero can be asked for.
    connect(divide_, &QLineEdit::textChanged, this,
            [this] { okButton()->setEnabled(FieldLong(divide_) != 0); });
    // The texts were set before the connection was made, so the button's first state is worked out
    // here.
    okButton()->setEnabled(FieldLong(divide_) != 0);
    ShowController();
}

void TransformDialog::ShowController() {
    // Position 2 is Control Change, the one kind for which TransformTrack looks at the controller.
    bool control = kinds_->currentIndex() == 2;
    controller_->setEnabled(control);
    // The field is blanked for other kinds while `controller` keeps its number. Coming back to
    // Control Change shows that stored number, not one typed before switching away.
    controller_->setText(control ? QString::number(controller) : QString());
}

bool TransformDialog::Accept() {
    kindIndex = kinds_->currentIndex();
    // For other kinds the field is blank, and reading it would replace the remembered controller
    // number.
    if (kindIndex == 2)
        controller = RangedInt(controller_, 0, 127);
    add = ToInt32(FieldLong(add_));
    multiply = ToInt32(FieldLong(multiply_));
    divide = ToInt32(FieldLong(divide_));
    // Tests the divisor again as it was finally read, since TransformTrack refuses 0.
    return divide != 0;
}

// --- Clear Section ---

ClearSectionDialog::ClearSectionDialog(QWidget* parent, uint32_t from, uint32_t to, int timebase)
    : EditingDialog(parent, "DeleteSection", "Track Clear Section"), timebase_(timebase) {
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("Delete all events in track", this));
    layout->addWidget(new QLabel("that occur between:", this));
    auto* form = new QFormLayout;
    from_ = AddTimeEdit(dlg::kFrom, from, timebase);
    to_ = AddTimeEdit(dlg::kThrough, to, timebase);
    AddRow(form, "&From:", from_);
    AddRow(form, "&To:", to_);
    layout->addLayout(form);
    AddButtons(layout);
}

bool ClearSectionDialog::Accept() {
    from = ReadTimeField(from_, timebase_);
    to = ReadTimeField(to_, timebase_);
    // Equal times are refused as well, although ClearSection includes both ends.
    return from < to; // otherwise the dialog stays, without a message
}

// --- The commands ---

namespace {

int Timebase() {
    // Keeps the divisions and ranges built on the timebase valid when the song holds 0 or less.
    return std::max<int>(song::Song().timebase, 1);
}

} // namespace

bool RunChangeChannelCommand(QWidget* parent) {
    TrackOpMemory& m = Remembered();
    ChangeChannelDialog d(parent, m.fromChannel, m.throughChannel, m.newChannel);
    if (RunDialog(d) != QDialog::Accepted)
        return false;
    m.fromChannel = d.from;
    m.throughChannel = d.through;
    m.newChannel = d.to;
    return RunOnCurrentTrack(
        [&](TrackIndex t) { return ChangeChannel(t, d.from, d.through, d.to); });
}

bool RunFilterEventsCommand(QWidget* parent) {
    TrackOpMemory& m = Remembered();
    FilterEventsDialog d(parent, m.filterKinds);
    if (RunDialog(d) != QDialog::Accepted)
        return false;
    m.filterKinds = d.kinds;
    // With no type selected the command ends before RunOnCurrentTrack, so the track is not packed
    // again. The empty selection is still remembered.
    if (d.kinds == 0)
        return false;
    return RunOnCurrentTrack([&](TrackIndex t) {
        // Each selected kind takes its own pass over the track, but all passes run inside one
        // command frame, so a single undo covers them. A failing pass stops the rest.
        for (int bit = 0; bit < 16; ++bit)
            if (d.kinds & (1u << bit))
                if (FilterKind(t, bit * 16))
                    return 1;
        return 0;
    });
}

bool RunFilterChannelCommand(QWidget* parent) {
    TrackOpMemory& m = Remembered();
    FilterChannelDialog d(parent, m.filterFrom, m.filterThrough);
    if (RunDialog(d) != QDialog::Accepted)
        return false;
    m.filterFrom = d.from;
    m.filterThrough = d.through;
    return RunOnCurrentTrack(
        [&](TrackIndex t) { return FilterChannel(t, d.from - 1, d.through - 1); });
}

bool RunTransposeCommand(QWidget* parent) {
    TrackOpMemory& m = Remembered();
    // The key starts from the song's own key each time. The user's choice serves this
    // transposition only and is stored neither in the memory nor in the song.
    TransposeDialog d(parent, m.inKey, m.semitones, m.tones, song::Song().songKey);
    if (RunDialog(d) != QDialog::Accepted)
        return false;
    m.inKey = d.inKey;
    m.semitones = d.semitones;
    m.tones = d.tones;
    return RunOnCurrentTrack([&](TrackIndex t) {
        return d.inKey ? TransposeInKey(t, d.tones, d.key) : TransposeSemitones(t, d.semitones);
    });
}

bool RunQuantizeCommand(QWidget* parent) {
    TrackOpMemory& m = Remembered();
    // A negative interval means none has been chosen yet. The first offer is half a beat, 48 at a
    // timebase of 96, and never less than 1.
    if (m.interval < 0)
        m.interval = std::max(Timebase() / 2, 1);
    QuantizeDialog d(parent, m.quantizeMode, m.interval, Timebase());
    if (RunDialog(d) != QDialog::Accepted)
        return false;
    m.quantizeMode = d.mode;
    m.interval = d.interval;
    return RunOnCurrentTrack(
        [&](TrackIndex t) { return Quantize(t, uint32_t(d.interval), d.mode); });
}

bool RunTransformCommand(QWidget* parent) {
    TrackOpMemory& m = Remembered();
    TransformDialog d(parent, m.transformKind, m.controller, m.add, m.multiply, m.divide);
    if (RunDialog(d) != QDialog::Accepted)
        return false;
    m.transformKind = d.kindIndex;
    m.controller = d.controller;
    m.add = d.add;
    m.multiply = d.multiply;
    m.divide = d.divide;
    return RunOnCurrentTrack([&](TrackIndex t) {
        // The memory and the dialog hold a list position; it becomes a kind constant only here.
        return TransformTrack(t, kTransformKinds[d.kindIndex], d.controller, d.add, d.multiply,
                              d.divide);
    });
}

bool RunClearSectionCommand(QWidget* parent) {
    TrackOpMemory& m = Remembered();
    // A negative end means none has been chosen yet. The first offer is 999 beats, 95904 at a
    // timebase of 96, cut to the largest time a record can hold.
    if (m.clearTo < 0)
        m.clearTo = std::min<int64_t>(int64_t(Timebase()) * 999, song::kMaxRecordTime);
    ClearSectionDialog d(parent, uint32_t(m.clearFrom), uint32_t(m.clearTo), Timebase());
    if (RunDialog(d) != QDialog::Accepted)
        return false;
    m.clearFrom = d.from;
    m.clearTo = d.to;
    // Both times are in ticks already, as ReadTimeField converted them with the dialog's timebase.
    return RunOnCurrentTrack([&](TrackIndex t) { return ClearSection(t, d.from, d.to); });
}

} // namespace editor::editing
