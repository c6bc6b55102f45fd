#include "editor/shell/track_list.h"

#include "editor/resources/commands.h"
#include "editor/resources/dlg.h"
#include "editor/shell/message_box.h"
#include "editor/shell/settings.h"
#include "editor/transport/transport_state.h"
#include "song/track_table.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

namespace editor {
namespace {

struct ColumnSpec {
    const char* heading;
    int chars; // width in average character widths
    bool right;
};

constexpr ColumnSpec kSpecs[TrackList::kColumns] = {
    {"#", 3, true},     {"Name", 24, false}, {"Instrument", 24, false},
    {"Chan", 6, true},  {"Patch", 6, true},  {"", 0, false},
    {"Beats", 6, true}, {"Events", 7, true}, {"Port", 5, true},
};
constexpr int kHiddenColumn = 5;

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

    edit_ = new QLineEdit(viewport());
    SetControlId(edit_, dlg::kInlineEdit);
    edit_->setFont(f);
    edit_->setFrame(false);
    edit_->hide();
    setMinimumWidth(x + verticalScrollBar()->sizeHint().width() + 4);
}

QString TrackList::CellText(int row, int column) const {
    const song::TrackTable& song = song::Song();
    if (row < 0 || row >= song::kMaxTracks)
        return {};
    const song::TrackEntry& t = song.rows[size_t(row)];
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
    // The cells are read-only for now; editing them in place comes with the editing windows.
}

void TrackList::HideEditBox() {
    if (edit_->isVisible())
        edit_->hide();
}

void TrackList::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    headings_->setGeometry(0, 0, width(), headingHeight_);
    UpdateScrollRange();
}

void TrackList::scrollContentsBy(int, int) {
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
