/*
 * Shows the notes of the current track on a staff and turns mouse, wheel, keyboard and menu input
 * into edits of them. The canvas and margin widgets pass their events to PianoRoll, which works
 * out a fresh RollLayout for painting and hit tests alike, so both agree on where a note is. Menu
 * items and accelerators meet in Command, while notifications of changed records come in through
 * ViewCommand, which drops cached values and selects again. selection_ is a record index, or -1
 * for none, and stays meaningful only while the records keep their places.
 */
#include "editor/pianoroll/piano_roll_window.h"

#include "editor/base/key_matches.h"
#include "editor/base/library_session.h"
#include "editor/base/settings.h"
#include "editor/base/transport_state.h"
#include "editor/editing/text_convert.h"
#include "editor/events/event_dialogs.h"
#include "editor/events/event_ops.h"
#include "editor/pianoroll/roll_commands.h"
#include "song/song_document.h"
#include "song/track_storage.h"
#include "song/track_table.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>

namespace editor::pianoroll {

// The client area the staff is drawn in; everything it receives goes to the window.
class RollCanvas : public QWidget {
public:
    RollCanvas(PianoRoll* roll) : QWidget(roll), roll_(roll) {
        setObjectName("NwGEditClient");
        setFocusPolicy(Qt::StrongFocus);
        // PaintCanvas fills the whole exposed area itself, so Qt need not erase it first, which
        // would flicker.
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAutoFillBackground(false);
        setMouseTracking(true); // the pointer shows where a drag changes a note's length
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        roll_->PaintCanvas(painter, event->rect());
    }
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton)
            return;
        // Asked before activateWindow(), which can change the answer. Press() treats an activating
        // click more gently: a miss neither beeps nor drops the selection.
        const bool activating = !window()->isActiveWindow();
        if (activating) {
            window()->activateWindow();
            setFocus();
        }
        roll_->Press(event->position().toPoint(), activating);
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (event->buttons() & Qt::LeftButton)
            roll_->DragTo(event->position().toPoint());
        else
            roll_->Hover(event->position().toPoint());
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton)
            roll_->Release(event->position().toPoint());
    }
    void mouseDoubleClickEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton)
            roll_->DoubleClick(event->position().toPoint());
    }
    void resizeEvent(QResizeEvent*) override { roll_->CanvasResized(); }
    // The wheel moves along the time line, a beat a notch.
    void wheelEvent(QWheelEvent* event) override {
        // A notch is 120 units, and dividing a QPoint rounds to the nearest whole number: 240
        // gives two beats, 30 gives none.
        const QPoint steps = event->angleDelta() / 120;
        // A horizontal step wins over a vertical one. Positive steps lead back towards the start
        // of the track.
        const int beats = steps.x() ? steps.x() : steps.y();
        if (beats)
            roll_->ScrollTo(roll_->ScrollBeats() - beats);
        event->accept();
    }
    void keyPressEvent(QKeyEvent* event) override {
        // Keys the window does not use go to the base class, which lets them travel on to the
        // parent widget.
        if (!roll_->Key(event))
            QWidget::keyPressEvent(event);
    }
    // Tab and Shift+Tab step through the notes instead of moving the focus.
    bool focusNextPrevChild(bool) override { return false; }

private:
    PianoRoll* roll_;
};

// The pitch names beside the staff, one at every C, and the selected note's own.
class RollMargin : public QWidget {
public:
    RollMargin(PianoRoll* roll) : QWidget(roll), roll_(roll) {
        setObjectName("PitchNames");
        const QFontMetrics fm(font());
        width_ = std::max(fm.horizontalAdvance("C#11"), fm.horizontalAdvance("Db-2")) + 10;
        setFixedWidth(width_);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        roll_->PaintMargin(painter, width_);
    }

private:
    PianoRoll* roll_;
    int width_ = 40;
};

namespace {

int ScreenWidth(const QWidget* w) {
    // Without any screen a width of 640 is assumed, so the sizes worked out from it stay usable.
    const QScreen* screen = w->screen() ? w->screen() : QApplication::primaryScreen();
    return screen ? screen->geometry().width() : 640;
}

RollOptions Options(const EditorSettings& s) {
    return {s.noteX, s.noteY, s.veloc, s.velocity != 0};
}

QRect ToQRect(const Box& b) {
    // The right and bottom edges of a Box are exclusive: a box from 10 to 30 is 20 wide and covers
    // the pixels 10 to 29.
    return QRect(b.left, b.top, b.right - b.left, b.bottom - b.top);
}

} // namespace

