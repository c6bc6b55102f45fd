// The event list ("NwNotes"): one line per record of the current track, drawn on demand, with
// the Event and Options menus ("NwNotesMenu") and their keys ("NwNotesAccel").
#pragma once

#include "editor/base/views.h"
#include "song/track_storage.h"

#include <QAbstractScrollArea>
#include <QMainWindow>

#include <cstdint>
#include <functional>
#include <map>
#include <string>

class QAction;
class QPainter;

namespace editor::events {

// The pieces of one line, each with the column (in average character widths from the line's
// left edge) it starts at and whether it ends there instead (right-aligned).
struct LinePiece {
    int column = 0;
    int width = 0; // right-aligned within `width` columns; 0 = left-aligned at `column`
    std::string text;
    bool bytes = false; // System Exclusive bytes: as many as fit, 3 columns each
};
struct LineTexts {
    std::vector<LinePiece> pieces;
};
// The line of record `r`: time, name, channel and the kind's details.
LineTexts FormatLine(const song::EventRecord& r, song::EventDataHeap& heap, int timebase,
                     const song::NoteNameTable& names, int middleC, int patchBase);
// The heading row above the lines: each column's name where the column starts.
LineTexts HeadingLine();
// The seven-character name of a record's kind.
std::string EventName(const song::EventRecord& r);

// The owner-drawn list (id 1100): `count` lines, one selected, fixed height, no strings.
class EventListBox : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit EventListBox(QWidget* parent);

    void SetCount(int count);
    int Count() const { return count_; }
    int Selection() const { return selection_; }
    // Selects a line (clamped; -1 with no lines) and scrolls it into view; no notification.
    void Select(int index);
    void RepaintLines(int from, int to);
    int LineHeight() const { return lineHeight_; }
    int CharWidth() const { return charWidth_; }
    // The heading row above the lines.
    QWidget* Heading() const { return heading_; }
    // Draws a line's pieces with their left edge at x = `left` and their text on `baseline`.
    void DrawPieces(QPainter& p, const LineTexts& line, int left, int baseline) const;
    int FirstVisible() const;
    int VisibleLines() const;

    // A selection the user made (keys, mouse), and a double click.
    std::function<void(int)> selectionChanged;
    std::function<void()> doubleClicked;

protected:
    void paintEvent(QPaintEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void scrollContentsBy(int, int) override;

private:
    void UserSelect(int index);
    void UpdateScrollRange();

    QWidget* heading_ = nullptr;
    int count_ = 0;
    int selection_ = -1;
    int lineHeight_ = 16;
    int charWidth_ = 7;
};

class EventListWindow : public QMainWindow, public EditorView {
    Q_OBJECT
public:
    explicit EventListWindow(EditorHost& host);
    ~EventListWindow() override;

    void ViewCommand(int id, intptr_t param) override;
    void Command(int id);
    EventListBox* List() const { return list_; }
    QAction* Action(int id) const;
    // Greys the Event menu while playing; checks the options as they stand.
    void UpdateMenus();

protected:
    void closeEvent(QCloseEvent*) override;
    bool eventFilter(QObject*, QEvent*) override;

private:
    void BuildMenus();
    void Fill();
    void SetCaption();
    bool RouteKey(class QKeyEvent* event);

    bool Busy() const;

    EditorHost& host_;
    song::SongDocument& document_;
    EditorSettings& settings_;
    TransportState& transport_;
    EventListBox* list_;
    std::map<int, QAction*> actions_;
};

} // namespace editor::events
