/*
 * Draws the tracks of the shared song as a grid and lets the user pick, edit or toggle a cell by
 * keyboard and mouse. No cell text is cached; it is read from the song at each paint. Editing runs
 * from StartEditing, which lays the line edit over the cell, through FinishEditing to Apply, which
 * changes the song and reports to the main window through toMain_. An open edit has to be finished
 * before the current row moves, because text for another row is dropped. The vertical scroll bar
 * counts in rows, not pixels.
 */
#include "editor/shell/track_list.h"

#include "editor/base/library_session.h"
#include "editor/base/message_box.h"
#include "editor/base/settings.h"
#include "editor/base/transport_state.h"
#include "editor/editing/track_ops.h"
#include "editor/resources/commands.h"
#include "editor/resources/dlg.h"
#include "song/track_storage.h"
#include "song/track_table.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace editor {
namespace {

struct ColumnSpec {
    const char* heading;
    int chars; // width in average character widths
    bool right;
};

// Indexed by column number; kEditLimit and the switches in CellText, StartEditing and Apply rely
// on the same order.
constexpr ColumnSpec kSpecs[TrackList::kColumns] = {
    {"#", 3, true},     {"Name", 24, false}, {"Instrument", 24, false},
    {"Chan", 6, true},  {"Patch", 6, true},  {"", 0, false},
    {"Beats", 6, true}, {"Events", 7, true}, {"Port", 5, true},
};
// Column 5 keeps its index but is skipped when painting, hit-testing and stepping, and takes no
// room in the layout.
constexpr int kHiddenColumn = 5;
// How many characters the edit box takes in each editable column.
constexpr int kEditLimit[TrackList::kColumns] = {
    0, song::kNameLength, song::kNameLength, 2, 3, 0, 0, 0, 2};

// A typed number: digits after blanks and a sign; anything else counts as 0.
long TypedNumber(const QString& text) {
    // strtol stops at the first character that is no digit, so "12x" gives 12. The clamp keeps an
    // overlong number small enough for the callers' arithmetic and casts to int.
    const QByteArray bytes = text.toLatin1();
    return std::clamp(std::strtol(bytes.constData(), nullptr, 10), -100000L, 100000L);
}

} // namespace

// The heading line above the list, with a black rule beneath it.
class TrackHeadings : public QWidget {
public:
    explicit TrackHeadings(TrackList* list) : QWidget(list), list_(list) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), palette().color(QPalette::Window));
        p.setFont(list_->font());
        p.setPen(palette().color(QPalette::WindowText));
        // The list's column positions are relative to its viewport, while this widget lies in the
        // list itself, so the viewport's offset is added to line the headings up with the cells.
        const int x0 = list_->viewport()->x();
        for (int c = 0; c < TrackList::kColumns; ++c) {
            if (c == kHiddenColumn)
                continue;
            QRect cell(x0 + list_->left_[c], 0, list_->width_[c], height() - 3);
            p.drawText(cell, Qt::AlignBottom | (kSpecs[c].right ? Qt::AlignRight : Qt::AlignLeft),
                       kSpecs[c].heading);
        }
        p.setPen(Qt::black);
        p.drawLine(0, height() - 1, width(), height() - 1);
    }

private:
    TrackList* list_;
};

TrackList::TrackList(QWidget* parent, CommandSink toMainWindow)
    : QAbstractScrollArea(parent), toMain_(std::move(toMainWindow)) {
    SetControlId(this, dlg::kTrackList);
    QFont f = font();
    f.setBold(true);
    setFont(f);
    const QFontMetrics fm(f);
    charWidth_ = fm.averageCharWidth();
    rowHeight_ = fm.height() + fm.leading() + 4;
    headingHeight_ = fm.height() + 8;
    int x = charWidth_ / 2;
    // With a character width of 8, column 0 starts at 4 and is 24 wide, and column 1 starts at 4 +
    // 24 + 8 = 36. The hidden column does not advance x, so column 6 shares its left edge; that is
    // why loops over the columns have to skip it.
    for (int c = 0; c < kColumns; ++c) {
        left_[c] = x;
        width_[c] = kSpecs[c].chars * charWidth_;
        if (c != kHiddenColumn)
            x += width_[c] + charWidth_;
    }
    setFocusPolicy(Qt::StrongFocus);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setViewportMargins(0, headingHeight_, 0, 0);
    viewport()->setBackgroundRole(QPalette::Base);
    headings_ = new TrackHeadings(this);

    // A child of the viewport, so that CellRect's coordinates fit it without conversion.
    edit_ = new QLineEdit(viewport());
    SetControlId(edit_, dlg::kInlineEdit);
    edit_->setFont(f);
    edit_->setFrame(false);
    edit_->hide();
    edit_->installEventFilter(this);
    setMinimumWidth(x + verticalScrollBar()->sizeHint().width() + 4);
}

