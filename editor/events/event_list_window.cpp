/*
 * Shows the current track's records as a scrolling list of text lines and turns menu choices, keys
 * and double clicks into commands on the selected line. The list box stores no text, only a line
 * count and a selected index: each paint locks the records, formats the lines that need drawing
 * with FormatLine and draws their pieces on a column grid. Menu actions and the keys caught by the
 * window's event filter meet in Command, which hands the selected index to the edit functions.
 * Changed records are announced through ViewCommand, which must set the new count before it
 * selects, because Select clamps to the count.
 */
#include "editor/events/event_list_window.h"

#include "editor/base/library_session.h"
#include "editor/base/message_box.h"
#include "editor/base/settings.h"
#include "editor/base/transport_state.h"
#include "editor/editing/text_convert.h"
#include "editor/events/event_dialogs.h"
#include "editor/events/event_dlg.h"
#include "editor/events/event_ops.h"
#include "editor/resources/commands.h"
#include "song/song_document.h"
#include "song/song_ui.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenuBar>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace editor::events {

namespace {

// Menu and key ids of the event list.
enum Id : int {
    // StoppedOnly tests the range kInsert to kSearchPrevious, so the order of these values
    // matters. kDotted and kTriplet lie after that range, and Command accepts them during
    // playback.
    kInsert = 1101,
    kDelete = 1102,
    kEdit = 1103,
    kRelative = 1104,
    kDuration = 1105,
    kRest = 1106,
    kChord = 1107,
    kSoundEvent = 1108,
    kSearch = 1109,
    kSearchNext = 1110,
    kSearchPrevious = 1111,
    kDotted = 1112,
    kTriplet = 1113,
};

// What follows the tab in `text` is only shown as a key hint; the keys themselves work through
// kNotesKeys, so a changed key must be changed in both tables.
struct MenuEntry {
    int id;
    const char* text;
    bool separatorAfter;
};
// The note lengths use 1150 plus the note value as id: 1154 is a quarter note and 1214 a
// sixty-fourth. Command subtracts 1150 again to get the value.
const MenuEntry kEventMenu[] = {
    {kEdit, "&Edit Event\tEnter", false},
    {kInsert, "&Insert Event\tIns", false},
    {kDelete, "De&lete Event\tDel", true},
    {kDuration, "&Duration...\tD", false},
    {kRest, "&Rest...\tR", false},
    {kChord, "&Chord\tC", true},
    {kSearch, "&Search...\tS", false},
    {kSearchNext, "Search &Next\tN", false},
    {kSearchPrevious, "Search &Previous\tP", true},
    {kDotted, "D&otted\t.", false},
    {kTriplet, "&Triplet\tT", true},
    {1151, "&Whole Note\t1", false},
    {1152, "&Half Note\t2", false},
    {1154, "&Quarter Note\t3", false},
    {1158, "Ei&ghth Note\t4", false},
    {1166, "Si&xteenth Note\t5", false},
    {1182, "Thirt&y-Second Note\t6", false},
    {1214, "Sixty-&Fourth Note\t7", false},
};
// UpdateMenus greys only the entries of kEventMenu, so these stay usable while the song plays.
const MenuEntry kOptionsMenu[] = {
    {kRelative, "&Relative", false},
    {kSoundEvent, "&Sound Event", true},
    {cmd::Preferences, "&Preferences...", false},
};

// `key` is compared without Shift or the keypad flag, which RouteKey strips first. The first
// matching row wins.
struct NotesKey {
    int key;
    int command;
};
// "NwNotesAccel".
const NotesKey kNotesKeys[] = {
    {Qt::Key_Space, cmd::SpaceBar},
    {Qt::Key_Insert, kInsert},
    {Qt::Key_Delete, kDelete},
    {Qt::Key_Return, kEdit},
    {Qt::Key_Enter, kEdit},
    {Qt::Key_D, kDuration},
    {Qt::Key_R, kRest},
    {Qt::Key_C, kChord},
    {Qt::Key_S, kSearch},
    {Qt::Key_N, kSearchNext},
    {Qt::Key_P, kSearchPrevious},
    {Qt::Key_Period, kDotted},
    {Qt::Key_T, kTriplet},
    {Qt::Key_1, 1151},
    {Qt::Key_2, 1152},
    {Qt::Key_3, 1154},
    {Qt::Key_4, 1158},
    {Qt::Key_5, 1166},
    {Qt::Key_6, 1182},
    {Qt::Key_7, 1214},
};

// Commands that do nothing while the song plays or records.
bool StoppedOnly(int id) {
    // kRelative and kSoundEvent sit inside the first range but only flip a setting, so they are
    // let through. The second range covers the note lengths, 1151 to 1214.
    return (id >= kInsert && id <= kSearchPrevious && id != kRelative && id != kSoundEvent) ||
           (id > 1150 && id <= 1214);
}

// Indexed by the upper four bits of the status: 0x93 >> 4 is 9, "Note On". Every name is padded to
// seven characters.
const char* const kNames[16] = {"Tempo  ", "TimeSig", "MetaTxt", "Error30", "Error40", "Error50",
                                "Error60", "Error70", "NoteOff", "Note On", "KeyPres", "CtrlChg",
                                "Pgm Chg", "CnlPres", "PtchWhl", "Sys Ex "};
const char* const kTextNames[8] = {"!Error0", "Text   ", "\xA9      ", "!Error3",
                                   "!Error4", "Lyric  ", "Marker ",    "Cue Pt "};

// Widened to long so that bytes print as numbers and not as characters.
std::string Number(long v) {
    return std::to_string(v);
}

} // namespace