PianoRoll::PianoRoll(EditorHost& host)
    : QWidget(host.HostWidget(), Qt::Window), host_(host), document_(host.Document()),
      settings_(host.Config()), transport_(host.RunState()) {
    setObjectName("NwGEdit");
    // The window deletes itself when closed, so a pointer to it must not be used after that.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle("Notes List");
    EditorSettings& s = settings_;
    // Normalised in the settings themselves, because the window height below and Options() both
    // read it from there.
    s.noteY = uint16_t(NormalNoteY(s.noteY));

    menu_ = new QMenuBar(this);
    menu_->setNativeMenuBar(false);
    canvas_ = new RollCanvas(this);
    margin_ = new RollMargin(this);
    scrollBar_ = new QScrollBar(Qt::Horizontal, this);
    // Clicking the scroll bar leaves the focus, and with it the keys, on the canvas.
    scrollBar_->setFocusPolicy(Qt::NoFocus);
    scrollBar_->setSingleStep(1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setMenuBar(menu_);
    auto* staffRow = new QHBoxLayout;
    staffRow->setSpacing(0);
    staffRow->addWidget(margin_);
    staffRow->addWidget(canvas_, 1);
    layout->addLayout(staffRow, 1);
    layout->addWidget(scrollBar_);
    BuildMenus();
    // Measured after BuildMenus, since the height of the menu bar depends on its entries.
    labelHeight_ = std::max(menu_->sizeHint().height(), fontMetrics().height() + 2);
    setFocusProxy(canvas_);
    connect(scrollBar_, &QScrollBar::valueChanged, this, [this](int value) { ScrollTo(value); });

    // About half the screen wide, two staves high.
    const int pixelsPerBeat = std::max(1, ScreenWidth(this) / std::max<int>(1, s.noteX));
    // On a screen 1920 wide with noteX 16, a beat takes 120 pixels and the canvas gets 960.
    const int canvasWidth = pixelsPerBeat * s.noteX / 2;
    int canvasHeight =
        labelHeight_ + 2 * 18 * s.noteY + 2 * style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
    // The velocity strip needs 128 / veloc pixels and one for its line: 65 with a veloc of 2.
    if (s.velocity)
        canvasHeight += 128 / std::max<int>(1, s.veloc) + 1;
    // The margin comes on top: the staff keeps its width.
    resize(margin_->width() + canvasWidth,
           menu_->sizeHint().height() + canvasHeight + scrollBar_->sizeHint().height());
    if (const QScreen* screen = QApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - rect().center());
    }
    // Comes last, because it uses the scroll bar, the canvas and the margin.
    NewTrack();
}

PianoRoll::~PianoRoll() = default;

QWidget* PianoRoll::Canvas() const {
    return canvas_;
}

QWidget* PianoRoll::Margin() const {
    return margin_;
}

bool PianoRoll::Playing() const {
    return transport_.playing;
}

QString PianoRoll::PitchName(int key) const {
    const song::TrackTable& song = document_.Table();
    const std::string name = editing::FormatNoteName(key, *song.noteNames, settings_.middleC);
    return QString::fromLatin1(name.c_str()).remove(' ');
}

bool PianoRoll::Sharps() const {
    return SharpSpelling(document_.Table().songKey);
}

// Nothing is cached here: size, settings, timebase and scroll position are read at each call. Code
// that changes one of them must ask for a new layout afterwards.
RollLayout PianoRoll::Layout() const {
    return MakeLayout(canvas_->width(), canvas_->height(), labelHeight_, ScreenWidth(this),
                      Options(settings_), document_.Table().timebase, scrollBeats_);
}

void PianoRoll::BuildMenus() {
    for (const MenuPopup& popup : NwGEditMenu()) {
        QMenu* menu = menu_->addMenu(popup.title);
        for (const MenuItem& item : popup.items) {
            QAction* action = menu->addAction(item.text);
            action->setObjectName(QString::number(item.id));
            action->setData(item.id);
            // The id is captured by value, because the connection outlives the loop variable it
            // comes from.
            connect(action, &QAction::triggered, this, [this, id = item.id] { Command(id); });
            if (item.separatorAfter)
                menu->addSeparator();
        }
        // Checks and greying are worked out again whenever a menu opens, since playback may have
        // started or stopped in between.
        connect(menu, &QMenu::aboutToShow, this, &PianoRoll::UpdateMenus);
    }
    UpdateMenus();
}

void PianoRoll::UpdateMenus() {
    const EditorSettings& s = settings_;
    const bool playing = Playing();
    const unsigned clef = NormalClef(s.clef);
    // The search is recursive and also finds the separators and the popups' own actions. These
    // carry no data, so their id reads as 0 and the switch passes over them.
    for (QAction* action : menu_->findChildren<QAction*>()) {
        const int id = action->data().toInt();
        switch (id) {
        case rollcmd::Dotted:
        case rollcmd::Triplet:
            // Greyed with the rest of the Event menu, though their keys always work.
            action->setCheckable(true);
            action->setChecked(id == rollcmd::Dotted ? s.dotted : s.triplet);
            action->setEnabled(!playing);
            break;
        // Only the check mark is set for these, so they can be switched during playback too.
        case rollcmd::Relative:
        case rollcmd::Velocity:
        case rollcmd::Dashes:
        case rollcmd::Treble:
        case rollcmd::Bass:
        case rollcmd::Alto:
        case rollcmd::SoundEvent: {
            // The clef setting is a set of bits, so more than one clef can carry a check mark.
            const bool on = id == rollcmd::Relative   ? s.relStart
                            : id == rollcmd::Velocity ? s.velocity
                            : id == rollcmd::Dashes   ? s.dashes
                            : id == rollcmd::Treble   ? (clef & kTreble)
                            : id == rollcmd::Bass     ? (clef & kBass)
                            : id == rollcmd::Alto     ? (clef & kAlto)
                                                      : s.soundIt;
            action->setCheckable(true);
            action->setChecked(on);
            break;
        }
        case cmd::Preferences:
        case 0:
            break;
        default:
            action->setEnabled(!playing);
            // The note value the mouse works with carries the check mark.
            if (const int value = NoteValueOf(id)) {
                action->setCheckable(true);
                action->setChecked(value == noteValue_);
            }
        }
    }
}