QString TrackList::CellText(int row, int column) const {
    const song::TrackTable& song = song::Song();
    if (row < 0 || row >= song::kMaxTracks)
        return {};
    const song::TrackEntry& t = song.rows[size_t(row)];
    // The stored value is tested for 254 and 255 before the shown number is used, so adding 1 or
    // patchBse cannot turn those marks into numbers.
    auto special = [](int value, int shown) {
        return value == 254   ? QString("Mult")
               : value == 255 ? QString("none")
                              : QString::number(shown);
    };
    switch (column) {
    case 0:
        return QString::number(row);
    case 1:
        return QString::fromUtf8(t.name);
    case 2:
        return QString::fromUtf8(t.instrument);
    case 3:
        return special(t.channel, t.channel + 1);
    case 4:
        if (t.eventCount == 0)
            return "none";
        return special(t.patch, t.patch + Settings().patchBse);
    case 6: {
        // Beats are rounded up: with a timebase of 120, an end time of 120 gives 239 / 120 = 1 and
        // 121 gives 240 / 120 = 2. A timebase of 0 or less counts as 1 to avoid dividing by zero,
        // and the 64-bit sum keeps a late end time from overflowing.
        const int tb = song.timebase > 0 ? song.timebase : 1;
        return QString::number((int64_t(t.endTime) + tb - 1) / tb);
    }
    case 7:
        return t.muted ? QString("Mute") : QString::number(t.eventCount);
    case 8:
        return QString::number(t.port + 1);
    default:
        return {};
    }
}

void TrackList::Fill(bool notify) {
    song::TrackTable& song = song::Song();
    rows_ = std::min<int>(song.usedTracks + 1, song::kMaxTracks);
    // This writes to the song, not just to the view: a track without events loses its patch and
    // gets 255, which reads as none.
    for (int i = 0; i < rows_; ++i)
        if (song.rows[size_t(i)].eventCount == 0)
            song.rows[size_t(i)].patch = 255;
    current_ = std::min<int>(song.currentTrack, rows_ - 1);
    UpdateScrollRange();
    Select(current_);
    viewport()->update();
    if (notify && toMain_)
        toMain_(cmd::TrackChanged, song.currentTrack);
}

void TrackList::RedrawRow(int row) {
    viewport()->update(0, CellRect(row, 0).top(), viewport()->width(), rowHeight_);
}

QRect TrackList::CellRect(int row, int column) const {
    const int y = (row - verticalScrollBar()->value()) * rowHeight_;
    return QRect(left_[column], y, width_[column], rowHeight_);
}

// Returns -1 for the gaps of one character width between columns and for x outside them;
// mousePressEvent then keeps the current column.
int TrackList::ColumnAt(int x) const {
    for (int c = 0; c < kColumns; ++c)
        if (c != kHiddenColumn && x >= left_[c] && x < left_[c] + width_[c])
            return c;
    return -1;
}

void TrackList::UpdateScrollRange() {
    const int visible = std::max(1, viewport()->height() / rowHeight_);
    verticalScrollBar()->setRange(0, std::max(0, rows_ - visible));
    verticalScrollBar()->setPageStep(visible);
}

// Scrolls no further than needed: with 10 rows visible from 0, choosing row 12 sets the bar to 3.
// Moving the bar runs scrollContentsBy, which closes an open edit box; current_ has already
// changed by then, so FinishEditing would drop the text. The key and mouse paths therefore finish
// the edit before calling this. The main window is not told here; that is left to the callers.
void TrackList::Select(int row) {
    row = std::clamp(row, 0, std::max(0, rows_ - 1));
    current_ = row;
    const int visible = std::max(1, viewport()->height() / rowHeight_);
    QScrollBar* bar = verticalScrollBar();
    if (row < bar->value())
        bar->setValue(row);
    else if (row >= bar->value() + visible)
        bar->setValue(row - visible + 1);
    viewport()->update();
}