// A text record is named after its text type in data1; a type of 8 or more gets the general
// "MetaTxt", which keeps the index inside kTextNames.
std::string EventName(const song::EventRecord& r) {
    if (r.status == song::kTextRecord)
        return r.data1 < 8 ? kTextNames[r.data1] : kNames[2];
    return kNames[r.status >> 4];
}

// Builds the line as separate pieces, each tied to a column, because the font is proportional and
// padding with spaces would not line up. Needs the records locked by the caller when `r` refers
// into them, as in paintEvent.
LineTexts FormatLine(const song::EventRecord& r, song::EventDataHeap& heap, int timebase,
                     const song::NoteNameTable& names, int middleC, int patchBase) {
    LineTexts line;
    auto add = [&line](int column, int width, std::string text, bool bytes = false) {
        line.pieces.push_back({column, width, std::move(text), bytes});
    };
    add(0, 10, editing::FormatBeatTick(r.Time(), timebase));
    add(11, 0, EventName(r));
    // Only statuses 0x80 to 0xEF carry a channel. It is stored from 0 and shown from 1, so 0x93
    // shows 4.
    if (r.status >= 0x80 && r.status <= 0xEF)
        add(20, 3, Number((r.status & 0x0F) + 1));
    constexpr int d = 24;
    // Splits the note name after two characters so that the rest starts at a fixed column, then
    // puts data2 right-aligned behind it. The name must have at least two characters, since
    // substr(2) throws on a shorter string.
    auto note = [&](int column) {
        const std::string key = editing::FormatNoteName(r.data1, names, middleC);
        add(column, 0, key.substr(0, 2));
        add(column + 3, 0, key.substr(2));
        add(column + 6, 3, Number(r.data2));
    };
    const uint8_t kind = r.status & 0xF0;
    switch (kind) {
    case 0x00:
        add(d, 7, editing::FormatTempo(r.value));
        break;
    case 0x10:
        // data2 is the power of two of the lower number: data1 4 and data2 2 give "4/4", data1 6
        // and data2 3 give "6/8". The cap of 30 keeps the shift valid where long has 32 bits.
        add(d, 0, Number(r.data1) + "/" + Number(1L << std::min<int>(r.data2, 30)));
        break;
    case 0x20: {
        std::string text = RecordData(r, heap);
        // Cuts the text at its first zero byte, so nothing behind a terminator is drawn.
        text.resize(std::strlen(text.c_str()));
        add(d, 0, r.value ? text : "Empty");
        break;
    }
    case 0x80:
    case 0xA0:
        note(d);
        break;
    case 0x90:
        // The length is stored one less than it is, so a stored 95 shows as 96 ticks. The cast
        // keeps the sum in 16 bits. The piece ends at column 42, the right edge of the "Length"
        // heading.
        add(d + 10, 8, editing::FormatBeatTick(uint16_t(r.value + 1), timebase));
        note(d);
        break;
    case 0xC0:
        add(d, 3, Number(r.data1 + patchBase));
        break;
    case 0xD0:
        add(d, 3, Number(r.data1));
        break;
    case 0xE0:
        // Joins two 7-bit halves and moves the centre to zero: data2 64 and data1 0 give 64 * 128
        // - 8192 = 0. The lowest setting shows -8192, the highest 8191.
        add(d, 5, Number(long(r.data2) * 128 + r.data1 - 8192));
        break;
    case 0xF0: {
        // A zero value means the record has no data block, so the heap is not asked for one.
        if (!r.value) {
            add(d, 0, "Empty");
            break;
        }
        int column = d;
        // The leading F0 is held in data1 and not among the data bytes, so it is drawn as a piece
        // of its own and the bytes start three columns further right.
        if (r.data1 == 0xF0) {
            add(column, 0, "F0 ");
            column += 3;
        }
        // No line is wide enough for more than this many bytes.
        std::string bytes = RecordData(r, heap).substr(0, 128);
        std::string hex;
        // Room for two hex digits, a space and the terminating zero. The cast to uint8_t below
        // keeps bytes from 0x80 up from being sign-extended into more digits.
        char pair[4];
        for (char c : bytes) {
            std::snprintf(pair, sizeof pair, "%02X ", unsigned(uint8_t(c)));
            hex += pair;
        }
        // The `bytes` flag makes DrawPieces place each group of three characters on its own grid
        // position and stop at the right edge.
        add(column, 0, hex, true);
        break;
    }
    default: // control change and the statuses no message has
        add(d, 3, Number(r.data1));
        add(d + 4, 3, Number(r.data2));
        break;
    }
    return line;
}