// Brings the scroll range in line with the track's length, and pulls the view back when the track
// has become shorter than the scroll position. It must run after anything that may move the end of
// the track.
void PianoRoll::ResetScrollRange() {
    const song::TrackTable& song = document_.Table();
    const int timebase = std::max<int>(1, song.timebase);
    int64_t end = song.currentTrack < song::kMaxTracks ? song.rows[song.currentTrack].endTime : 0;
    // The row's end is only brought up to date by a commit: notes entered past it count too.
    song::ExpandedTrack& track = document_.Current();
    if (track.expanded && track.eventTotal > 0)
        if (song::NotesLock r; r) {
            const song::EventRecord& last = r[track.eventTotal - 1];
            end = std::max<int64_t>(end, last.Time() + (last.IsNote() ? last.value : 0));
            r.Unlock();
        }
    // Rounds up to whole beats: with a timebase of 120, an end at tick 250 gives (250 + 119) / 120
    // = 3.
    maxBeats_ = int((end + timebase - 1) / timebase);
    // setRange() may change the bar's value and emit valueChanged, which would call ScrollTo in
    // the middle of this update.
    scrollBar_->blockSignals(true);
    scrollBar_->setRange(0, maxBeats_);
    scrollBar_->blockSignals(false);
    CanvasResized();
    // The whole view shifts here without going through ScrollTo, so the canvas is painted anew.
    if (scrollBeats_ > maxBeats_) {
        scrollBeats_ = maxBeats_;
        canvas_->update();
    }
    scrollBar_->blockSignals(true);
    scrollBar_->setValue(scrollBeats_);
    scrollBar_->blockSignals(false);
}

void PianoRoll::CanvasResized() {
    // The canvas is created before the scroll bar, so there may be no bar yet. A page is kept at
    // one beat or more, so that paging still moves in a very narrow window.
    if (scrollBar_)
        scrollBar_->setPageStep(std::max(1, Layout().PageBeats()));
}

// The one way to move the view on request: the wheel, the arrow keys, the scroll bar and
// StepSelect come through here. Beats outside the track are clamped, so callers may pass -1 or a
// value past the end.
void PianoRoll::ScrollTo(int beat) {
    beat = std::clamp(beat, 0, maxBeats_);
    if (beat != scrollBeats_) {
        // Going from beat 4 to 6 at 30 pixels a beat gives -60: the picture moves left and only
        // the uncovered strip is painted. A move as wide as the canvas leaves nothing to reuse, so
        // everything is painted.
        const int dx = (scrollBeats_ - beat) * Layout().pixelsPerBeat;
        scrollBeats_ = beat;
        if (std::abs(dx) < canvas_->width())
            canvas_->scroll(dx, 0);
        else
            canvas_->update();
    }
    // When the call came from the bar the values already agree. Otherwise the bar follows with its
    // signals blocked, so that it does not call back.
    if (scrollBar_->value() != scrollBeats_) {
        scrollBar_->blockSignals(true);
        scrollBar_->setValue(scrollBeats_);
        scrollBar_->blockSignals(false);
    }
}

void PianoRoll::NewTrack() {
    const song::TrackTable& song = document_.Table();
    // A current row past the used ones has no track to switch to.
    if (song.currentTrack < song.usedTracks)
        song::SwitchTrack(song.currentTrack);
    // Set directly instead of through SetSelection, because the old index belongs to another
    // track's records and everything is repainted below anyway.
    selection_ = -1;
    maxDuration_ = -1;
    CancelDrag();
    ResetScrollRange();
    canvas_->update();
    margin_->update();
}

int PianoRoll::MaxDuration(const song::EventRecord* records, int count) {
    // A negative value means not known. The scan over all records then runs once, and the result
    // holds until a notification, a new track or the preferences reset it.
    if (maxDuration_ < 0) {
        maxDuration_ = 0;
        for (int i = 0; i < count; ++i)
            if (records[i].IsNote())
                maxDuration_ = std::max<int>(maxDuration_, records[i].value);
    }
    return maxDuration_;
}