void TrackList::paintEvent(QPaintEvent*) {
    QPainter p(viewport());
    const QPalette& pal = palette();
    p.fillRect(viewport()->rect(), pal.color(QPalette::Base));
    p.setFont(font());
    const int first = verticalScrollBar()->value();
    const int visible = viewport()->height() / rowHeight_ + 1;
    for (int row = first; row < rows_ && row <= first + visible; ++row) {
        for (int c = 0; c < kColumns; ++c) {
            if (c == kHiddenColumn)
                continue;
            const QRect cell = CellRect(row, c);
            const bool current = row == current_ && c == column_;
            if (current) {
                p.fillRect(cell.adjusted(-charWidth_ / 2, 0, charWidth_ / 2, 0),
                           pal.color(QPalette::Highlight));
                if (hasFocus() || edit_->hasFocus()) {
                    p.setPen(QPen(pal.color(QPalette::HighlightedText), 1, Qt::DotLine));
                    p.drawRect(cell.adjusted(-charWidth_ / 2 + 1, 1, charWidth_ / 2 - 2, -2));
                }
            }
            p.setPen(current ? pal.color(QPalette::HighlightedText) : pal.color(QPalette::Text));
            QString cut = CellText(row, c);
            while (!cut.isEmpty() && fontMetrics().horizontalAdvance(cut) > cell.width())
                cut.chop(1);
            p.drawText(cell, Qt::AlignVCenter | (kSpecs[c].right ? Qt::AlignRight : Qt::AlignLeft),
                       cut);
        }
    }
    p.setPen(Qt::black);
    for (int c = 0; c < kColumns; ++c) {
        if (c == kHiddenColumn)
            continue;
        const int x = left_[c] + width_[c] + charWidth_ / 2;
        p.drawLine(x, 0, x, viewport()->height());
    }
}

void TrackList::NextColumn(int step) {
    // Adding kColumns keeps the remainder from going negative: from 0, a step of -1 gives 8.
    // Landing on the hidden column takes the same step again, so 4 goes to 6 and 6 goes back to 4.
    column_ = (column_ + step + kColumns) % kColumns;
    if (column_ == kHiddenColumn)
        column_ = (column_ + step + kColumns) % kColumns;
    viewport()->update();
}