LineTexts HeadingLine() {
    // Over the time, the name, the channel, the details and a note's length.
    return {{{0, 10, "Time"}, {11, 0, "Event"}, {20, 3, "Ch"}, {24, 0, "Data"}, {34, 8, "Length"}}};
}

// --- The list box ---

namespace {

// The column names over the list; it never takes the focus nor a click.
class EventListHeading : public QWidget {
public:
    // The heading is a child of the list and not of its viewport, so it stays in place when the
    // lines scroll. It takes the list's font because its columns are measured in that font.
    explicit EventListHeading(EventListBox* list) : QWidget(list), list_(list) {
        setObjectName("EventListHeading");
        setFont(list->font());
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), palette().color(QPalette::Button));
        p.setPen(palette().color(QPalette::Mid));
        p.drawLine(0, height() - 1, width(), height() - 1);
        p.setPen(palette().color(QPalette::ButtonText));
        // Uses the same half-character left margin as the list's paintEvent; if the two differ,
        // the names no longer stand over their columns.
        list_->DrawPieces(p, HeadingLine(), list_->CharWidth() / 2,
                          1 + QFontMetrics(font()).ascent());
    }

private:
    EventListBox* list_;
};

} // namespace

// Sets up a fixed-height grid from the bold font: every line has the same height, so a line index
// converts to a y position by one multiplication. Font and measures are taken once here, and a
// later font change would need both recomputed.
EventListBox::EventListBox(QWidget* parent) : QAbstractScrollArea(parent) {
    editing::SetControlId(this, dlg::kEventListBox);
    QFont f = QApplication::font();
    f.setBold(true);
    setFont(f);
    viewport()->setFont(f);
    const QFontMetrics fm(f);
    // At least 1, so column positions stay distinct even with a font that reports no average
    // width.
    charWidth_ = std::max(1, fm.averageCharWidth());
    lineHeight_ = fm.height() + fm.leading() + 2;
    setFocusPolicy(Qt::StrongFocus);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setBackgroundRole(QPalette::Base);
    verticalScrollBar()->setSingleStep(1);
    heading_ = new EventListHeading(this);
    heading_->setFixedHeight(lineHeight_ + 1);
    // Keeps a strip free above the viewport, which resizeEvent fills with the heading.
    setViewportMargins(0, heading_->height(), 0, 0);
}