void PianoRoll::PaintCanvas(QPainter& p, const QRect& area) {
    const song::TrackTable& song = document_.Table();
    const EditorSettings& s = settings_;
    const RollLayout l = Layout();
    const bool sharps = Sharps();
    if (song.currentTrack < song::kMaxTracks) {
        const QString caption = QString("Track %1: %2")
                                    .arg(song.currentTrack)
                                    .arg(QString::fromLatin1(song.rows[song.currentTrack].name));
        // Painting happens often, so the title is set only when it differs.
        if (windowTitle() != caption)
            setWindowTitle(caption);
    }
    CanvasResized(); // the note width may have changed in the preferences
    p.fillRect(area, Qt::white);
    const int x0 = area.left();
    const int x1 = area.right() + 1;

    const QPen solid(Qt::black, 0);
    QPen dotted(Qt::black, 0, Qt::DotLine);
    for (const StaffLine& line : StaffLines(l, s.clef, s.dashes != 0)) {
        p.setPen(line.dotted ? dotted : solid);
        p.drawLine(x0, line.y, x1, line.y);
    }
    p.setPen(solid);
    const int beats = l.width / l.pixelsPerBeat;
    // Room for the widest beat number in view, taken from the last one, which has the most digits.
    const int labelRoom =
        p.fontMetrics().horizontalAdvance(QString::number(l.scrollBeats + beats)) + 4;
    for (int x = 0; x <= l.width; x += l.pixelsPerBeat) {
        // A label reaches to the right of its line, so a line left of the painted area still
        // counts while its label may reach in.
        if (x + labelRoom < x0 || x > x1)
            continue;
        p.drawLine(x, 0, x, l.staff);
        p.drawText(QRect(x + 2, l.staff + 1, labelRoom, l.labelHeight),
                   Qt::AlignLeft | Qt::AlignTop,
                   QString::number(x / l.pixelsPerBeat + l.scrollBeats));
    }
    if (l.velocity) {
        p.drawLine(x0, l.labelHeight + l.staff, x1, l.labelHeight + l.staff);
        // Marks the middle of the velocity scale: with a veloc of 2 it lies 32 pixels above the
        // bottom.
        p.drawLine(x0, l.height - 64 / l.veloc, x1, l.height - 64 / l.veloc);
    }

    song::NotesLock records;
    if (!records)
        return;
    const int count = document_.Current().eventTotal;
    // Only the records whose notes can reach the painted strip are looked at.
    const int64_t from = int64_t(TimeAt(l, x0)) - MaxDuration(records.get(), count) - l.timebase;
    const song::Tick to = TimeAt(l, x1 + 1) + song::Tick(l.timebase);
    // The binary search needs the records in time order. The lower bound goes back by the longest
    // note, so that a long note starting left of the strip is still found, and it is signed
    // because it can fall below zero: 480 - 960 - 120 = -600.
    const song::EventRecord* first = std::partition_point(
        records.get(), records.get() + count,
        [from](const song::EventRecord& r) { return int64_t(r.Time()) < from; });
    const QBrush grey(QColor(127, 127, 127));
    const QBrush red(QColor(255, 0, 0));
    // Time order also lets the loop end at the first record past the strip.
    for (const song::EventRecord* r = first; r < records.get() + count && r->Time() <= to; ++r) {
        const std::optional<Box> box = NoteRect(l, *r, sharps);
        if (!box)
            continue;
        // A note reaching over the edge of the staff is not drawn, but its velocity line below
        // still is.
        if (box->top >= 0 && box->bottom <= l.staff) {
            const QRect rect = ToQRect(*box);
            p.fillRect(rect, InSongKey(r->data1, song.songKey) ? grey : red);
            p.setPen(solid);
            // Qt draws an outline one pixel beyond the rectangle's width and height, so it is
            // taken in by one to stay on the filled area.
            p.drawRect(rect.adjusted(0, 0, -1, -1));
        }
        // The line rises from the bottom edge: a velocity of 100 with a veloc of 2 is 50 pixels
        // high.
        if (l.velocity)
            p.drawLine(box->left, l.height - r->data2 / l.veloc, box->left, l.height);
    }
    if (selection_ >= 0 && selection_ < count)
        if (const std::optional<Box> box = NoteRect(l, records[selection_], sharps)) {
            // The selection colours the note inside its outline. A very short note has no inside
            // left, so it gets 2 pixels to stay visible.
            Box inner{box->left + 1, box->top + 1, box->right - 1, box->bottom - 1};
            if (inner.right <= inner.left)
                inner.right = inner.left + 2;
            // Inverting the inside would leave a mid-grey note mid-grey: the selection is
            // filled with the highlight colour instead.
            if (inner.top > 0 && inner.bottom < l.staff)
                p.fillRect(ToQRect(inner), canvas_->palette().color(QPalette::Highlight));
        }
    // Drawn last, so the outline of a drag lies on top of the notes.
    if (ghost_) {
        p.setPen(QPen(canvas_->palette().color(QPalette::Highlight), 0, Qt::DashLine));
        p.setBrush(Qt::NoBrush);
        p.drawRect(ToQRect(*ghost_).adjusted(0, 0, -1, -1));
    }
}

