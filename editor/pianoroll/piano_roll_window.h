// The piano roll: the notes of the current track as bars on a staff, time to the right in
// beats, pitch upward by staff position. A note is selected with the mouse or Tab, moved by
// semitones and octaves with the arrow and page keys, and edited with the event operations the
// event list uses.
#pragma once

#include "editor/pianoroll/staff_geometry.h"
#include "editor/shell/views.h"

#include <QWidget>

#include <cstdint>

class QMenuBar;
class QScrollBar;

namespace editor {
class MainWindow;
}

namespace editor::pianoroll {

class RollCanvas;

class PianoRoll : public QWidget, public EditorView {
    Q_OBJECT
public:
    explicit PianoRoll(MainWindow& main);
    ~PianoRoll() override;

    void ViewCommand(int id, intptr_t param) override;
    // A menu item or key of the window.
    void Command(int id);

    int Selection() const { return selection_; }
    int ScrollBeats() const { return scrollBeats_; }
    int ScrollRange() const { return maxBeats_; }
    // The layout as the next paint will use it.
    RollLayout Layout() const;
    bool Sharps() const;
    QWidget* Canvas() const;
    QMenuBar* Menu() const { return menu_; }
    QScrollBar* ScrollBar() const { return scrollBar_; }
    // Scrolls to a beat (limited to the range), moving the picture rather than redrawing it.
    void ScrollTo(int beat);

    // The canvas's events.
    void PaintCanvas(QPainter& painter, const QRect& area);
    void Click(QPoint at);
    void DoubleClick();
    void CanvasResized();
    bool Key(QKeyEvent* event);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildMenus();
    void UpdateMenus();
    void ResetScrollRange();
    void NewTrack();
    // Selects the first note from `from` + `step` on in that direction, scrolling to it when
    // it is off screen; keeps the selection when there is none.
    bool StepSelect(int from, int step);
    void SetSelection(int index);
    void ClearSelection();
    void RepaintRecord(int index);
    void Sound();
    void MoveKey(int semitones);
    void Toggle(uint16_t& flag, bool repaint);
    int MaxDuration(const song::EventRecord* records, int count);

    MainWindow& main_;
    RollCanvas* canvas_ = nullptr;
    QMenuBar* menu_ = nullptr;
    QScrollBar* scrollBar_ = nullptr;
    int labelHeight_ = 20;
    int selection_ = -1;
    int scrollBeats_ = 0;
    int maxBeats_ = 0;
    int maxDuration_ = -1; // the longest stored duration; -1 = to be found again
};

} // namespace editor::pianoroll
