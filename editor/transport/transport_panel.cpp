/*
 * Builds the transport widgets, turns clicks, scroll actions and command numbers into changes of
 * the shared transport state, and hands starting, stopping and winding to run_. Traffic goes both
 * ways: Command and the scroll handlers call down into run_, while run_ calls back through the
 * RunView overrides to set labels, buttons, cursor and timer. Library messages arrive at the
 * panel's window id and pass through Notify to run_. The song table, transport state and settings
 * are references shared with the rest of the program, so handlers read them again after each
 * change. The constructor must create the widgets before anything may call a Show method.
 */
#include "editor/transport/transport_panel.h"

#include "editor/base/library_session.h"
#include "editor/base/message_box.h"
#include "editor/base/settings.h"
#include "editor/base/transport_state.h"
#include "editor/resources/commands.h"
#include "editor/resources/dlg.h"
#include "editor/resources/icons.h"
#include "platform/mmtimer.h"
#include "platform/qt/window_id.h"
#include "pulsark/client.h"
#include "song/song_ui.h"
#include "song/track_table.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>

namespace editor {
namespace {

constexpr int kIconSize = 22;

// The value a scroll bar action asks for: a line is 1, a page 5, the thumb its place.
int ScrollTarget(const QScrollBar* bar, int action, int value) {
    // The steps start from the value passed in, not from the bar's own, and the result is not
    // clamped here: from 2, a page down gives -3. SliderToMaximum falls to the default and leaves
    // the value as it is, so BeatScrollAction handles that action itself.
    switch (action) {
    case QAbstractSlider::SliderSingleStepSub:
        return value - 1;
    case QAbstractSlider::SliderSingleStepAdd:
        return value + 1;
    case QAbstractSlider::SliderPageStepSub:
        return value - 5;
    case QAbstractSlider::SliderPageStepAdd:
        return value + 5;
    case QAbstractSlider::SliderMove:
        return bar->sliderPosition();
    case QAbstractSlider::SliderToMinimum:
        return bar->minimum();
    default:
        return value;
    }
}

} // namespace

PanelButton::PanelButton(int id, const QString& text, QWidget* parent)
    : QAbstractButton(parent), id_(id) {
    SetControlId(this, id);
    setText(text);
    setToolTip(text);
    // The main window keeps the focus, so that its single-key commands keep working.
    setFocusPolicy(Qt::NoFocus);
}

QSize PanelButton::sizeHint() const {
    return {34, 30};
}

void PanelButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect r = rect();
    const bool down = isDown();
    const QPalette& pal = palette();
    p.fillRect(r.adjusted(1, 1, -1, -1), pal.color(QPalette::Button));
    // Black border with clipped 2 x 2 corners.
    p.setPen(Qt::black);
    p.drawLine(r.left() + 2, r.top(), r.right() - 2, r.top());
    p.drawLine(r.left() + 2, r.bottom(), r.right() - 2, r.bottom());
    p.drawLine(r.left(), r.top() + 2, r.left(), r.bottom() - 2);
    p.drawLine(r.right(), r.top() + 2, r.right(), r.bottom() - 2);
    p.drawPoint(r.left() + 1, r.top() + 1);
    p.drawPoint(r.right() - 1, r.top() + 1);
    p.drawPoint(r.left() + 1, r.bottom() - 1);
    p.drawPoint(r.right() - 1, r.bottom() - 1);
    const QColor shadow = pal.color(QPalette::Dark);
    const QRect in = r.adjusted(1, 1, -1, -1);
    // Two passes draw a bevel two pixels thick. A raised button is white at the left and top and
    // dark at the right and bottom; a pressed one has only the dark left and top edges.
    for (int i = 0; i < 2; ++i) {
        p.setPen(down ? shadow : Qt::white);
        p.drawLine(in.left() + i, in.top() + 1, in.left() + i, in.bottom() - 1);
        p.drawLine(in.left() + 1, in.top() + i, in.right() - 1, in.top() + i);
        if (!down) {
            p.setPen(shadow);
            p.drawLine(in.right() - i, in.top() + 1, in.right() - i, in.bottom() - 1);
            p.drawLine(in.left() + 1, in.bottom() - i, in.right() - 1, in.bottom() - i);
        }
    }
    // The play button shows what it does now: stop while a run goes on.
    int icon = id_ == dlg::kPlay && text() == "Stop" ? dlg::kStopRequest : id_;
    // Disabled pictures are numbered 20000 above the enabled ones, so the offset must come after
    // the choice between play and stop.
    if (!isEnabled())
        icon += 20000;
    const QPixmap pm = PanelIcon(icon, kIconSize);
    const int shift = down ? 1 : 0;
    // Without a picture the caption is drawn instead, so a button stays readable when its icon is
    // not found.
    if (!pm.isNull()) {
        p.drawPixmap((width() - kIconSize) / 2 + shift, (height() - kIconSize) / 2 + shift, pm);
    } else {
        p.setPen(isEnabled() ? pal.color(QPalette::ButtonText) : shadow);
        p.drawText(r.translated(shift, shift), Qt::AlignCenter, text());
    }
}