// Paints everything each time and clears the background first, so a highlight left by an earlier
// selection or drag goes away with any repaint.
void PianoRoll::PaintMargin(QPainter& p, int width) {
    const RollLayout l = Layout();
    const QPalette& pal = margin_->palette();
    p.fillRect(margin_->rect(), pal.color(QPalette::Window));
    const int h = p.fontMetrics().height();
    auto label = [&](int key, bool highlighted) {
        const int y = YOf(l, StaffPosition(key, Sharps()));
        // Pitches above or below the visible staff get no label.
        if (y < 0 || y > l.staff)
            return;
        const QRect box(0, y - h / 2, width - 6, h);
        if (highlighted)
            p.fillRect(box.adjusted(0, 0, 6, 0), pal.color(QPalette::Highlight));
        p.setPen(pal.color(highlighted ? QPalette::HighlightedText : QPalette::WindowText));
        p.drawText(box, Qt::AlignRight | Qt::AlignVCenter, PitchName(key));
        p.drawLine(width - 4, y, width - 1, y);
    };
    // Every twelfth key from 0 is a C, up to 120.
    for (int key = 0; key <= 127; key += 12)
        label(key, false);
    // The selected note, or where a drag would put it, by its own name.
    int key = ghostKey_;
    // The key of a running drag takes precedence; only without one is the selected record looked
    // up.
    if (key < 0 && selection_ >= 0 && selection_ < document_.Current().eventTotal)
        if (song::NotesLock records; records) {
            if (records[selection_].IsNote())
                key = records[selection_].data1;
            records.Unlock();
        }
    // Comes after the C labels, so that its highlight covers one it overlaps.
    if (key >= 0)
        label(key, true);
}

// Marks the place of one record for repainting. An index out of range is ignored, so callers can
// pass -1 or a selection that no longer exists.
void PianoRoll::RepaintRecord(int index) {
    const song::ExpandedTrack& track = document_.Current();
    if (index < 0 || index >= track.eventTotal)
        return;
    song::NotesLock records;
    if (!records)
        return;
    const RollLayout l = Layout();
    const std::optional<Box> box = NoteRect(l, records[index], Sharps());
    records.Unlock();
    if (!box)
        return;
    canvas_->update(ToQRect(*box).adjusted(-1, -1, 1, 1));
    // The velocity line lies below the staff, outside the note's box, and needs an area of its
    // own.
    if (l.velocity)
        canvas_->update(QRect(box->left, l.height - 128 / l.veloc - 1, 1, 128 / l.veloc + 2));
}

// update() only schedules the painting, so the old and the new place are both drawn with the new
// selection_. The same index does nothing; after records have moved, callers clear the selection
// first.
void PianoRoll::SetSelection(int index) {
    if (index == selection_)
        return;
    RepaintRecord(selection_);
    selection_ = index;
    RepaintRecord(selection_);
    margin_->update();
}

void PianoRoll::ClearSelection() {
    SetSelection(-1);
}

void PianoRoll::Sound() {
    if (!settings_.soundIt || selection_ < 0 || selection_ >= document_.Current().eventTotal)
        return;
    song::NotesLock records;
    if (!records)
        return;
    const std::optional<Box> box = NoteRect(Layout(), records[selection_], Sharps());
    records.Unlock();
    // Only a note in view is sounded. StepSelect therefore scrolls before it calls this.
    if (!OffScreen(Layout(), box))
        SoundEventAt(selection_);
}

// Selects the next note from `from` in the direction of `step`, passing over other records. `from`
// itself is not looked at: to start at record 5 going forward, pass 4. False, with the selection
// left alone, when there is no note that way.
bool PianoRoll::StepSelect(int from, int step) {
    const int count = document_.Current().eventTotal;
    song::NotesLock records;
    if (!records)
        return false;
    int found = -1;
    // The clamp lets callers start from -1 or from the record count; a start outside the records
    // ends the loop at once.
    for (int i = std::clamp(from + step, -1, count); i >= 0 && i < count; i += step)
        if (records[i].IsNote()) {
            found = i;
            break;
        }
    // The time and the visibility are taken while the records are locked, for use after the
    // unlock.
    const song::Tick start = found >= 0 ? records[found].Time() : 0;
    const RollLayout l = Layout();
    const bool off = found >= 0 && OffScreen(l, NoteRect(l, records[found], Sharps()));
    records.Unlock();
    if (found < 0)
        return false;
    SetSelection(found);
    // Brings the beat of the note to the left edge: a start at tick 500 with a timebase of 120
    // scrolls to beat 4.
    if (off)
        ScrollTo(int(start / song::Tick(l.timebase)));
    Sound();
    return true;
}

// Finds the note at a point of the canvas by time and staff position, not by its drawn box.
// Returns the record index, or -1 when nothing is there or the records cannot be locked.
int PianoRoll::NoteAt(QPoint at) {
    const RollLayout l = Layout();
    const song::Tick m = TimeAt(l, at.x());
    const int natural = NaturalKey(PositionAt(l, at.y()));
    int found = -1;
    if (song::NotesLock records; records) {
        const int count = document_.Current().eventTotal;
        for (int i = 0; i < count; ++i) {
            const song::EventRecord& r = records[i];
            if (!r.IsNote())
                continue;
            // Records are in time order, so no later note can cover this time.
            if (r.Time() > m)
                break;
            // The end tick still counts as part of the note. Where notes overlap, the one that
            // comes first in the track wins.
            if (m <= r.Time() + r.value && KeyMatchesPosition(r.data1, natural)) {
                found = i;
                break;
            }
        }
        records.Unlock();
    }
    return found;
}

