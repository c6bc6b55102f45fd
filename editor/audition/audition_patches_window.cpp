/*
 * Shows and edits the table of programs by channel and port that the transport state holds, along
 * with the metronome settings. Each field reacts to textEdited, which setText does not raise, so
 * refreshing a field never comes back as an edit. A valid channel entry is stored in the table and
 * then sent to the library; a bad one is replaced by the stored value. In the other direction,
 * ViewCommand reports track changes, song loads and programs played by a run, and the fields are
 * redrawn from the shared state. Only the port shown belongs to the window itself.
 */
#include "editor/audition/audition_patches_window.h"

#include "editor/base/library_session.h"
#include "editor/base/played_program.h"
#include "editor/base/settings.h"
#include "editor/base/transport_state.h"
#include "editor/resources/commands.h"
#include "pulsark/client.h"
#include "song/track_table.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QScreen>
#include <QVBoxLayout>

#include <optional>

namespace editor::audition {
namespace {

// A field read as an unsigned number; nothing for text that is not one.
std::optional<int> ReadNumber(const QString& text) {
    // The limit of five characters keeps toInt well inside an int. A sign fails the digit test, so
    // "-1" gives nothing, while " 12 " is trimmed and gives 12.
    const QString t = text.trimmed();
    if (t.isEmpty() || t.size() > 5)
        return std::nullopt;
    for (QChar c : t)
        if (!c.isDigit())
            return std::nullopt;
    return t.toInt();
}

int Ports() {
    return CurrentLibraryInfo().portCount;
}

// The id becomes the object name, which is how Control finds the widget again. The width leaves
// room for one digit more than may be typed.
QLineEdit* NumberField(QWidget* parent, int id, int digits) {
    auto* field = new QLineEdit(parent);
    field->setObjectName(QString::number(id));
    field->setMaxLength(digits);
    field->setFixedWidth(field->fontMetrics().horizontalAdvance(QString(digits + 1, '0')) + 12);
    return field;
}

} // namespace

bool SendProgram(uint32_t owner, int port, int channel, int program) {
    // During a run (or another short job) the library is ours already.
    pulsark::Session session;
    // With libraryBusy set, Take is skipped and the message goes out under the ownership already
    // held.
    if (!Transport().libraryBusy && !session.Take(owner))
        return false;
    session.SetSendPort(uint16_t(port));
    // The channel counts from 0 and fills the low nibble: channel 9 gives status 0xC9. A program
    // change has one data byte, so the last argument is 0.
    session.Send(uint16_t(0xC0 | (channel & 0x0F)), uint16_t(program), 0);
    return true;
}

AuditionPatches::AuditionPatches(EditorHost& host)
    : QWidget(host.HostWidget(), Qt::Window), host_(host) {
    setObjectName("NwPlayCtrl");
    setProperty("template", "PlayControls");
    // Closing the window deletes it, so the pointer OpenAuditionPatches returns is good only until
    // then.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle("Audition Patches");

    auto* patches = new QGroupBox("P&atches", this);
    auto* grid = new QGridLayout(patches);
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(2);
    for (int c = 0; c < 16; ++c) {
        QLineEdit* field = NumberField(patches, kFirstChannelField + c, 3);
        auto* label = new QLabel(QString::number(c + 1), patches);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        label->setBuddy(field);
        // Channels run down the columns, four to each: c = 5 goes to row 1, its label in grid
        // column 2 and its field in column 3.
        grid->addWidget(label, c % 4, (c / 4) * 2);
        grid->addWidget(field, c % 4, (c / 4) * 2 + 1);
        channels_[size_t(c)] = field;
        connect(field, &QLineEdit::textEdited, this, [this, c] { ChannelEdited(c); });
    }
    lock_ = new QCheckBox("&Lock Patches", patches);
    lock_->setObjectName(QString::number(kLockPatches));
    port_ = NumberField(patches, kPortField, 2);
    auto* portLabel = new QLabel("&Port:", patches);
    portLabel->setBuddy(port_);
    auto* lockRow = new QHBoxLayout;
    lockRow->addWidget(lock_);
    lockRow->addStretch(1);
    lockRow->addWidget(portLabel);
    lockRow->addWidget(port_);
    grid->addLayout(lockRow, 4, 0, 1, 8);
    // setChecked does not emit clicked, so Fill can refresh the box without flipping the flag.
    connect(lock_, &QCheckBox::clicked, this, [this] {
        Transport().lockPatches = !Transport().lockPatches;
        lock_->setChecked(Transport().lockPatches);
    });
    connect(port_, &QLineEdit::textEdited, this, [this] { PortEdited(); });

    auto* metronome = new QGroupBox("&Metronome", this);
    auto* metro = new QHBoxLayout(metronome);
    const char* names[3] = {"Off", "On", "Accented"};
    for (int i = 0; i < 3; ++i) {
        auto* radio = new QRadioButton(names[i], metronome);
        radio->setObjectName(QString::number(kMetronomeOff + i));
        // Exclusion is done by hand: MetronomeChosen sets all three buttons from the stored mode,
        // so a click on the one already on leaves it on.
        radio->setAutoExclusive(false);
        metro->addWidget(radio);
        metronome_[size_t(i)] = radio;
        connect(radio, &QRadioButton::clicked, this,
                [this, i] { MetronomeChosen(kMetronomeOff + i); });
    }
    countIn_ = NumberField(metronome, kCountIn, 2);
    auto* countLabel = new QLabel("Count In:", metronome);
    countLabel->setBuddy(countIn_);
    recordOnly_ = new QCheckBox("Record Only", metronome);
    recordOnly_->setObjectName(QString::number(kRecordOnly));
    metro->addSpacing(8);
    metro->addWidget(countLabel);
    metro->addWidget(countIn_);
    metro->addWidget(recordOnly_);
    connect(countIn_, &QLineEdit::textEdited, this, [this] { CountInEdited(); });
    connect(recordOnly_, &QCheckBox::clicked, this, [this] { RecordOnlyClicked(); });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addWidget(patches);
    layout->addWidget(metronome);
    setFocusProxy(channels_[0]);

    // The programs a run plays appear as they are played.

    adjustSize();
    // This has to follow adjustSize, because rect() supplies the size being centred.
    if (const QScreen* screen = QApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

QWidget* AuditionPatches::Control(int id) const {
    return findChild<QWidget*>(QString::number(id));
}

// The host is offered the key first; only one it declines gets the widget's default handling.
void AuditionPatches::keyPressEvent(QKeyEvent* event) {
    if (!host_.GlobalKey(event))
        QWidget::keyPressEvent(event);
}

void AuditionPatches::focusInEvent(QFocusEvent*) {
    channels_[0]->setFocus();
}

void AuditionPatches::ViewCommand(int id, intptr_t param) {
    switch (id) {
    case cmd::ProgramPlayed:
        Played(param);
        return;
    case cmd::CurrentTrackChanged:
    case cmd::TrackChanged:
    case cmd::SongLoaded:
        Fill();
        return;
    default:
        return;
    }
}

// A negative entry means no program and shows as empty. Otherwise patchBse is added, which
// ChannelEdited takes off again: with patchBse 1, entry 0 reads as 1.
void AuditionPatches::ShowChannel(int channel) {
    const int16_t program = Transport().patchTable[channel][shownPort_];
    channels_[size_t(channel)]->setText(
        program < 0 ? QString() : QString::number(program + Settings().patchBse));
}

void AuditionPatches::FillChannels() {
    for (int c = 0; c < 16; ++c)
        ShowChannel(c);
}

void AuditionPatches::Fill() {
    const EditorSettings& s = Settings();
    FillChannels();
    for (int i = 0; i < 3; ++i)
        metronome_[size_t(i)]->setChecked(s.metro == i);
    countIn_->setText(QString::number(s.countIn));
    recordOnly_->setChecked(s.recOnly);
    lock_->setChecked(Transport().lockPatches);
    port_->setText(QString::number(shownPort_ + 1));
}

void AuditionPatches::ChannelEdited(int channel) {
    QLineEdit* field = channels_[size_t(channel)];
    // An emptied field is left alone so that a new number can be typed; the table keeps its
    // program meanwhile.
    if (field->text().isEmpty())
        return;
    TransportState& t = Transport();
    const std::optional<int> number = ReadNumber(field->text());
    // Text that is no number becomes -1 and fails the range test. With patchBse 1, typing 128
    // gives 127 and is accepted, while 0 gives -1 and is refused.
    const int program = number ? *number - int(Settings().patchBse) : -1;
    if (program >= 0 && program < 128) {
        t.patchTable[channel][shownPort_] = int16_t(program);
        SendProgram(host_.PanelWindowId(), shownPort_, channel, program);
        return;
    }
    // An unset entry goes back to empty rather than to a program number no channel has.
    ShowChannel(channel);
    field->selectAll();
}

void AuditionPatches::PortEdited() {
    if (port_->text().isEmpty())
        return;
    const int ports = Ports();
    const std::optional<int> number = ReadNumber(port_->text());
    const int port = number ? *number - 1 : -1;
    // The field counts from 1, shownPort_ from 0. The fixed limit of 16 holds however many ports
    // the library reports, since the port indexes the patch table.
    if (port >= 0 && port < ports && port < 16) {
        if (port != shownPort_) {
            shownPort_ = port;
            FillChannels();
        }
        return;
    }
    // The port count may have dropped since this port was chosen: port index 3 with two ports left
    // becomes 1, and with none it becomes 0.
    if (shownPort_ >= ports)
        shownPort_ = ports > 0 ? ports - 1 : 0;
    port_->setText(QString::number(shownPort_ + 1));
    FillChannels();
}

void AuditionPatches::CountInEdited() {
    EditorSettings& s = Settings();
    const std::optional<int> number = ReadNumber(countIn_->text());
    // ReadNumber gives no negative numbers, so the upper limit is the only test needed. An empty
    // field is no number either, so the stored count comes straight back.
    if (number && *number <= 16) {
        s.countIn = uint16_t(*number);
        s.settingsChanged = true;
        return;
    }
    countIn_->setText(QString::number(s.countIn));
}

void AuditionPatches::MetronomeNow() {
    const TransportState& t = Transport();
    if (!t.playing || !t.libraryBusy)
        return;
    const EditorSettings& s = Settings();
    // Record Only turns the metronome off for a run that is not recording, without touching the
    // stored mode.
    const uint16_t mode = s.recOnly && !t.recording ? uint16_t(PK_METRO_OFF) : s.metro;
    // The count-in is passed multiplied by the timebase: 4 at a timebase of 120 gives 480.
    RunSession().SetMetronome(uint32_t(s.countIn) * uint32_t(song::Song().timebase), mode);
}

// The mode is the distance from kMetronomeOff, so the three ids must stay consecutive: 1229 - 1227
// gives 2.
void AuditionPatches::MetronomeChosen(int id) {
    EditorSettings& s = Settings();
    s.metro = uint16_t(id - kMetronomeOff);
    for (int i = 0; i < 3; ++i)
        metronome_[size_t(i)]->setChecked(s.metro == i);
    s.settingsChanged = true;
    MetronomeNow();
}

void AuditionPatches::RecordOnlyClicked() {
    EditorSettings& s = Settings();
    s.recOnly = s.recOnly ? 0 : 1;
    recordOnly_->setChecked(s.recOnly);
    s.settingsChanged = true;
    MetronomeNow();
}

void AuditionPatches::Played(intptr_t lParam) {
    PlayedProgram played;
    // ShowChannel reads the patch table, not `played`, so the table must hold the new program by
    // the time it is called.
    if (ReadPlayedProgram(lParam, song::Song(), Ports(), played) && played.port == shownPort_)
        ShowChannel(played.channel);
}

} // namespace editor::audition

namespace editor {

QWidget* OpenAuditionPatches(EditorHost& host) {
    auto* window = new audition::AuditionPatches(host);
    window->show();
    // The constructor leaves the fields unfilled; this command fills them along the same path as a
    // newly loaded song.
    window->ViewCommand(cmd::SongLoaded, 0);
    return window;
}

} // namespace editor
