// The track list: one row per track plus the empty row where a new track starts, in the
// columns "#", "Name", "Instrument", "Chan", "Patch", "Beats", "Events" and "Port". A row is the
// current track and a column the current column; the current cell is highlighted. The inline
// edit box (id 9010) lies over a cell while it is edited.
#pragma once

#include <QAbstractScrollArea>

#include <cstdint>
#include <functional>

class QLineEdit;

namespace editor {

class TrackList : public QAbstractScrollArea {
    Q_OBJECT
public:
    using CommandSink = std::function<void(int id, intptr_t param)>;
    TrackList(QWidget* parent, CommandSink toMainWindow);

    // Rebuilds the rows from the song and selects the current track; with `notify` the main
    // window hears command 9002 for it.
    void Fill(bool notify);
    void RedrawRow(int row);
    int RowCount() const { return rows_; }
    int CurrentRow() const { return current_; }
    int CurrentColumn() const { return column_; }
    QString CellText(int row, int column) const;
    QLineEdit* EditBox() const { return edit_; }
    int RowHeight() const { return rowHeight_; }

    static constexpr int kColumns = 9;

protected:
    void paintEvent(QPaintEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent*) override;
    void scrollContentsBy(int dx, int dy) override;
    void focusInEvent(QFocusEvent*) override;
    void focusOutEvent(QFocusEvent*) override;

private:
    friend class TrackHeadings;
    void Select(int row);
    void StartEditing();
    void NextColumn(int step);
    int ColumnAt(int x) const;
    QRect CellRect(int row, int column) const;
    void UpdateScrollRange();
    void HideEditBox();
    // Hides the edit box and, when its text was changed, applies it to the edited cell.
    void FinishEditing();
    void Apply(int column, const QString& text);

    CommandSink toMain_;
    QWidget* headings_;
    QLineEdit* edit_;
    int rows_ = 0;
    int current_ = 0;
    int column_ = 1;
    int editColumn_ = -1; // the cell the edit box lies over, while it does
    int editRow_ = -1;
    int charWidth_ = 8;
    int rowHeight_ = 18;
    int headingHeight_ = 22;
    int left_[kColumns] = {};
    int width_[kColumns] = {};
};

} // namespace editor