void PianoRoll::Click(QPoint at) {
    const int found = NoteAt(at);
    // Cleared before the test, so a click beside the notes leaves nothing selected.
    ClearSelection();
    if (found < 0) {
        QApplication::beep();
        return;
    }
    SetSelection(found);
    Sound();
}

void PianoRoll::Press(QPoint at, bool activating) {
    // A press always starts afresh, even if the release of an earlier drag never arrived.
    CancelDrag();
    if (!activating) {
        Click(at);
    } else {
        // The click that activates the window selects a note under it, and only that.
        const int found = NoteAt(at);
        if (found < 0)
            return;
        SetSelection(found);
        Sound();
    }
    // After a miss there is no selection, and ArmDrag does nothing.
    ArmDrag(at);
}

// Remembers what a drag would work on, without starting it: DragTo does that once the pointer has
// moved far enough. Nothing is armed during playback, so notes cannot be dragged then.
void PianoRoll::ArmDrag(QPoint at) {
    if (Playing() || selection_ < 0 || selection_ >= document_.Current().eventTotal)
        return;
    song::NotesLock records;
    if (!records)
        return;
    // A copy, because the target is worked out from the untouched record at every move.
    const song::EventRecord r = records[selection_];
    records.Unlock();
    const std::optional<Box> box = NoteRect(Layout(), r, Sharps());
    if (!r.IsNote() || !box)
        return;
    drag_.kind = OnLengthHandle(*box, at.x()) ? DragKind::Length : DragKind::Move;
    drag_.started = false;
    drag_.from = at;
    drag_.index = selection_;
    drag_.original = r;
}

// Works out the record a drag would produce at this point, changing nothing. DragTo uses it for
// the ghost and Release for the edit, so the note ends up where the outline showed it. It reads
// drag_, so it must be called before CancelDrag.
song::EventRecord PianoRoll::DragTarget(QPoint at) const {
    const RollLayout l = Layout();
    // Multiplying first keeps the fraction of a beat: 30 pixels at 60 a beat and a timebase of 120
    // give 60 ticks. A drag to the left gives a negative value, hence the signed type.
    const int64_t delta = int64_t(at.x() - drag_.from.x()) * l.timebase / l.pixelsPerBeat;
    const uint32_t grid = events::NoteValueLength(noteValue_);
    song::EventRecord target = drag_.original;
    if (drag_.kind == DragKind::Length) {
        // Snapping works on the length as shown; the result is turned back into the stored form.
        const int64_t length = int64_t(events::ShownLength(target.value)) + delta;
        target.value = events::StoredDuration(SnapLength(length, grid));
        return target;
    }
    target.SetTime(SnapMove(target.Time(), delta, grid));
    // Staff positions, not pixels, decide the key: a level drag keeps it as it was.
    const int steps = PositionAt(l, at.y()) - PositionAt(l, drag_.from.y());
    // The steps are added to the note's own position, so grabbing it off its centre does not make
    // it jump.
    if (steps != 0)
        target.data1 = uint8_t(
            KeyAtPosition(StaffPosition(target.data1, Sharps()) + steps, target.data1, Sharps()));
    return target;
}

void PianoRoll::ShowGhost(const std::optional<Box>& ghost) {
    // Both the old and the new outline are repainted, with 2 pixels around them. An absent one
    // gives an empty rectangle, so passing none just erases.
    auto area = [](const std::optional<Box>& b) {
        return b ? ToQRect(*b).adjusted(-2, -2, 2, 2) : QRect();
    };
    canvas_->update(area(ghost_));
    ghost_ = ghost;
    canvas_->update(area(ghost_));
    margin_->update();
}

void PianoRoll::DragTo(QPoint at) {
    if (drag_.kind == DragKind::None)
        return;
    if (!drag_.started) {
        // Below the platform's drag distance the press stays a plain click. Once started, the drag
        // goes on even if the pointer returns to where it began.
        if ((at - drag_.from).manhattanLength() < QApplication::startDragDistance())
            return;
        drag_.started = true;
    }
    const song::EventRecord target = DragTarget(at);
    // The margin names this key while the drag lasts. The record itself stays as it is until the
    // release.
    ghostKey_ = target.data1;
    ShowGhost(NoteRect(Layout(), target, Sharps()));
}

// Drops an armed or running drag without touching the records. It may be called when there is
// none.
void PianoRoll::CancelDrag() {
    drag_ = Drag{};
    ghostKey_ = -1;
    if (ghost_)
        ShowGhost(std::nullopt);
}

void PianoRoll::Release(QPoint at) {
    // The drag and its target are taken before CancelDrag clears them, and the outline is gone
    // before the record is changed.
    const Drag drag = drag_;
    const song::EventRecord target = drag.started ? DragTarget(at) : drag.original;
    CancelDrag();
    if (!drag.started)
        return;
    if (drag.kind == DragKind::Length) {
        // A drag that ends on the old length makes no edit.
        if (target.value != drag.original.value)
            events::SetDuration(drag.index, events::ShownLength(target.value));
        return;
    }
    // Likewise, a note dropped on its old time and key is not replaced.
    if (target.Time() != drag.original.Time() || target.data1 != drag.original.data1)
        events::ReplaceEvent(drag.index, target);
}