int EventListBox::FirstVisible() const {
    return verticalScrollBar()->value();
}

// Counts whole lines only and is at least 1, so that Page Up and Page Down still move in a very
// low window.
int EventListBox::VisibleLines() const {
    return std::max(1, viewport()->height() / lineHeight_);
}

// The highest scroll value puts the last line at the bottom: 100 lines with 20 visible give 0 to
// 80. A list that fits gives 0 to 0.
void EventListBox::UpdateScrollRange() {
    verticalScrollBar()->setPageStep(VisibleLines());
    verticalScrollBar()->setRange(0, std::max(0, count_ - VisibleLines()));
}

// A selection past the new end moves to the last line, or to -1 when no lines are left. The scroll
// range follows the count, so a later Select can scroll to any line.
void EventListBox::SetCount(int count) {
    count_ = std::max(0, count);
    if (selection_ >= count_)
        selection_ = count_ - 1;
    UpdateScrollRange();
    viewport()->update();
}

void EventListBox::Select(int index) {
    index = count_ == 0 ? -1 : std::clamp(index, 0, count_ - 1);
    const int old = selection_;
    selection_ = index;
    if (index >= 0) {
        QScrollBar* bar = verticalScrollBar();
        if (index < bar->value())
            bar->setValue(index);
        else if (index >= bar->value() + VisibleLines())
            bar->setValue(index - VisibleLines() + 1);
    }
    // The old line must be redrawn too, or it would keep its highlight.
    RepaintLines(old, old);
    RepaintLines(index, index);
}

void EventListBox::RepaintLines(int from, int to) {
    if (from > to)
        std::swap(from, to);
    if (to < 0)
        return;
    const int first = FirstVisible();
    const int top = (std::max(from, first) - first) * lineHeight_;
    const int bottom = (std::min(to, first + VisibleLines() + 1) - first + 1) * lineHeight_;
    if (bottom > top)
        viewport()->update(0, top, viewport()->width(), bottom - top);
}

// Notifies only when the selection really moved, so Up on the first line stays silent. ViewCommand
// and Fill call Select directly and so never trigger the notification.
void EventListBox::UserSelect(int index) {
    const int old = selection_;
    Select(index);
    if (selection_ != old && selection_ >= 0 && selectionChanged)
        selectionChanged(selection_);
}

void EventListBox::paintEvent(QPaintEvent* event) {
    QPainter p(viewport());
    const QPalette& pal = palette();
    p.fillRect(event->rect(), pal.color(QPalette::Base));
    if (count_ == 0)
        return;
    // The lock is held for the whole loop, since the lines are formatted straight from the
    // records. If it fails, only the cleared background is shown.
    song::NotesLock records;
    if (!records)
        return;
    // count_ changes only through SetCount and may differ from the track's total until the next
    // notice; the smaller of the two keeps the index inside the records.
    const int total = std::min<int>(count_, song::Expanded().eventTotal);
    const EventTexts texts = CurrentTexts();
    song::EventDataHeap& heap = song::Expanded().heap;
    const QFontMetrics fm(font());
    const int first = FirstVisible();
    const int firstDirty = first + event->rect().top() / lineHeight_;
    const int lastDirty = first + event->rect().bottom() / lineHeight_;
    const int left = charWidth_ / 2;
    const int right = viewport()->width();
    for (int i = std::max(firstDirty, 0); i <= lastDirty && i < total; ++i) {
        const QRect item(0, (i - first) * lineHeight_, right, lineHeight_);
        const bool selected = i == selection_;
        p.fillRect(item, pal.color(selected ? QPalette::Highlight : QPalette::Base));
        p.setPen(pal.color(selected ? QPalette::HighlightedText : QPalette::Text));
        const LineTexts line = FormatLine(records[i], heap, texts.timebase, *texts.names,
                                          texts.middleC, texts.patchBase);
        DrawPieces(p, line, left, item.top() + 1 + fm.ascent());
        if (selected && hasFocus()) {
            p.setPen(QPen(pal.color(QPalette::HighlightedText), 1, Qt::DotLine));
            p.drawRect(item.adjusted(0, 0, -1, -1));
        }
    }
}

