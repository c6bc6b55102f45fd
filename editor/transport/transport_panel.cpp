#include "editor/transport/transport_panel.h"

#include "editor/base/library_session.h"
#include "editor/base/message_box.h"
#include "editor/base/settings.h"
#include "editor/base/song_bridge.h"
#include "editor/base/transport_state.h"
#include "editor/resources/commands.h"
#include "editor/resources/dlg.h"
#include "editor/resources/icons.h"
#include "platform/mmtimer.h"
#include "platform/qt/window_id.h"
#include "pulsark/pulsark.h"
#include "song/song_ui.h"
#include "song/track_scan.h"
#include "song/track_storage.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>

namespace editor {
namespace {

constexpr int kIconSize = 22;

int CeilDiv(int32_t a, int32_t b) {
    return b <= 0 ? 0 : int((a + b - 1) / b);
}

// The value a scroll bar action asks for: a line is 1, a page 5, the thumb its place.
int ScrollTarget(const QScrollBar* bar, int action, int value) {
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
    if (!isEnabled())
        icon += 20000;
    const QPixmap pm = PanelIcon(icon, kIconSize);
    const int shift = down ? 1 : 0;
    if (!pm.isNull()) {
        p.drawPixmap((width() - kIconSize) / 2 + shift, (height() - kIconSize) / 2 + shift, pm);
    } else {
        p.setPen(isEnabled() ? pal.color(QPalette::ButtonText) : shadow);
        p.drawText(r.translated(shift, shift), Qt::AlignCenter, text());
    }
}

TransportPanel::TransportPanel(QWidget* parent, CommandSink toMainWindow)
    : QWidget(parent), toMain_(std::move(toMainWindow)) {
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
    const int labelWidth = fontMetrics().horizontalAdvance("Tempo: 999x4") + 8;
    beatLabel_->setMinimumWidth(labelWidth);
    tempoLabel_->setMinimumWidth(labelWidth);
    timeText_->setMinimumWidth(fontMetrics().horizontalAdvance("99:99:99") + 12);

    beatScroll_ = new QScrollBar(Qt::Horizontal, this);
    tempoScroll_ = new QScrollBar(Qt::Horizontal, this);
    SetControlId(beatScroll_, dlg::kBeatScroll);
    SetControlId(tempoScroll_, dlg::kTempoScroll);
    beatLabel_->setBuddy(beatScroll_);
    tempoLabel_->setBuddy(tempoScroll_);
    for (QScrollBar* bar : {beatScroll_, tempoScroll_}) {
        bar->setSingleStep(1);
        bar->setPageStep(5);
        bar->setMinimumWidth(110);
        bar->setFocusPolicy(Qt::StrongFocus);
    }
    tempoScroll_->setRange(8, 350);
    connect(beatScroll_, &QScrollBar::actionTriggered, this, &TransportPanel::BeatScrollAction);
    connect(tempoScroll_, &QScrollBar::actionTriggered, this, &TransportPanel::TempoScrollAction);
    connect(beatScroll_, &QScrollBar::sliderMoved, this,
            [this](int v) { beatLabel_->setText(QString("&Beat: %1").arg(v)); });
    connect(beatScroll_, &QScrollBar::sliderReleased, this,
            [this] { BeatScrollAction(QAbstractSlider::SliderMove); });
    connect(tempoScroll_, &QScrollBar::sliderReleased, this,
            [this] { TempoScrollAction(QAbstractSlider::SliderMove); });
    connect(tempoScroll_, &QScrollBar::sliderMoved, this, [this](int v) {
        if (!Transport().libraryBusy)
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

    windowId_ =
        platform::qt::AttachWindowId(this, [this](platform::WindowId, uint32_t message, uintptr_t w,
                                                  intptr_t l) { return Notify(message, w, l); });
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

void TransportPanel::Warn(const char* text) {
    ReportError(text);
}

int TransportPanel::SongEnd() const {
    return CeilDiv(Transport().songLength, song::Song().timebase);
}

void TransportPanel::ShowBeat(int beat) {
    beatLabel_->setText(QString("&Beat: %1").arg(beat));
    beatScroll_->setValue(beat);
}

void TransportPanel::ShowTempo() {
    const TransportState& t = Transport();
    if (t.speed == 1000)
        tempoLabel_->setText(QString("&Tempo: %1").arg(t.tempo));
    else
        tempoLabel_->setText(QString("&Tempo: %1x%2").arg(t.tempo).arg(t.speed / 1000));
    tempoScroll_->setValue(t.tempo);
}

void TransportPanel::ResetPanel() {
    TransportState& t = Transport();
    t.position = 0;
    t.lastStart = 0;
    SongChanged();
    ShowBeat(0);
    ShowTempo();
    timeText_->setText("0:00.00");
}

void TransportPanel::SongChanged() {
    const song::TrackTable& song = song::Song();
    TransportState& t = Transport();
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
        Rewind();
        break;
    case cmd::FastForward:
        FastForward();
        break;
    case cmd::Stop:
        StopRequest();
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
        Transport().lastPolledPosition = -1;
        break;
    case cmd::TrackChanged:
        SongChanged();
        break;
    case cmd::SongLoaded:
        ResetPanel();
        break;
    default:
        if (toMain_)
            toMain_(id, param);
    }
}

void TransportPanel::PlayOrRecord(bool record) {
    TransportState& t = Transport();
    if (t.playing) {
        if (!record && !X27())
            Warn("Error stopping play.");
        return;
    }
    t.lastPolledPosition = -1;
    timeText_->setText("0:00.00");
    ShowTempo();
    if (!t.lockPatches)
        for (auto& channel : t.patchTable)
            for (auto& port : channel)
                port = -1;
    if (!StartRun(record))
        return;
    t.startTick = platform::timeGetTime();
    elapsed_->start();
    t.playing = true;
    t.recording = t.recordBlock != 0;
    screenSaver_.Inhibit();
    FocusMain();
    play_->setText("Stop");
    play_->setToolTip("Stop (P, S, Space)");
    record_->setEnabled(false);
    if (Settings().realTime)
        fastForward_->setEnabled(false);
    else
        fastForward_->setText("Ff2");
    update();
    emit RunStarted();
    if (X13(nullptr, 0) == PKE_PATCHES)
        ReportUncachedPatches();
}

int TransportPanel::StartRun(bool record) {
    song::TrackTable& song = song::Song();
    TransportState& t = Transport();
    const EditorSettings& s = Settings();

    // What would play is the track as it was before the edit.
    if (!CommitKeepingEdit())
        return 0;
    if (toMain_)
        toMain_(cmd::TrackChanged, song.currentTrack);

    const int target = song.currentTrack;
    if (record && target < song.usedTracks && song.rows[size_t(target)].packed != 0) {
        if (!AskYesNo("Record on top of Track?"))
            return 0;
        song::SaveUndo(target);
        song::DiscardExpanded();
        song::ScanPackedTrack(target);
    }

    if (!X40(windowId_)) {
        ReportError(LibraryErrorText(nullptr, 80));
        return 0;
    }
    t.libraryBusy = true;
    auto giveBack = [&t] {
        X10();
        t.libraryBusy = false;
    };
    X22(22, s.thruPort);
    X22(21, s.rtPort);
    X22(s.thru ? 0 : 1, 0);
    X22(s.realTime ? 5 : 6, 0);
    X22(s.syncMode == 1 ? 3 : 2, 0);
    X22(7, uint16_t(t.position));
    X22(13, 111);
    X22(24, 0);
    X22(25, 0);
    t.lastStart = t.position;
    t.speed = 1000;
    t.rewindAfterStop = false;

    if (!X21(uint16_t(song.timebase))) {
        giveBack();
        ReportError(song::Format("Sorry but Timebase of %d cannot be played.\nUse the Song "
                                 "Timebase command to adjust.",
                                 song.timebase));
        return 0;
    }
    X43(500000);
    const uint16_t mode = (s.recOnly && !record) ? 0 : s.metro;
    X23(uint32_t(s.countIn) * uint32_t(song.timebase), mode, 0, 0);
    X33(0, s.metCh1, s.metNt1, s.metVc1);
    X33(1, s.metCh2, s.metNt2, s.metVc2);
    X22(19, s.metPort);
    X22(26, s.timer);

    t.recordTarget = target;
    for (int i = 0; i < song.usedTracks; ++i) {
        const song::TrackEntry& row = song.rows[size_t(i)];
        if ((record && i == target) || row.packed == 0)
            continue;
        X22(13, row.muted ? 127 : t.lockPatches ? 16 : 0);
        if (!X41(row.packed, row.packedLength, uint16_t(i))) {
            giveBack();
            ReportError(song::Format("Error setting up track %d", i));
            return 0;
        }
    }

    if (record) {
        t.recordBlock = song::AllocTrackBuffer();
        t.recordedBytes = 0;
        if (!t.recordBlock) {
            giveBack();
            ReportError("Cannot allocate record buffer.");
            return 0;
        }
        X22(13, s.recFltr);
        X22(31, 0);
        X22(s.sysExcl ? 32 : 33, 0);
        if (!X19(t.recordBlock, -1)) {
            const uint16_t code = X13(nullptr, 0);
            giveBack();
            platform::GlobalFree(t.recordBlock);
            t.recordBlock = 0;
            ReportError(code == PKE_NOT_CONFIGURED ? "Cannot record without an input device."
                                                   : "Cannot set up for record.");
            return 0;
        }
    }

    t.clockStarted = !s.realTime;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const int started = X45();
    QApplication::restoreOverrideCursor();
    if (started)
        return 1;
    const uint16_t code = X13(nullptr, 0);
    X16();
    giveBack();
    if (t.recordBlock) {
        platform::GlobalFree(t.recordBlock);
        t.recordBlock = 0;
    }
    ReportError(code == PKE_TIMERS ? "No MIDI Clock events are being received."
                                   : "Error starting play.");
    return 0;
}

int TransportPanel::FinishRun() {
    song::TrackTable& song = song::Song();
    TransportState& t = Transport();
    X16();
    X10();
    t.libraryBusy = false;
    if (!t.recordBlock)
        return 1;
    if (t.recordedBytes == 0) {
        platform::GlobalFree(t.recordBlock);
        t.recordBlock = 0;
        return 1;
    }
    const int target = t.recordTarget;
    song::SaveUndo(target < song.usedTracks ? song::kNoTrack : target);
    bool added = false;
    if (target == song.usedTracks && song.usedTracks < song::kMaxTracks) {
        ++song.usedTracks;
        added = true;
        // The row after the new last track, when there is one.
        if (song.usedTracks < song::kMaxTracks)
            song::ClearTrackEntry(song.usedTracks);
    }
    song::DiscardExpanded();
    song::SelectTrack(target);
    song::TrackEntry& row = song.rows[size_t(target)];
    if (row.packed)
        platform::GlobalFree(row.packed);
    const platform::MemHandle shrunk =
        platform::GlobalReAlloc(t.recordBlock, t.recordedBytes, platform::GMEM_MOVEABLE);
    row.packed = shrunk ? shrunk : t.recordBlock;
    row.packedLength = t.recordedBytes;
    song.songModified = true;
    song::ScanPackedTrack(target);
    song::SwitchTrack(target);
    song::Expanded().expandedModified = true;
    // Track Information lets the user name the new track; it runs once the run has ended
    // (the main window refuses it while playing) and the list shows the track.
    if (toMain_)
        QTimer::singleShot(0, this, [send = toMain_] { send(cmd::Information, 0); });
    song::CommitTrack(false);
    if (toMain_)
        toMain_(added ? cmd::RefillTrackList : cmd::TrackChanged, target);
    t.recordBlock = 0;
    t.recordedBytes = 0;
    return 1;
}

void TransportPanel::EndOfRunDisplay() {
    TransportState& t = Transport();
    t.playing = false;
    t.recording = false;
    screenSaver_.Release();
    play_->setText("Play");
    play_->setToolTip("Play / Stop (P, Space)");
    record_->setEnabled(true);
    if (Settings().realTime)
        fastForward_->setEnabled(true);
    else
        fastForward_->setText("Ff2");
    update();
}

intptr_t TransportPanel::Notify(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    TransportState& t = Transport();
    const int timebase = song::Song().timebase > 0 ? song::Song().timebase : 120;
    switch (message) {
    case PKN_STOPPED: {
        if (!t.playing || !FinishRun())
            break;
        elapsed_->stop();
        EndOfRunDisplay();
        if (Settings().aReset)
            ResetDevices();
        if (t.rewindAfterStop) {
            Command(cmd::Rewind);
        } else {
            // A stop during the count-in reports a position before the song: start from 0.
            const int32_t beat = int32_t(lParam) / timebase;
            t.position = int16_t(beat < 0 ? 0 : beat);
            ShowBeat(t.position);
        }
        TickElapsed();
        if (wParam == PKN_STOPPED_PORTLOST)
            ReportError("Playing stopped: a MIDI output device is no longer there.\n"
                        "Choose the devices again with Configure in the Midi menu.");
        break;
    }
    case PKN_BEAT:
        t.position = int16_t(int32_t(lParam) / timebase);
        if (t.clockStarted)
            ShowBeat(t.position);
        else
            beatLabel_->setText("Waiting...");
        break;
    case PKN_TEMPO:
        t.tempo = int(lParam & 0xFFFF);
        ShowTempo();
        break;
    case PKN_PLAYED:
    case PKN_RECORDED: {
        const uint32_t l = uint32_t(lParam);
        const uint8_t status = uint8_t(l >> 16);
        if ((status & 0xF0) == 0xC0) {
            const int track = int(l >> 24);
            const int ports = CurrentLibraryInfo().portsConfigured;
            int port = track < song::kMaxTracks ? song::Song().rows[size_t(track)].port : 0;
            if (port > ports - 1)
                port = ports > 0 ? ports - 1 : 0;
            t.patchTable[status & 0x0F][port] = int16_t((l >> 8) & 0x7F);
            toMain_(cmd::ProgramPlayed, lParam);
        }
        break;
    }
    case PKN_RECFULL:
        ReportError("Record buffer is Full!.");
        Command(cmd::Stop);
        break;
    case PKN_RECDONE:
        t.recordedBytes = uint16_t(lParam & 0xFFFF);
        break;
    case PKN_SYSTEM: {
        const uint8_t status = uint8_t(lParam & 0xFF);
        if (status == 0xFA || status == 0xFB)
            t.clockStarted = true;
        else if (status == 0xFC && !X27())
            Warn("Error stopping play.");
        break;
    }
    case PKN_BUFFERDONE:
        return X31(uint16_t(wParam), lParam);
    default:
        break;
    }
    return 0;
}

void TransportPanel::Rewind() {
    TransportState& t = Transport();
    if (t.playing) {
        t.rewindAfterStop = true;
        if (!X27())
            Warn("Error stopping play.");
        return;
    }
    t.rewindAfterStop = false;
    t.position = t.lastStart < t.position ? t.lastStart : 0;
    ShowBeat(t.position);
}

void TransportPanel::FastForward() {
    TransportState& t = Transport();
    if (t.playing) {
        t.speed = t.speed == 1000 ? 2000 : t.speed == 2000 ? 4000 : 1000;
        fastForward_->setText(t.speed == 1000 ? "Ff2" : t.speed == 2000 ? "Ff4" : "Ff1");
        X22(34, uint16_t(t.speed));
        ShowTempo();
        return;
    }
    t.position = int16_t(t.position < t.lastStart ? t.lastStart : SongEnd());
    ShowBeat(t.position);
}

void TransportPanel::StopRequest() {
    if (Transport().playing && !X27())
        Warn("Error stopping play.");
}

void TransportPanel::MovePosition(int value) {
    TransportState& t = Transport();
    const int end = SongEnd();
    value = value < 0 ? 0 : value > end ? end : value;
    if (value != t.position)
        t.position = int16_t(value);
    ShowBeat(t.position);
}

void TransportPanel::BeatScrollAction(int action) {
    TransportState& t = Transport();
    if (t.playing) {
        beatScroll_->setSliderPosition(t.position);
        return;
    }
    // While the thumb is dragged only the label follows; its release takes the value.
    if (action == QAbstractSlider::SliderMove && beatScroll_->isSliderDown())
        return;
    int value = ScrollTarget(beatScroll_, action, t.position);
    if (action == QAbstractSlider::SliderToMaximum)
        value = SongEnd();
    MovePosition(value);
    beatScroll_->setSliderPosition(t.position);
}

void TransportPanel::TempoScrollAction(int action) {
    TransportState& t = Transport();
    if (action == QAbstractSlider::SliderMove && tempoScroll_->isSliderDown())
        return;
    int value = ScrollTarget(tempoScroll_, action, t.tempo);
    value = value < 8 ? 8 : value > 350 ? 350 : value;
    if (value != t.tempo) {
        t.tempo = value;
        if (t.libraryBusy)
            X43(60000000u / uint32_t(value));
        else
            platform::PostMessage(windowId_, PKN_TEMPO, 1, value);
    }
    tempoScroll_->setSliderPosition(t.tempo);
}

void TransportPanel::TickElapsed() {
    if (!Transport().playing)
        return;
    const uint32_t seconds = (platform::timeGetTime() - Transport().startTick) / 1000;
    timeText_->setText(QString::fromStdString(song::Format(
        "%ld:%02ld.%02ld", long(seconds / 3600), long(seconds / 60 % 60), long(seconds % 60))));
}

void TransportPanel::MuteCurrent() {
    song::TrackTable& song = song::Song();
    const int track = song.currentTrack;
    if (track >= song.usedTracks)
        return;
    song::TrackEntry& row = song.rows[size_t(track)];
    row.muted = row.muted ? 0 : 1;
    if (Transport().playing)
        X38(14, uint16_t(track), row.muted ? 127 : Transport().lockPatches ? 16 : 0);
    if (toMain_)
        toMain_(cmd::TrackChanged, track);
}

void TransportPanel::SoloCurrent() {
    song::TrackTable& song = song::Song();
    const int current = song.currentTrack;
    if (current >= song.usedTracks)
        return;
    // Solo again (the current track already the only one heard) brings every track back.
    bool alone = !song.rows[size_t(current)].muted;
    for (int i = 0; i < song.usedTracks && alone; ++i)
        if (i != current && song.rows[size_t(i)].packed && !song.rows[size_t(i)].muted)
            alone = false;
    for (int i = 0; i < song.usedTracks; ++i) {
        song::TrackEntry& row = song.rows[size_t(i)];
        const uint16_t muted = alone ? 0 : (i == current ? 0 : 1);
        if (row.muted == muted)
            continue;
        row.muted = muted;
        if (Transport().playing)
            X38(14, uint16_t(i), muted ? 127 : Transport().lockPatches ? 16 : 0);
        if (toMain_)
            toMain_(cmd::TrackChanged, i);
    }
}

void TransportPanel::ReportUncachedPatches() {
    const int ports = FetchLibraryInfo().portsConfigured;
    for (int port = 0; port < ports; ++port) {
        uint16_t map[512] = {};
        if (!X46(uint16_t(port), 1, map, sizeof map))
            continue;
        std::string text = "Couldn't load the following patches:";
        bool any = false;
        for (int j = 0; j < 128; ++j)
            if (map[128 + j] != map[j]) {
                text += song::Format(" %d", j + Settings().patchBse);
                any = true;
            }
        if (any)
            ReportError(text);
    }
}

} // namespace editor