// Only the selected note offers the length pointer. The height is tested here because
// OnLengthHandle gets only the horizontal position.
void PianoRoll::Hover(QPoint at) {
    bool onHandle = false;
    if (selection_ >= 0 && selection_ < document_.Current().eventTotal)
        if (song::NotesLock records; records) {
            const std::optional<Box> box = NoteRect(Layout(), records[selection_], Sharps());
            records.Unlock();
            onHandle =
                box && at.y() >= box->top && at.y() <= box->bottom && OnLengthHandle(*box, at.x());
        }
    if (onHandle)
        canvas_->setCursor(Qt::SizeHorCursor);
    else
        canvas_->unsetCursor();
}

void PianoRoll::DoubleClick(QPoint at) {
    if (Playing())
        return;
    // Leaves nothing for the button release that follows to act on.
    CancelDrag();
    // The first click of the pair has already selected this note, and Edit works on the selection.
    if (NoteAt(at) >= 0)
        Command(rollcmd::Edit);
    else
        InsertNoteAt(at);
}

void PianoRoll::InsertNoteAt(QPoint at) {
    const RollLayout l = Layout();
    // Clicks on the beat numbers or the velocity strip lie below the staff and insert nothing.
    if (at.y() < 0 || at.y() > l.staff || at.x() < 0 || at.x() > l.width)
        return;
    const uint32_t length = events::NoteValueLength(noteValue_);
    const song::Tick time = SnapDown(TimeAt(l, at.x()), length);
    // Channel and velocity from the nearest note before it, as Insert copies the selection.
    uint8_t status = 0x90;
    // With no earlier note, a note-on for the first MIDI channel at velocity 64 is used.
    uint8_t velocity = 64;
    if (song::NotesLock records; records) {
        const int count = document_.Current().eventTotal;
        // Runs on to the last note at or before the new time, so the nearest one wins. A velocity
        // of 0 is not taken over; the value found so far stays.
        for (int i = 0; i < count && records[i].Time() <= time; ++i)
            if (records[i].IsNote()) {
                status = records[i].status;
                velocity = records[i].data2 ? records[i].data2 : velocity;
            }
        records.Unlock();
    }
    const int key = KeyAtPosition(PositionAt(l, at.y()), -1, Sharps());
    events::AddEvent(
        song::MakeRecord(time, status, uint8_t(key), velocity, events::StoredDuration(length)));
}

// Changes the key of the selected note directly in the locked records, so it has to mark them as
// changed, repaint and tell the event list itself.
void PianoRoll::MoveKey(int semitones) {
    const int count = document_.Current().eventTotal;
    if (selection_ < 0 || selection_ >= count)
        return;
    song::NotesLock records;
    if (!records)
        return;
    song::EventRecord& r = records[selection_];
    // Only notes are shown here: a key move never touches another kind of record.
    if (!r.IsNote()) {
        records.Unlock();
        return;
    }
    // Called before and after the change, because the note has a different place for each key.
    RepaintRecord(selection_);
    // Keys wrap around within 0 to 127: 120 up an octave gives (132 + 128) % 128 = 4, and 0 down a
    // semitone gives 127. Adding 128 keeps the value from going negative.
    r.data1 = uint8_t((r.data1 + semitones + 128) % 128);
    records.MarkChanged();
    records.Unlock();
    RepaintRecord(selection_);
    // The event list shows the key too.
    host_.SendToView(1, events::kRecordsChanged, events::IndexPair(selection_, selection_));
    Sound();
}

// Any value but 0 counts as on and becomes 0. The canvas is repainted only for switches that alter
// the picture.
void PianoRoll::Toggle(uint16_t& flag, bool repaint) {
    flag = flag ? 0 : 1;
    settings_.settingsChanged = true;
    if (repaint)
        canvas_->update();
    UpdateMenus();
}