// Shared by the list and its heading. Only x positions from `column` and `width` are computed
// here; the caller sets colours and baseline.
void EventListBox::DrawPieces(QPainter& p, const LineTexts& line, int left, int baseline) const {
    const QFontMetrics fm(font());
    const int right = viewport()->width();
    for (const LinePiece& piece : line.pieces) {
        int x = left + piece.column * charWidth_;
        const QString text = QString::fromLatin1(piece.text.data(), int(piece.text.size()));
        // Draws every byte at its own multiple of three columns, so the hex digits stay aligned in
        // a proportional font, and stops at the first byte that starts beyond the right edge.
        if (piece.bytes) {
            for (int b = 0; b + 3 <= text.size() && x < right; b += 3, x += 3 * charWidth_)
                p.drawText(x, baseline, text.mid(b, 3));
            continue;
        }
        // Right-aligned: the text ends at column + width. With 7-pixel columns, a piece at column
        // 20 of width 3 ends 161 pixels from `left`, and a text wider than its field grows to the
        // left.
        if (piece.width)
            x += piece.width * charWidth_ - fm.horizontalAdvance(text);
        p.drawText(x, baseline, text);
    }
}

// The targets may lie outside the list, such as -1 for Up on the first line, because Select clamps
// them. Other keys go on to the base class.
void EventListBox::keyPressEvent(QKeyEvent* event) {
    const int page = VisibleLines();
    switch (event->key()) {
    case Qt::Key_Up:
        UserSelect(selection_ - 1);
        return;
    case Qt::Key_Down:
        UserSelect(selection_ + 1);
        return;
    case Qt::Key_PageUp:
        UserSelect(selection_ - page);
        return;
    case Qt::Key_PageDown:
        UserSelect(selection_ + page);
        return;
    case Qt::Key_Home:
        UserSelect(0);
        return;
    case Qt::Key_End:
        UserSelect(count_ - 1);
        return;
    default:
        QAbstractScrollArea::keyPressEvent(event);
    }
}

void EventListBox::mousePressEvent(QMouseEvent* event) {
    setFocus();
    // A click below the last line leaves the selection as it is.
    const int row = FirstVisible() + int(event->position().y()) / lineHeight_;
    if (row < count_)
        UserSelect(row);
}

void EventListBox::mouseDoubleClickEvent(QMouseEvent* event) {
    // Qt delivers the second press of a double click here and not to mousePressEvent, so the line
    // under the mouse is selected first and doubleClicked acts on it.
    mousePressEvent(event);
    if (selection_ >= 0 && doubleClicked)
        doubleClicked();
}

// Places the heading in the margin right above the viewport and as wide as it. A new height
// changes the number of visible lines and with it the scroll range.
void EventListBox::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    const QRect lines = viewport()->geometry();
    heading_->setGeometry(lines.left(), lines.top() - heading_->height(), lines.width(),
                          heading_->height());
    UpdateScrollRange();
}

void EventListBox::scrollContentsBy(int, int) {
    // The lines are drawn from the scroll value and not moved as pixels, so each scroll repaints
    // the viewport.
    viewport()->update();
}

// --- The window ---