void TrackList::keyPressEvent(QKeyEvent* event) {
    const int before = current_;
    const int page = std::max(1, viewport()->height() / rowHeight_);
    switch (event->key()) {
    case Qt::Key_Right:
    case Qt::Key_Tab:
        NextColumn(1);
        return;
    case Qt::Key_Left:
    case Qt::Key_Backtab:
        NextColumn(-1);
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        StartEditing();
        return;
    case Qt::Key_Up:
        Select(current_ - 1);
        break;
    case Qt::Key_Down:
        Select(current_ + 1);
        break;
    case Qt::Key_PageUp:
        Select(current_ - page);
        break;
    case Qt::Key_PageDown:
        Select(current_ + page);
        break;
    case Qt::Key_Home:
        Select(0);
        break;
    case Qt::Key_End:
        Select(rows_ - 1);
        break;
    default:
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    if (current_ != before && toMain_)
        toMain_(cmd::TrackListNotify, current_);
}

void TrackList::mousePressEvent(QMouseEvent* event) {
    // The edit is applied first, while current_ and the edited row still agree.
    HideEditBox();
    setFocus();
    const QPoint pos = event->position().toPoint();
    const int column = ColumnAt(pos.x());
    if (column >= 0)
        column_ = column;
    const int row = verticalScrollBar()->value() + pos.y() / rowHeight_;
    if (row < rows_ && row != current_) {
        Select(row);
        if (toMain_)
            toMain_(cmd::TrackListNotify, current_);
    }
    viewport()->update();
}

void TrackList::mouseDoubleClickEvent(QMouseEvent* event) {
    mousePressEvent(event);
    StartEditing();
}

void TrackList::StartEditing() {
    // Columns 0 and 7 send commands rather than open the box, and do so even while playing or
    // recording.
    if (column_ == 0) {
        if (toMain_)
            toMain_(cmd::EventList, 0);
        return;
    }
    if (column_ == 7) {
        if (toMain_)
            toMain_(cmd::Mute, 0);
        return;
    }
    if (Transport().playing || Transport().recording || kEditLimit[column_] == 0)
        return;
    if (current_ < 0 || current_ >= song::kMaxTracks)
        return;
    const song::TrackEntry& t = song::Song().rows[size_t(current_)];
    QString text;
    switch (column_) {
    case 1:
        text = QString::fromLatin1(t.name);
        break;
    case 2:
        text = QString::fromLatin1(t.instrument);
        break;
    case 3:
        // A channel of 255 cannot be edited, while 254 opens an empty box because no single number
        // stands for it.
        if (t.channel == 255)
            return;
        if (t.channel != 254)
            text = QString::number(t.channel + 1);
        break;
    case 4:
        // Only a track on one channel has a patch of its own.
        if (t.channel > 15)
            return;
        if (t.patch < 254)
            text = QString::number(t.patch + Settings().patchBse);
        break;
    case 8:
        text = QString::number(t.port + 1);
        break;
    default:
        return;
    }
    edit_->setMaxLength(kEditLimit[column_]);
    edit_->setText(text);
    const QRect cell = CellRect(current_, column_);
    edit_->setGeometry(cell.left(), cell.top(), cell.width(), rowHeight_);
    editColumn_ = column_;
    editRow_ = current_;
    edit_->show();
    edit_->raise();
    edit_->selectAll();
    edit_->setFocus();
    edit_->setModified(false);
}

void TrackList::HideEditBox() {
    if (edit_->isVisible())
        FinishEditing();
}

void TrackList::FinishEditing() {
    const int column = editColumn_;
    const int row = editRow_;
    // The cell is cleared before setFocus because taking the focus away makes eventFilter call
    // this method again while the box is still visible. That inner call finds column -1, hides the
    // box and returns, so the text is applied once, by the outer call.
    editColumn_ = editRow_ = -1;
    const bool modified = edit_->isModified();
    edit_->setModified(false);
    if (edit_->hasFocus())
        setFocus();
    edit_->hide();
    if (column < 0 || !modified || row != current_)
        return;
    Apply(column, edit_->text());
}

void TrackList::Apply(int column, const QString& text) {
    song::TrackTable& song = song::Song();
    const int track = current_;
    // The switch comes first because the expanded track fetched below is marked as modified and
    // has to belong to this row. A nonzero result abandons the edit.
    if (song::SwitchTrack(track))
        return;
    song::TrackEntry& t = song.rows[size_t(track)];
    song::ExpandedTrack& e = song::Expanded();
    bool changed = false;
    switch (column) {
    case 1:
    case 2: {
        char* field = column == 1 ? t.name : t.instrument;
        const QByteArray bytes = text.toLatin1().left(song::kNameLength);
        if (std::strcmp(field, bytes.constData()) != 0) {
            // The whole field is zeroed, including the byte past kNameLength, so a full-length
            // name still ends in a zero and no tail of a longer old name remains.
            std::memset(field, 0, song::kNameLength + 1);
            std::memcpy(field, bytes.constData(), size_t(bytes.size()));
            e.expandedModified = true;
            changed = true;
        }
        break;
    }
    case 3: {
        // Typed channels run from 1 to 16 and are stored as 0 to 15. Blank text gives 0 - 1,
        // clamped to 0; typing 17 gives 16, clamped to 15.
        const int channel = int(std::clamp(TypedNumber(text) - 1, 0L, 15L));
        if (channel != t.channel) {
            t.channel = uint8_t(channel);
            editing::ChangeChannel(track, 1, 16, channel + 1);
            changed = true;
        }
        break;
    }
    case 4: {
        const int patch = int(std::clamp(TypedNumber(text) - Settings().patchBse, 0L, 127L));
        if (patch != t.patch) {
            t.patch = uint8_t(patch);
            // The editing windows hear of the records it adds or removes through the
            // track change below, which refills them.
            editing::ApplyTrackPatch(track);
            e.expandedModified = true;
            changed = true;
        }
        break;
    }
    case 8: {
        // Counting at least one port keeps the clamp's upper bound from falling below its lower
        // bound, which std::clamp does not allow. With two ports, typing 3 ends as port 1, shown
        // as 2.
        const long ports = std::max<long>(1, CurrentLibraryInfo().portCount);
        const int port = int(std::clamp(TypedNumber(text) - 1, 0L, ports - 1));
        if (port != t.port) {
            t.port = uint8_t(port);
            e.expandedModified = true;
            changed = true;
        }
        break;
    }
    default:
        break;
    }
    if (changed && toMain_)
        toMain_(cmd::TrackChanged, track);
}

bool TrackList::eventFilter(QObject* watched, QEvent* event) {
    if (watched != edit_)
        return QAbstractScrollArea::eventFilter(watched, event);
    if (event->type() == QEvent::FocusOut) {
        if (edit_->isVisible())
            FinishEditing();
        return false;
    }
    if (event->type() != QEvent::KeyPress)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    switch (key->key()) {
    case Qt::Key_Escape:
        edit_->setModified(false);
        FinishEditing();
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        FinishEditing();
        return true;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        // The edit is applied to its cell before the key moves the selection. Left and Right are
        // not in this group; they move the caret inside the text.
        FinishEditing();
        keyPressEvent(key);
        return true;
    default:
        return false;
    }
}

void TrackList::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    headings_->setGeometry(0, 0, width(), headingHeight_);
    UpdateScrollRange();
}

void TrackList::scrollContentsBy(int, int) {
    // The edit box is placed once and does not follow the rows, so scrolling ends the edit.
    HideEditBox();
    viewport()->update();
}

void TrackList::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    viewport()->update();
}

void TrackList::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

} // namespace editor