void PianoRoll::Command(int id) {
    using namespace rollcmd;
    EditorSettings& s = settings_;
    const bool playing = Playing();
    // Accelerators reach this method without passing the greyed menu entries, so edits are refused
    // here as well while playing. The range test relies on the ids from OctaveUp to PreviousNote
    // being consecutive.
    const bool stoppedOnly = id == Insert || id == Delete || id == Edit || id == Duration ||
                             id == Rest || id == Chord || NoteValueOf(id) != 0 ||
                             (id >= OctaveUp && id <= PreviousNote);
    if (playing && stoppedOnly)
        return;
    switch (id) {
    case cmd::SpaceBar:
        host_.PanelCommand(playing ? cmd::Stop : cmd::Play);
        return;
    case cmd::Preferences:
        host_.Command(cmd::Preferences);
        // The dialog may have changed any setting the layout is built from, so the scroll range is
        // worked out again and both widgets are repainted.
        maxDuration_ = -1;
        ResetScrollRange();
        canvas_->update();
        margin_->update();
        return;
    case Insert:
        events::InsertNewEvent(selection_);
        return;
    case Delete:
        events::DeleteSelectedEvent(selection_);
        return;
    case Edit:
        events::EditEvent(selection_);
        return;
    case Duration:
        events::SetDuration(selection_, 0);
        return;
    case Rest:
        events::InsertRest(selection_);
        return;
    case Chord:
        events::MakeChord(selection_);
        return;
    case SoundEvent:
        Toggle(s.soundIt, false);
        return;
    case Dotted:
        Toggle(s.dotted, false);
        return;
    case Triplet:
        Toggle(s.triplet, false);
        return;
    case Relative:
        Toggle(s.relStart, false);
        return;
    case Velocity:
        Toggle(s.velocity, true);
        return;
    case Dashes:
        Toggle(s.dashes, true);
        return;
    case Treble:
    case Bass:
    case Alto:
        s.clef = uint16_t(ToggleClef(NormalClef(s.clef), id));
        s.settingsChanged = true;
        canvas_->update();
        UpdateMenus();
        return;
    case OctaveUp:
    case OctaveDown:
    case SemitoneUp:
    case SemitoneDown:
        MoveKey(id == OctaveUp ? 12 : id == OctaveDown ? -12 : id == SemitoneUp ? 1 : -1);
        return;
    case NextNote:
        // With nothing selected the search starts at record 0, so this selects the first note.
        StepSelect(selection_, 1);
        return;
    case PreviousNote:
        // Without a selection, from the end of the track.
        StepSelect(selection_ < 0 ? document_.Current().eventTotal : selection_, -1);
        return;
    default:
        // A note value becomes the one used for new notes and for snapping drags, and is also
        // given to the selected note. Other ids are ignored.
        if (const int value = NoteValueOf(id)) {
            noteValue_ = value;
            events::SetDuration(selection_, events::NoteValueLength(value));
        }
    }
}

// Follows changes reported by the editor. For record changes the low index in `param` tells where
// to select again, since the old selection may now name another record.
void PianoRoll::ViewCommand(int id, intptr_t param) {
    // Every notification but the play position may have changed the records.
    if (id != cmd::PlayPosition) {
        maxDuration_ = -1;
        CancelDrag(); // the dragged record may be elsewhere now
    }
    const int low = events::LowIndex(param);
    switch (id) {
    case cmd::CurrentTrackChanged:
        NewTrack();
        return;
    case events::kRecordsChanged:
    case events::kRecordInserted:
        // Cleared first, because SetSelection ignores an index that has not changed, and the
        // record behind it has.
        ClearSelection();
        canvas_->update();
        // One before `low`, so that the record at `low` is the first one looked at.
        StepSelect(low - 1, 1);
        ResetScrollRange();
        return;
    case events::kRecordRemoved:
        ClearSelection();
        canvas_->update();
        // Selects the nearest note before the removed record. If there is none, nothing stays
        // selected.
        StepSelect(low, -1);
        ResetScrollRange();
        return;
    case cmd::PlayPosition:
        // Selects the note being played, or the nearest one before it. StepSelect begins one
        // before its start, hence the + 1: a low index of 5 passes 6 and looks at 5 first. The
        // minimum keeps an index past the end inside the track.
        StepSelect(std::min<int>(low, document_.Current().eventTotal - 1) + 1, -1);
        return;
    default:
        return;
    }
}

bool PianoRoll::Key(QKeyEvent* event) {
    // Tested first, so Escape ends a drag before a global key can claim it.
    if (drag_.kind != DragKind::None && event->key() == Qt::Key_Escape) {
        CancelDrag();
        return true;
    }
    if (host_.GlobalKey(event))
        return true;
    // Some platforms set the keypad modifier for the arrow keys. With Shift or Ctrl they fall
    // through to the accelerator table.
    if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
        if (event->key() == Qt::Key_Left) {
            ScrollTo(scrollBeats_ - 1);
            return true;
        }
        if (event->key() == Qt::Key_Right) {
            ScrollTo(scrollBeats_ + 1);
            return true;
        }
    }
    for (const Accelerator& a : NwGEditAccel())
        if (KeyMatches(a, event)) {
            Command(a.command);
            return true;
        }
    return false;
}

void PianoRoll::closeEvent(QCloseEvent* event) {
    // Edits are committed before the window goes, and the track row is redrawn afterwards so that
    // it shows the result.
    song::CommitTrack(true);
    host_.RedrawTrackRow(document_.Table().currentTrack);
    event->accept();
}

} // namespace editor::pianoroll

namespace editor {

// Shown before anything is selected, because selecting can scroll, and that needs the size the
// canvas gets on the screen.
QWidget* OpenPianoRoll(EditorHost& host) {
    auto* roll = new pianoroll::PianoRoll(host);
    roll->show();
    // A track of more than one record opens with its first note selected.
    if (host.Document().Current().eventTotal > 1)
        roll->Command(pianoroll::rollcmd::NextNote);
    return roll;
}

} // namespace editor