// run_ receives the references initialised before it, so document_, state_ and settings_ must stay
// declared ahead of it in the class. It also receives this panel as its view while no widget
// exists yet; the view calls work only once the body below has run.
TransportPanel::TransportPanel(QWidget* parent, CommandSink toMainWindow)
    : QWidget(parent), toMain_(std::move(toMainWindow)), document_(song::Document()),
      state_(Transport()), settings_(Settings()),
      run_(document_, state_, settings_, CurrentLibraryInfo(), *this, RunSession()) {
    setObjectName("ToolBar");
    setAutoFillBackground(false);
    record_ = new PanelButton(dlg::kRecord, "Record", this);
    play_ = new PanelButton(dlg::kPlay, "Play", this);
    rewind_ = new PanelButton(dlg::kRewind, "Rewind", this);
    fastForward_ = new PanelButton(dlg::kFastForward, "Ff2", this);
    auto* list = new PanelButton(dlg::kTrackListButton, "TrkList", this);
    auto* piano = new PanelButton(dlg::kPianoButton, "Piano", this);
    auto* help = new PanelButton(dlg::kHelpButton, "Help", this);
    record_->setToolTip("Record (R)");
    play_->setToolTip("Play / Stop (P, Space)");
    rewind_->setToolTip("Rewind (W)");
    fastForward_->setToolTip("Fast forward (F)");
    list->setToolTip("Event list (F2)");
    piano->setToolTip("Piano roll (F3)");
    help->setToolTip("Help (F1)");

    // An id of 0 marks a label that needs no control id, such as the "Time" caption.
    auto makeLabel = [this](int id, const QString& text, Qt::Alignment align) {
        auto* label = new QLabel(text, this);
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(align | Qt::AlignVCenter);
        if (id)
            SetControlId(label, id);
        return label;
    };
    beatLabel_ = makeLabel(dlg::kBeatLabel, "&Beat: 9999", Qt::AlignRight);
    tempoLabel_ = makeLabel(dlg::kTempoLabel, "Tempo: 999x4", Qt::AlignRight);
    beatLabel_->setTextFormat(Qt::AutoText);
    tempoLabel_->setTextFormat(Qt::AutoText);
    auto* timeCaption = makeLabel(0, "Time", Qt::AlignCenter);
    timeText_ = makeLabel(dlg::kTimeText, "99:99:99", Qt::AlignCenter);
    QFont mono = timeText_->font();
    mono.setBold(true);
    timeText_->setFont(mono);
    // The widths are measured from long sample texts, so that the layout does not shift as the
    // numbers change.
    const int labelWidth = fontMetrics().horizontalAdvance("Tempo: 999x4") + 8;
    beatLabel_->setMinimumWidth(labelWidth);
    tempoLabel_->setMinimumWidth(labelWidth);
    timeText_->setMinimumWidth(fontMetrics().horizontalAdvance("99:99:99") + 12);

    beatScroll_ = new QScrollBar(Qt::Horizontal, this);
    tempoScroll_ = new QScrollBar(Qt::Horizontal, this);
    SetControlId(beatScroll_, dlg::kBeatScroll);
    SetControlId(tempoScroll_, dlg::kTempoScroll);
    // The buddy link lets the letter after "&" in the label's text move the keyboard focus to the
    // bar. ShowBeat and ShowTempo therefore keep the "&" whenever they rewrite the text.
    beatLabel_->setBuddy(beatScroll_);
    tempoLabel_->setBuddy(tempoScroll_);
    for (QScrollBar* bar : {beatScroll_, tempoScroll_}) {
        bar->setSingleStep(1);
        bar->setPageStep(5);
        bar->setMinimumWidth(110);
        bar->setFocusPolicy(Qt::StrongFocus);
    }
    // The beat bar gets no range here: its end depends on the song, and SongChanged sets it.
    tempoScroll_->setRange(8, 350);
    // Qt emits actionTriggered after moving the slider position but before taking it over as the
    // value. That gap lets the handlers replace Qt's own step with the position or tempo they
    // settle on.
    connect(beatScroll_, &QScrollBar::actionTriggered, this, &TransportPanel::BeatScrollAction);
    connect(tempoScroll_, &QScrollBar::actionTriggered, this, &TransportPanel::TempoScrollAction);
    connect(beatScroll_, &QScrollBar::sliderMoved, this,
            [this](int v) { beatLabel_->setText(QString("&Beat: %1").arg(v)); });
    // The button is already up when sliderReleased arrives, so the isSliderDown test in the
    // handler no longer holds it back and the dragged value is applied once.
    connect(beatScroll_, &QScrollBar::sliderReleased, this,
            [this] { BeatScrollAction(QAbstractSlider::SliderMove); });
    connect(tempoScroll_, &QScrollBar::sliderReleased, this,
            [this] { TempoScrollAction(QAbstractSlider::SliderMove); });
    connect(tempoScroll_, &QScrollBar::sliderMoved, this, [this](int v) {
        if (!state_.libraryBusy)
            tempoLabel_->setText(QString("&Tempo: %1").arg(v));
    });

    // Each field says what it shows, and its key, when the pointer rests on it.
    for (QWidget* w : std::initializer_list<QWidget*>{beatLabel_, beatScroll_})
        w->setToolTip("Position in beats, where Play and Record start (B)");
    for (QWidget* w : std::initializer_list<QWidget*>{tempoLabel_, tempoScroll_})
        w->setToolTip("Tempo in beats per minute (T)");
    for (QWidget* w : std::initializer_list<QWidget*>{timeCaption, timeText_})
        w->setToolTip("Time since Play or Record was pressed");

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 4, 6, 4);
    layout->setSpacing(3);
    for (PanelButton* b : {record_, play_, rewind_, fastForward_})
        layout->addWidget(b);
    layout->addSpacing(10);
    for (PanelButton* b : {list, piano, help})
        layout->addWidget(b);
    layout->addSpacing(8);
    layout->addWidget(beatLabel_);
    layout->addWidget(beatScroll_, 1);
    layout->addSpacing(4);
    layout->addWidget(tempoLabel_);
    layout->addWidget(tempoScroll_, 1);
    layout->addSpacing(8);
    layout->addWidget(timeCaption);
    layout->addWidget(timeText_);

    // One handler serves all seven buttons: the control id doubles as the command number. The
    // focus goes back to the main window first, as a scroll bar may still hold it.
    for (PanelButton* b : {record_, play_, rewind_, fastForward_, list, piano, help}) {
        const int id = b->property("controlId").toInt();
        connect(b, &QAbstractButton::clicked, this, [this, id] {
            FocusMain();
            Command(id);
        });
    }

    elapsed_ = new QTimer(this);
    elapsed_->setInterval(1000);
    connect(elapsed_, &QTimer::timeout, this, &TransportPanel::TickElapsed);

    // Messages sent to this id end in run_ by way of Notify. run_ needs the id before a run can
    // report to the panel, so it is handed over at once.
    windowId_ =
        platform::qt::AttachWindowId(this, [this](platform::WindowId, uint32_t message, uintptr_t w,
                                                  intptr_t l) { return Notify(message, w, l); });
    run_.SetWindow(windowId_);
    // This comes last because it writes to the labels and both scroll bars.
    ResetPanel();
}

