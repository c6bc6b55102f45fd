// The piano roll: the notes of the current track as bars on a staff, time to the right in
// beats, pitch upward by staff position. A note is selected with the mouse or Tab, moved by
// semitones and octaves with the arrow and page keys, and edited with the event operations the
// event list uses.
#pragma once

#include "editor/base/views.h"
#include "editor/pianoroll/staff_geometry.h"

#include <QWidget>

#include <cstdint>
#include <optional>

class QMenuBar;
class QScrollBar;

namespace editor {
class EditorHost;
}

namespace editor::pianoroll {

class RollCanvas;
class RollMargin;

class PianoRoll : public QWidget, public EditorView {
    Q_OBJECT
public:
    explicit PianoRoll(EditorHost& host);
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

    QWidget* Margin() const;
    // The note value (1 whole ... 64) the mouse inserts and moves by: the last one chosen.
    int NoteValue() const { return noteValue_; }
    // The pitch name the margin shows for a key ("C5", "F#3"), octaves after "MiddleC".
    QString PitchName(int key) const;

    // The canvas's events.
    void PaintCanvas(QPainter& painter, const QRect& area);
    void PaintMargin(QPainter& painter, int width);
    // A left button press; `activating` when it is the click that activates the window.
    void Press(QPoint at, bool activating);
    void Click(QPoint at);
    void DragTo(QPoint at);
    void Release(QPoint at);
    void Hover(QPoint at);
    void DoubleClick(QPoint at);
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
    // The first note under a point, as a click finds it; -1 when none.
    int NoteAt(QPoint at);
    // Mouse edits: each ends in one event operation, as the keys' do.
    void ArmDrag(QPoint at);
    song::EventRecord DragTarget(QPoint at) const;
    void ShowGhost(const std::optional<Box>& ghost);
    void CancelDrag();
    void InsertNoteAt(QPoint at);

    enum class DragKind { None, Move, Length };
    struct Drag {
        DragKind kind = DragKind::None;
        bool started = false; // moved far enough to count as a drag
        QPoint from;
        int index = -1;
        song::EventRecord original;
    };

    bool Playing() const;

    EditorHost& host_;
    song::SongDocument& document_;
    EditorSettings& settings_;
    TransportState& transport_;
    RollCanvas* canvas_ = nullptr;
    RollMargin* margin_ = nullptr;
    QMenuBar* menu_ = nullptr;
    QScrollBar* scrollBar_ = nullptr;
    int labelHeight_ = 20;
    int selection_ = -1;
    int scrollBeats_ = 0;
    int maxBeats_ = 0;
    int maxDuration_ = -1; // the longest stored duration; -1 = to be found again
    int noteValue_ = 4;
    Drag drag_;
    std::optional<Box> ghost_; // where the dragged note would go
    int ghostKey_ = -1;
};

} // namespace editor::pianoroll