EventListWindow::EventListWindow(EditorHost& host)
    : QMainWindow(host.HostWidget(), Qt::Window), host_(host), document_(host.Document()),
      settings_(host.Config()), transport_(host.RunState()) {
    // The window deletes itself when closed, so a pointer from OpenEventList must not be used
    // after that.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName("NwNotes");
    list_ = new EventListBox(this);
    setCentralWidget(list_);
    setFocusProxy(list_);
    BuildMenus();
    // The filter sees the keys before the list does; what RouteKey does not take, such as the
    // arrows, goes on to the list's own keyPressEvent.
    list_->installEventFilter(this);
    // Runs for selections made by the user only, so lines selected by PlayPosition make no extra
    // sound.
    list_->selectionChanged = [this](int index) {
        if (settings_.soundIt && !Busy())
            SoundEventAt(index);
    };
    list_->doubleClicked = [this] { Command(kEdit); };
    Fill();
    // 54 characters by 25 lines of list, centred on the screen.
    resize(54 * list_->CharWidth() + list_->verticalScrollBar()->sizeHint().width() +
               2 * list_->frameWidth(),
           25 * list_->LineHeight() + list_->Heading()->height() + 2 * list_->frameWidth() +
               menuBar()->sizeHint().height());
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

EventListWindow::~EventListWindow() = default;

// Looks up with find because operator[] would add a null entry for an unknown id.
QAction* EventListWindow::Action(int id) const {
    auto it = actions_.find(id);
    return it == actions_.end() ? nullptr : it->second;
}

void EventListWindow::BuildMenus() {
    auto build = [this](const char* title, const auto& entries) {
        QMenu* menu = menuBar()->addMenu(title);
        for (const MenuEntry& e : entries) {
            QAction* a = menu->addAction(e.text);
            a->setObjectName(QString::number(e.id));
            connect(a, &QAction::triggered, this, [this, id = e.id] { Command(id); });
            actions_[e.id] = a;
            if (e.separatorAfter)
                menu->addSeparator();
        }
        // Refreshes the states each time a menu opens, since playback can start or stop without
        // any call to this window.
        connect(menu, &QMenu::aboutToShow, this, &EventListWindow::UpdateMenus);
    };
    build("&Event", kEventMenu);
    build("&Options", kOptionsMenu);
    for (int id : {int(kDotted), int(kTriplet), int(kRelative), int(kSoundEvent)})
        actions_[id]->setCheckable(true);
    UpdateMenus();
}

void EventListWindow::UpdateMenus() {
    const bool stopped = !Busy();
    for (const MenuEntry& e : kEventMenu)
        actions_[e.id]->setEnabled(stopped);
    const EditorSettings& s = settings_;
    // Qt flips a checkable action by itself when clicked; setting the tick from the setting again
    // keeps both in step, also when a key made the change.
    actions_[kDotted]->setChecked(s.dotted);
    actions_[kTriplet]->setChecked(s.triplet);
    actions_[kRelative]->setChecked(s.relStart);
    actions_[kSoundEvent]->setChecked(s.soundIt);
}

bool EventListWindow::Busy() const {
    return transport_.playing || transport_.recording;
}

void EventListWindow::SetCaption() {
    const song::TrackTable& song = document_.Table();
    // The remainder keeps the row index inside the table, while the title shows the track number
    // as it stands.
    const song::TrackEntry& row = song.rows[song.currentTrack % song::kMaxTracks];
    setWindowTitle(
        QString("Track %1: %2").arg(song.currentTrack).arg(QString::fromLatin1(row.name)));
}

void EventListWindow::Fill() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    int count = 0;
    // The lock lasts only for this statement. If the records cannot be locked, the count stays 0
    // and the list is shown empty.
    if (const song::NotesLock records; records)
        count = document_.Current().eventTotal;
    list_->SetCount(count);
    list_->verticalScrollBar()->setValue(0);
    list_->Select(0);
    list_->viewport()->update();
    QApplication::restoreOverrideCursor();
    SetCaption();
}

void EventListWindow::closeEvent(QCloseEvent* event) {
    // Commits the track before the host is asked to redraw its row, as the window is about to go
    // away.
    song::CommitTrack(true);
    host_.RedrawTrackRow(document_.Table().currentTrack);
    event->accept();
}