void TransportPanel::paintEvent(QPaintEvent*) {
    // A raised surface in the button face colour.
    QPainter p(this);
    const QRect r = rect();
    p.fillRect(r, palette().color(QPalette::Button));
    p.setPen(palette().color(QPalette::Light));
    p.drawLine(r.topLeft(), r.topRight());
    p.drawLine(r.topLeft(), r.bottomLeft());
    p.setPen(palette().color(QPalette::Dark));
    p.drawLine(r.bottomLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomRight());
}

// Looks a control up by its object name, which is the id in decimal; the result is null when no
// child has that name.
QWidget* TransportPanel::ControlById(int id) const {
    return findChild<QWidget*>(QString::number(id));
}

QString TransportPanel::BeatText() const {
    return beatLabel_->text();
}
QString TransportPanel::TempoText() const {
    return tempoLabel_->text();
}
QString TransportPanel::TimeText() const {
    return timeText_->text();
}

void TransportPanel::FocusMain() {
    if (QWidget* w = window())
        w->setFocus();
}

void TransportPanel::Report(const std::string& text) {
    ReportError(text);
}

bool TransportPanel::Ask(const std::string& question) {
    return AskYesNo(question);
}

void TransportPanel::TellMain(int id, intptr_t param) {
    if (toMain_)
        toMain_(id, param);
}

void TransportPanel::TellMainLater(int id, intptr_t param) {
    // The zero timer delivers the command from the event loop, after the current call chain has
    // returned. The panel is the timer's context, so a command still waiting is dropped if the
    // panel is destroyed; the sink is copied into the closure.
    if (toMain_)
        QTimer::singleShot(0, this, [send = toMain_, id, param] { send(id, param); });
}

void TransportPanel::BeginWait() {
    // Qt stacks override cursors, so each BeginWait needs exactly one EndWait.
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

void TransportPanel::EndWait() {
    QApplication::restoreOverrideCursor();
}

// run_ calls this once a run is under way. The signal goes out last, so its receivers find the
// buttons already in their running state.
void TransportPanel::RunBegan() {
    elapsed_->start();
    screenSaver_.Inhibit();
    FocusMain();
    ShowRunning(true);
    emit RunStarted();
}

// Undoes RunBegan. The time label is left alone, so the length of the last run stays readable
// until the next start.
void TransportPanel::RunEnded() {
    elapsed_->stop();
    screenSaver_.Release();
    ShowRunning(false);
}

void TransportPanel::ShowRunning(bool running) {
    play_->setText(running ? "Stop" : "Play");
    play_->setToolTip(running ? "Stop (P, S, Space)" : "Play / Stop (P, Space)");
    record_->setEnabled(!running);
    // Fast forward cannot move a run that follows an external clock.
    if (settings_.realTime)
        fastForward_->setEnabled(!running);
    else
        fastForward_->setText("Ff2");
    update();
}

void TransportPanel::ShowWaiting() {
    beatLabel_->setText("Waiting...");
}

void TransportPanel::ShowSpeed(int speed) {
    // The button names the speed it moves to next.
    fastForward_->setText(speed == 1000 ? "Ff2" : speed == 2000 ? "Ff4" : "Ff1");
}

void TransportPanel::ResetDevices() {
    // The qualifier picks the free function; without it the method would call itself without end.
    editor::ResetDevices();
}

void TransportPanel::PatchesNotCached() {
    ReportUncachedPatches();
}

void TransportPanel::ShowBeat(int beat) {
    beatLabel_->setText(QString("&Beat: %1").arg(beat));
    // setValue does not emit actionTriggered, so showing a beat never comes back as a scroll
    // action.
    beatScroll_->setValue(beat);
}

void TransportPanel::ShowTempo() {
    const TransportState& t = state_;
    // The factor appears only away from normal speed: tempo 120 at speed 2000 reads "Tempo:
    // 120x2".
    if (t.speed == 1000)
        tempoLabel_->setText(QString("&Tempo: %1").arg(t.tempo));
    else
        tempoLabel_->setText(QString("&Tempo: %1x%2").arg(t.tempo).arg(t.speed / 1000));
    tempoScroll_->setValue(t.tempo);
}

void TransportPanel::ResetPanel() {
    TransportState& t = state_;
    // The position is cleared before SongChanged sets the new range, so the clamp there has
    // nothing to pull back.
    t.position = 0;
    t.lastStart = 0;
    SongChanged();
    ShowBeat(0);
    ShowTempo();
    timeText_->setText("0:00.00");
}

void TransportPanel::SongChanged() {
    const song::TrackTable& song = document_.Table();
    TransportState& t = state_;
    // The end is in whole beats, rounded down: a length of 1000 with a timebase of 96 gives 10. A
    // timebase of 0 gives an empty range instead of a division by zero.
    const int end = song.timebase > 0 ? int(t.songLength / song.timebase) : 0;
    beatScroll_->setRange(0, end);
    if (t.position > end) {
        t.position = int16_t(end);
        ShowBeat(end);
    }
}

void TransportPanel::Command(int id, intptr_t param) {
    switch (id) {
    case cmd::Play:
        PlayOrRecord(false);
        break;
    case cmd::Record:
        PlayOrRecord(true);
        break;
    case cmd::Rewind:
        run_.Rewind();
        break;
    case cmd::FastForward:
        run_.FastForward();
        break;
    case cmd::Stop:
        run_.Stop();
        break;
    case cmd::Mute:
        MuteCurrent();
        break;
    case cmd::Solo:
        SoloCurrent();
        break;
    case cmd::BeatScroll:
        beatScroll_->setFocus();
        break;
    case cmd::TempoScroll:
        tempoScroll_->setFocus();
        break;
    case cmd::CurrentTrackChanged:
        // Positions start at 0, so -1 can equal no real one.
        state_.lastPolledPosition = -1;
        break;
    case cmd::TrackChanged:
        SongChanged();
        break;
    case cmd::SongLoaded:
        ResetPanel();
        break;
    default:
        // Everything the panel does not know goes on to the main window with its parameter, or is
        // dropped when no sink was given.
        if (toMain_)
            toMain_(id, param);
    }
}

void TransportPanel::PlayOrRecord(bool record) {
    // Only a start from rest clears the clock. The same command can arrive during a run, and then
    // the time shown must stay.
    if (!run_.Playing()) {
        timeText_->setText("0:00.00");
        ShowTempo();
    }
    run_.PlayOrRecord(record);
}

intptr_t TransportPanel::Notify(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    return run_.Notify(message, wParam, lParam);
}

void TransportPanel::MovePosition(int value) {
    TransportState& t = state_;
    const int end = run_.SongEnd();
    // Holds the value between 0 and the song's end: with an end of 40, -1 becomes 0 and 45 becomes
    // 40.
    value = value < 0 ? 0 : value > end ? end : value;
    if (value != t.position)
        t.position = int16_t(value);
    // Shown even when the position is unchanged, because a drag may have left another number in
    // the label.
    ShowBeat(t.position);
}

void TransportPanel::BeatScrollAction(int action) {
    TransportState& t = state_;
    if (t.playing) {
        // During a run the position belongs to the run. Qt has already moved the slider, so it is
        // put back before Qt takes it as the value.
        beatScroll_->setSliderPosition(t.position);
        return;
    }
    // While the thumb is dragged only the label follows; its release takes the value.
    if (action == QAbstractSlider::SliderMove && beatScroll_->isSliderDown())
        return;
    // Steps count from the stored position: at 10 a page forward asks for 15, which MovePosition
    // cuts to 12 if the song ends there.
    int value = ScrollTarget(beatScroll_, action, t.position);
    if (action == QAbstractSlider::SliderToMaximum)
        value = run_.SongEnd();
    MovePosition(value);
    beatScroll_->setSliderPosition(t.position);
}

void TransportPanel::TempoScrollAction(int action) {
    TransportState& t = state_;
    if (action == QAbstractSlider::SliderMove && tempoScroll_->isSliderDown())
        return;
    run_.SetTempo(ScrollTarget(tempoScroll_, action, t.tempo));
    // t refers to the shared state, so the slider lands on the tempo held after SetTempo, whatever
    // was asked for. Unlike the beat, the tempo may be changed during a run.
    tempoScroll_->setSliderPosition(t.tempo);
}

void TransportPanel::TickElapsed() {
    if (!state_.playing)
        return;
    // The unsigned subtraction stays right when the millisecond counter wraps past 32 bits. A
    // difference of 3725000 ms is 3725 seconds and shows as "1:02.05".
    const uint32_t seconds = (platform::timeGetTime() - state_.startTick) / 1000;
    timeText_->setText(QString::fromStdString(song::Format(
        "%ld:%02ld.%02ld", long(seconds / 3600), long(seconds / 60 % 60), long(seconds % 60))));
}

void TransportPanel::MuteCurrent() {
    song::TrackTable& song = document_.Table();
    const int track = song.currentTrack;
    // Also covers a song without tracks, where no index is valid.
    if (track >= song.usedTracks)
        return;
    song::TrackEntry& row = song.rows[size_t(track)];
    row.muted = row.muted ? 0 : 1;
    // The table alone is enough at rest; during a run the library must be told as well for the
    // change to be heard.
    if (state_.playing)
        RunSession().SetTrackMask(uint16_t(track), TrackMask(row.muted, state_.lockPatches));
    if (toMain_)
        toMain_(cmd::TrackChanged, track);
}

void TransportPanel::SoloCurrent() {
    song::TrackTable& song = document_.Table();
    const int current = song.currentTrack;
    if (current >= song.usedTracks)
        return;
    // Solo again (the current track already the only one heard) brings every track back.
    bool alone = !song.rows[size_t(current)].muted;
    // Tracks with nothing in packed are ignored, so an empty unmuted track does not stop the
    // current one from counting as alone.
    for (int i = 0; i < song.usedTracks && alone; ++i)
        if (i != current && song.rows[size_t(i)].packed && !song.rows[size_t(i)].muted)
            alone = false;
    for (int i = 0; i < song.usedTracks; ++i) {
        song::TrackEntry& row = song.rows[size_t(i)];
        // With three filled tracks and the middle one current, mute flags 0,0,1 become 1,0,1; a
        // second solo finds it alone and clears them to 0,0,0.
        const uint16_t muted = alone ? 0 : (i == current ? 0 : 1);
        // Tracks already in the wanted state cause no library call and no notification.
        if (row.muted == muted)
            continue;
        row.muted = muted;
        if (state_.playing)
            RunSession().SetTrackMask(uint16_t(i), TrackMask(muted, state_.lockPatches));
        if (toMain_)
            toMain_(cmd::TrackChanged, i);
    }
}

void TransportPanel::ReportUncachedPatches() {
    const int ports = FetchLibraryInfo().portCount;
    for (int port = 0; port < ports; ++port) {
        uint16_t map[512] = {};
        // A port whose map cannot be read is skipped; the others are still checked, and each port
        // with failures gets its own message.
        if (!RunSession().CopyPatchMap(uint16_t(port), map, sizeof map))
            continue;
        std::string text = "Couldn't load the following patches:";
        bool any = false;
        // Entry j is compared with its partner 128 places on, and a difference marks patch j as
        // not loaded. The number printed is shifted by the user's patch base: j = 0 with a base of
        // 1 prints 1.
        for (int j = 0; j < 128; ++j)
            if (map[128 + j] != map[j]) {
                text += song::Format(" %d", j + settings_.patchBse);
                any = true;
            }
        if (any)
            ReportError(text);
    }
}

} // namespace editor