// `param` packs two line indexes. For kRecordsChanged they mark the range to repaint, in either
// order, and the low one is the line to select.
void EventListWindow::ViewCommand(int id, intptr_t param) {
    const int low = LowIndex(param);
    const int high = HighIndex(param);
    // Without expanded records the total says nothing about the list, so the present count is
    // kept.
    const int total =
        document_.Current().expanded ? document_.Current().eventTotal : list_->Count();
    switch (id) {
    case cmd::CurrentTrackChanged:
        Fill();
        break;
    case kRecordsChanged:
        list_->SetCount(total);
        list_->RepaintLines(low, high);
        list_->Select(low);
        break;
    case kRecordRemoved:
        list_->SetCount(total);
        // Every line from the removed one on has moved up. The range ends at `total`, one past the
        // last line, to clear the row that became empty.
        list_->RepaintLines(low, total);
        list_->Select(std::min(low, total - 1));
        break;
    case kRecordInserted:
        list_->SetCount(total);
        list_->Select(low);
        list_->viewport()->update();
        break;
    case cmd::PlayPosition:
        list_->Select(low);
        break;
    default:
        break;
    }
}

void EventListWindow::Command(int id) {
    // Greying the menu does not stop the keys, so the check is made here for both.
    if (StoppedOnly(id) && Busy())
        return;
    const int sel = list_->Selection();
    auto toggle = [this](uint16_t& flag) {
        flag = !flag;
        settings_.settingsChanged = true;
        UpdateMenus();
    };
    switch (id) {
    case cmd::SpaceBar:
        host_.Command(transport_.playing ? cmd::Stop : cmd::Play);
        break;
    case cmd::Preferences:
        host_.Command(cmd::Preferences);
        break;
    case kInsert:
        InsertNewEvent(sel);
        break;
    case kDelete:
        DeleteSelectedEvent(sel);
        break;
    case kEdit:
        EditEvent(sel);
        break;
    case kDuration:
        // Length 0 makes SetDuration ask for the length in a dialog.
        SetDuration(sel, 0);
        break;
    case kRest:
        InsertRest(sel);
        break;
    case kChord:
        MakeChord(sel);
        break;
    case kSearch:
    case kSearchNext:
    case kSearchPrevious: {
        const int found = id == kSearch ? SearchEvent(sel) : SearchAgain(sel, id == kSearchNext);
        // A negative result means cancelled, busy or not found, and leaves the selection alone.
        if (found >= 0)
            list_->Select(found);
        break;
    }
    case kRelative:
        toggle(settings_.relStart);
        break;
    case kSoundEvent:
        toggle(settings_.soundIt);
        break;
    case kDotted:
        toggle(settings_.dotted);
        break;
    case kTriplet:
        toggle(settings_.triplet);
        break;
    default:
        // 1158 gives note value 8, an eighth; the length then depends on the dotted and triplet
        // settings.
        if (id > 1150 && id <= 1214)
            SetDuration(sel, NoteValueLength(id - 1150));
        break;
    }
}

// Returns true when the key was used. The host is asked first, so its keys win over kNotesKeys.
// Shift and the keypad flag are ignored, but Ctrl+D is not taken for D.
bool EventListWindow::RouteKey(QKeyEvent* event) {
    const Qt::KeyboardModifiers mods =
        event->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier);
    // The main window's own keys (files, windows, help) work here too.
    if (host_.GlobalKey(event))
        return true;
    if (mods != Qt::NoModifier)
        return false;
    for (const NotesKey& k : kNotesKeys)
        if (k.key == event->key()) {
            Command(k.command);
            return true;
        }
    return false;
}

bool EventListWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == list_ && event->type() == QEvent::KeyPress &&
        RouteKey(static_cast<QKeyEvent*>(event)))
        return true;
    return QMainWindow::eventFilter(watched, event);
}

} // namespace editor::events

namespace editor {

QWidget* OpenEventList(EditorHost& host) {
    auto* window = new events::EventListWindow(host);
    window->show();
    window->List()->setFocus();
    return window;
}

} // namespace editor
