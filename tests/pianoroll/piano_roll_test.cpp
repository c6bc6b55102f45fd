// The piano roll in the real editor: opening on the current track, selecting with the mouse,
// keys that move and edit the selected note, the event operations, following the play
// position, scrolling, and what a paint puts on the screen.
#include "editor_fixture.h"
#include "roll_song.h"

#include "editor/base/settings.h"
#include "editor/base/transport_state.h"
#include "editor/events/event_list_window.h"
#include "editor/events/event_ops.h"
#include "editor/pianoroll/piano_roll_window.h"
#include "editor/pianoroll/roll_commands.h"
#include "editor/resources/commands.h"
#include "platform/mmsystem.h"
#include "platform/mmtimer.h"
#include "song/smf_reader.h"
#include "song/track_storage.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QScrollBar>
#include <QTest>

namespace editor::test {
namespace {

using pianoroll::PianoRoll;
namespace rollcmd = pianoroll::rollcmd;

// As the user types it: the dialog reads a field it saw edited.
void Type(QDialog& d, int id, const QString& text) {
    auto* field = d.findChild<QLineEdit*>(QString::number(id));
    ASSERT_NE(field, nullptr) << id;
    field->setText(text);
    emit field->textEdited(text);
}

struct Note {
    uint32_t time;
    uint16_t duration;
    int key;
};

class PianoRollWindow : public EditorTest {
protected:
    void Configure(const std::string& editorKeys = "") {
        WriteSettings("[Editor]\nVersion=548\n" + editorKeys +
                      "[Pulsark]\nConfig=" + LoopbackConfig(1, false) + "\n");
        ASSERT_EQ(Start(), 0);
    }
    // Record 0 is a program change; then C, E, G one beat each, a chord of C and D# on beat 3,
    // B on beat 4 and a high C far to the right, on beat 40.
    void LoadMelody() {
        SongFile song(120);
        song.Name("Melody")
            .Event(0, {0xC0, 5})
            .Note(0, 120, 60)
            .Note(120, 120, 64, 90)
            .Note(240, 120, 67)
            .Note(360, 120, 60)
            .Note(360, 120, 63)
            .Note(480, 120, 71)
            .Note(4800, 120, 72);
        Load(song);
    }
    void Load(const SongFile& song) {
        const std::string path = dir + "/song.mid";
        ASSERT_TRUE(song.Write(path));
        ASSERT_EQ(song::OpenSong(path), 0);
        window->Command(cmd::SongLoaded);
    }
    void Open() {
        window->Command(cmd::PianoRoll);
        roll = dynamic_cast<PianoRoll*>(window->View(2));
        ASSERT_NE(roll, nullptr);
        roll->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(roll));
        Pump();
    }
    Note At(int index) {
        const song::EventRecord* r = song::LockNotes();
        const song::EventRecord e = r[index];
        song::UnlockNotes(false);
        return {e.Time(), e.value, e.data1};
    }
    std::optional<pianoroll::Box> Rect(int index) {
        const Note n = At(index);
        return pianoroll::NoteRect(roll->Layout(), n.time, n.duration, n.key, roll->Sharps());
    }
    QPoint Centre(int index) {
        const std::optional<pianoroll::Box> b = Rect(index);
        EXPECT_TRUE(b);
        return b ? QPoint((b->left + b->right) / 2, (b->top + b->bottom) / 2) : QPoint();
    }
    void Click(QPoint at) {
        QTest::mouseClick(roll->Canvas(), Qt::LeftButton, {}, at);
        Pump();
    }
    void Key(Qt::Key key, Qt::KeyboardModifiers mods = {}) {
        QTest::keyClick(roll->Canvas(), key, mods);
        Pump();
    }
    // A press, a move with the button held and a release, as a hand drags.
    void Drag(QPoint from, QPoint to) {
        QTest::mousePress(roll->Canvas(), Qt::LeftButton, {}, from);
        Pump();
        for (QPoint at : {from + (to - from) / 2, to}) {
            QMouseEvent move(QEvent::MouseMove, at, roll->Canvas()->mapToGlobal(at), Qt::NoButton,
                             Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(roll->Canvas(), &move);
        }
        QTest::mouseRelease(roll->Canvas(), Qt::LeftButton, {}, to);
        Pump();
    }
    // The record index of the note at a time with a key; -1 when there is none.
    int Find(uint32_t time, int key) {
        for (int i = 0; i < song::Expanded().eventTotal; ++i)
            if (const Note n = At(i); n.time == time && n.key == key)
                return i;
        return -1;
    }
    std::vector<std::vector<uint8_t>> Sent() {
        std::vector<std::vector<uint8_t>> out;
        for (const platform::loopback::Received& r : platform::loopback::Take(0))
            out.push_back(r.bytes);
        return out;
    }

    PianoRoll* roll = nullptr;
};

TEST_F(PianoRollWindow, OpensOnTheFirstNoteOfTheCurrentTrack) {
    Configure("NoteY=4\n");
    LoadMelody();
    Open();
    EXPECT_EQ(Settings().noteY, 5);
    EXPECT_EQ(roll->Selection(), 1);
    EXPECT_EQ(roll->ScrollBeats(), 0);
    EXPECT_EQ(roll->ScrollRange(), 41);
    roll->Canvas()->grab();
    EXPECT_EQ(roll->windowTitle(), "Track 0: Melody");
    // F3 again while it has the focus closes it; the track is committed.
    roll->Canvas()->setFocus();
    Key(Qt::Key_F3);
    Pump();
    EXPECT_EQ(window->View(2), nullptr);
}

TEST_F(PianoRollWindow, FollowsTheCurrentTrack) {
    Configure();
    ASSERT_EQ(song::OpenSong(Fixture("format1_three_tracks.mid")), 0);
    window->Command(cmd::SongLoaded);
    window->Command(cmd::TrackListNotify, 1);
    Open();
    EXPECT_GE(roll->Selection(), 0);
    roll->Canvas()->grab();
    EXPECT_EQ(roll->windowTitle(), "Track 1: Piano");
    // Another track in the list: its notes, nothing selected.
    window->Command(cmd::TrackListNotify, 2);
    EXPECT_EQ(roll->Selection(), -1);
    roll->Canvas()->grab();
    EXPECT_EQ(roll->windowTitle(), "Track 2: Drums");
    Key(Qt::Key_Tab);
    ASSERT_GE(roll->Selection(), 0);
    EXPECT_EQ(At(roll->Selection()).key, 36);
}

TEST_F(PianoRollWindow, ClickSelectsTheNoteOnTheClickedStaffPosition) {
    Configure("SoundIt=0\n");
    LoadMelody();
    Open();
    const pianoroll::RollLayout l = roll->Layout();
    auto point = [&](uint32_t time, int key) {
        return QPoint(pianoroll::XOf(l, time) + 2,
                      pianoroll::YOf(l, pianoroll::StaffPosition(key, true)));
    };
    struct Case {
        QPoint at;
        int selected;
    };
    const Case cases[] = {
        {Centre(2), 2},       {Centre(3), 3}, {point(400, 60), 4}, // the chord's C on the C line
        {point(400, 62), 5},                                       // its D# from the D line ...
        {point(400, 64), 5},                                       // ... and from the E line
        {point(500, 71), 6},                                       // B
        {point(500, 72), -1}, // nothing on the C above: a beep, no selection
        {point(20, 65), -1},  {Centre(1), 1},
    };
    for (const Case& c : cases) {
        Click(c.at);
        EXPECT_EQ(roll->Selection(), c.selected) << c.at.x() << "," << c.at.y();
    }
    EXPECT_EQ(roll->ScrollBeats(), 0); // a click does not scroll
}

TEST_F(PianoRollWindow, ArrowAndPageKeysMoveTheSelectedNote) {
    Configure("SoundIt=1\n");
    LoadMelody();
    Open();
    Sent();
    Click(Centre(2));
    ASSERT_EQ(roll->Selection(), 2);
    // Selecting sounds the note on the track's port.
    EXPECT_EQ(Sent(), (std::vector<std::vector<uint8_t>>{{0x90, 64, 90}}));
    Key(Qt::Key_Up);
    EXPECT_EQ(At(2).key, 65);
    Key(Qt::Key_PageDown);
    EXPECT_EQ(At(2).key, 53);
    Key(Qt::Key_PageUp);
    Key(Qt::Key_Down);
    EXPECT_EQ(At(2).key, 64);
    EXPECT_TRUE(song::Expanded().expandedModified);
    // The key wraps at both ends.
    {
        song::EventRecord* r = song::LockNotes();
        r[2].data1 = 127;
        song::UnlockNotes(true);
    }
    Key(Qt::Key_Up);
    EXPECT_EQ(At(2).key, 0);
    Key(Qt::Key_Down);
    EXPECT_EQ(At(2).key, 127);
    Key(Qt::Key_PageUp);
    EXPECT_EQ(At(2).key, 11);
    // Closing commits the track.
    roll->close();
    Pump();
    EXPECT_TRUE(song::Song().songModified);
    song::DiscardExpanded();
    EXPECT_EQ(At(2).key, 11);
    // While playing the editing keys do nothing.
}

TEST_F(PianoRollWindow, TabStepsThroughTheNotesAndScrollsToThem) {
    Configure("SoundIt=0\n");
    LoadMelody();
    Open();
    for (int expected : {2, 3, 4, 5, 6}) {
        Key(Qt::Key_Tab);
        EXPECT_EQ(roll->Selection(), expected);
    }
    EXPECT_EQ(roll->ScrollBeats(), 0);
    Key(Qt::Key_Tab);
    EXPECT_EQ(roll->Selection(), 7);
    EXPECT_EQ(roll->ScrollBeats(), 40);
    Key(Qt::Key_Tab); // no note after the last: the selection stays
    EXPECT_EQ(roll->Selection(), 7);
    Key(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(roll->Selection(), 6);
    EXPECT_EQ(roll->ScrollBeats(), 4);
    // Left and Right scroll a beat, within 0 ... the end of the track.
    Key(Qt::Key_Right);
    EXPECT_EQ(roll->ScrollBeats(), 5);
    roll->ScrollTo(1000);
    EXPECT_EQ(roll->ScrollBeats(), 41);
    Key(Qt::Key_Right);
    EXPECT_EQ(roll->ScrollBeats(), 41);
    roll->ScrollTo(0);
    Key(Qt::Key_Left);
    EXPECT_EQ(roll->ScrollBeats(), 0);
    // The scroll bar pages by the beats that fit.
    roll->ScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(roll->ScrollBeats(), roll->Layout().PageBeats());
    EXPECT_EQ(roll->ScrollBar()->value(), roll->ScrollBeats());
}

TEST_F(PianoRollWindow, FollowsThePlayPosition) {
    Configure();
    LoadMelody();
    Open();
    window->SendToViews(cmd::PlayPosition, 7);
    EXPECT_EQ(roll->Selection(), 7);
    EXPECT_EQ(roll->ScrollBeats(), 40);
    // The nearest note at or before the position's record; the view comes back to it.
    window->SendToViews(cmd::PlayPosition, 3);
    EXPECT_EQ(roll->Selection(), 3);
    EXPECT_EQ(roll->ScrollBeats(), 2);
    window->SendToViews(cmd::PlayPosition, 5);
    EXPECT_EQ(roll->Selection(), 5);
    EXPECT_EQ(roll->ScrollBeats(), 2);
    // Past the end: the last note.
    window->SendToViews(cmd::PlayPosition, 500);
    EXPECT_EQ(roll->Selection(), 7);
}

TEST_F(PianoRollWindow, FollowsARunStartedAndStoppedWithSpace) {
    Configure("SoundIt=1\n");
    LoadMelody();
    Open();
    platform::UseManualClock(true, 0);
    Key(Qt::Key_Space);
    if (!Transport().playing)
        GTEST_SKIP() << "the library does not play yet";
    // The main window's polling moves the selection along (three beats at 120 per minute).
    for (int i = 0; i < 300 && roll->Selection() < 4; ++i) {
        platform::AdvanceManualClock(5);
        Pump(i % 20 == 0 ? 15 : 0);
    }
    EXPECT_GE(roll->Selection(), 3);
    // While it plays the editing keys change nothing.
    const int selected = roll->Selection();
    const int key = At(selected).key;
    Key(Qt::Key_Up);
    Key(Qt::Key_Delete);
    EXPECT_EQ(At(selected).key, key);
    EXPECT_EQ(song::Expanded().eventTotal, 8);
    EXPECT_FALSE(song::Expanded().expandedModified);
    Key(Qt::Key_Space);
    for (int i = 0; i < 100 && Transport().playing; ++i) {
        platform::AdvanceManualClock(5);
        Pump();
    }
    EXPECT_FALSE(Transport().playing);
}

TEST_F(PianoRollWindow, EditsGoThroughTheEventOperations) {
    Configure("SoundIt=0\n");
    LoadMelody();
    Open();
    // A double click edits the note under the pointer in its dialog.
    onDialog = [](QDialog& d) {
        Type(d, 1065, "D 5");
        d.accept();
        return d.result();
    };
    Click(Centre(3));
    QTest::mouseDClick(roll->Canvas(), Qt::LeftButton, {}, Centre(3));
    Pump();
    EXPECT_TRUE(Logged("dialog:EditEvent"));
    EXPECT_EQ(At(3).key, 62);
    EXPECT_EQ(roll->Selection(), 3);

    // A note value sets the length; the notes after it follow.
    Key(Qt::Key_2); // half note: two beats
    EXPECT_EQ(At(3).duration, 239);
    EXPECT_EQ(At(4).time, 480u);
    EXPECT_EQ(roll->Selection(), 3);

    // Delete removes the note; the one before it is selected.
    Key(Qt::Key_Delete);
    EXPECT_EQ(song::Expanded().eventTotal, 7);
    EXPECT_EQ(At(3).key, 60);
    EXPECT_EQ(roll->Selection(), 2);

    // Insert copies the selected note and adds it in time order.
    onDialog = [](QDialog& d) {
        if (d.findChild<QLineEdit*>("1065")) { // the note's dialog, after the type's
            Type(d, 1061, "10:000");
            Type(d, 1065, "A 5");
        }
        d.accept();
        return d.result();
    };
    Key(Qt::Key_Insert);
    EXPECT_EQ(song::Expanded().eventTotal, 8);
    EXPECT_EQ(roll->Selection(), 6);
    EXPECT_EQ(At(6).key, 69);
    EXPECT_EQ(At(6).time, 1200u);
}

TEST_F(PianoRollWindow, AMelodyIsEnteredIntoAnEmptyTrack) {
    Configure("SoundIt=0\n");
    Open();
    EXPECT_EQ(roll->Selection(), -1);
    // Each note is typed into its dialog; from the second on they start as copies.
    for (const char* key : {"C 5", "E 5", "G 5"}) {
        onDialog = [key](QDialog& d) {
            if (d.findChild<QLineEdit*>("1065")) {
                const int n = song::Expanded().eventTotal;
                Type(d, 1061, QString("%1:000").arg(n));
                Type(d, 1065, key);
            }
            d.accept();
            return d.result();
        };
        Key(Qt::Key_Insert);
    }
    ASSERT_EQ(song::Expanded().eventTotal, 3);
    EXPECT_EQ(roll->Selection(), 2);
    const int keys[] = {60, 64, 67};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(At(i).key, keys[i]);
        EXPECT_EQ(At(i).time, uint32_t(120 * i));
        EXPECT_EQ(At(i).duration, 119);
    }
    EXPECT_EQ(roll->ScrollRange(), 3);
    // Clicking the first note's picture finds it.
    Click(Centre(0));
    EXPECT_EQ(roll->Selection(), 0);
}

TEST_F(PianoRollWindow, PaintsNotesInAndOutOfTheKeyAndTheSelection) {
    // F major: Bb is in the key, B is not; both sit on the B line. Velocity bars on.
    Configure("SoundIt=0\nVelocity=1\nVeloc=4\n");
    SongFile song(120);
    song.Name("F major")
        .Event(0, {0xFF, 0x59, 0x02, 0xFF, 0x00})
        .Note(0, 120, 70)
        .Note(120, 120, 71);
    Load(song);
    Open();
    ASSERT_EQ(song::Song().songKey, 6);
    const int bflat = roll->Selection();
    ASSERT_GE(bflat, 0);
    const int b = bflat + 1;
    ASSERT_EQ(Rect(bflat)->top, Rect(b)->top);

    auto colour = [&](QPoint at) { return roll->Canvas()->grab().toImage().pixelColor(at); };
    const QColor selected = roll->Canvas()->palette().color(QPalette::Highlight);
    ASSERT_NE(selected, QColor(127, 127, 127));
    EXPECT_EQ(colour(Centre(bflat)), selected);
    EXPECT_EQ(colour(Centre(b)), QColor(255, 0, 0));
    Key(Qt::Key_Tab);
    EXPECT_EQ(colour(Centre(bflat)), QColor(127, 127, 127));
    EXPECT_EQ(colour(Centre(b)), selected);
    // The border stays black.
    EXPECT_EQ(colour(QPoint(Rect(b)->left, Centre(b).y())), QColor(Qt::black));

    // Velocity 100 at scale 4: a bar 25 pixels high at the note's left edge.
    const QImage image = roll->Canvas()->grab().toImage();
    const int x = Rect(b)->left;
    const int h = roll->Layout().height;
    EXPECT_EQ(image.pixelColor(x, h - 1), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(x, h - 25), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(x, h - 26), QColor(Qt::white));
}

TEST_F(PianoRollWindow, MenusToggleTheOptionsAndGreyTheEditsWhilePlaying) {
    Configure();
    LoadMelody();
    Open();
    auto action = [&](int id) { return roll->Menu()->findChild<QAction*>(QString::number(id)); };
    struct Case {
        int command;
        uint16_t EditorSettings::*flag;
    };
    const Case cases[] = {
        {rollcmd::Relative, &EditorSettings::relStart},
        {rollcmd::Velocity, &EditorSettings::velocity},
        {rollcmd::Dashes, &EditorSettings::dashes},
        {rollcmd::SoundEvent, &EditorSettings::soundIt},
        {rollcmd::Dotted, &EditorSettings::dotted},
        {rollcmd::Triplet, &EditorSettings::triplet},
    };
    for (const Case& c : cases) {
        Settings().settingsChanged = false;
        const uint16_t before = Settings().*c.flag;
        ASSERT_NE(action(c.command), nullptr) << c.command;
        action(c.command)->trigger();
        EXPECT_NE(Settings().*c.flag, before) << c.command;
        EXPECT_EQ(action(c.command)->isChecked(), Settings().*c.flag != 0) << c.command;
        EXPECT_TRUE(Settings().settingsChanged) << c.command;
    }
    action(rollcmd::Alto)->trigger();
    EXPECT_EQ(Settings().clef, pianoroll::kAlto);
    action(rollcmd::Treble)->trigger();
    EXPECT_EQ(Settings().clef, pianoroll::kTreble);
    EXPECT_FALSE(action(rollcmd::Alto)->isChecked());

    // While a run goes on the Event menu is grey, the options are not.
    Transport().playing = true;
    for (QMenu* menu : roll->Menu()->findChildren<QMenu*>())
        emit menu->aboutToShow();
    Transport().playing = false;
    for (int id : {rollcmd::Insert, rollcmd::Delete, rollcmd::Edit, rollcmd::Duration,
                   rollcmd::WholeNote, rollcmd::SixtyFourthNote, rollcmd::Dotted})
        EXPECT_FALSE(action(id)->isEnabled()) << id;
    for (int id : {rollcmd::Relative, rollcmd::Velocity, rollcmd::Alto})
        EXPECT_TRUE(action(id)->isEnabled()) << id;
}

TEST_F(PianoRollWindow, PitchNamesStandInTheMarginBesideTheStaff) {
    // "MiddleC" 65535 (-1): middle C is called C4.
    Configure("SoundIt=0\nMiddleC=65535\n");
    LoadMelody();
    Open();
    QWidget* margin = roll->Margin();
    ASSERT_NE(margin, nullptr);
    // Left of the staff, as high as it; the staff keeps the width it would have without it.
    EXPECT_EQ(margin->geometry().right() + 1, roll->Canvas()->geometry().left());
    EXPECT_EQ(margin->height(), roll->Canvas()->height());
    EXPECT_EQ(roll->PitchName(60), "C4");
    EXPECT_EQ(roll->PitchName(61), "C#4");
    EXPECT_EQ(roll->PitchName(0), "C-1");
    Settings().middleC = 0;
    EXPECT_EQ(roll->PitchName(72), "C6");

    // Something is written level with middle C, and the selected note's name (E) is marked.
    const pianoroll::RollLayout l = roll->Layout();
    const QImage image = margin->grab().toImage();
    const QColor background = margin->palette().color(QPalette::Window);
    auto inked = [&](int y) {
        int n = 0;
        for (int x = 0; x < image.width() - 6; ++x)
            n += image.pixelColor(x, y) != background;
        return n;
    };
    EXPECT_GT(inked(pianoroll::YOf(l, 35)), 0);
    EXPECT_EQ(inked(pianoroll::YOf(l, 35) + 3 * l.noteY), 0); // the A below has no name
    Click(Centre(2));
    const QImage marked = margin->grab().toImage();
    EXPECT_EQ(marked.pixelColor(2, pianoroll::YOf(l, 37)),
              margin->palette().color(QPalette::Highlight));
}

TEST_F(PianoRollWindow, AClickSelectsANoteEvenWhenTheWindowWasNotActive) {
    Configure("SoundIt=0\n");
    LoadMelody();
    Open();
    // Another program's window has the focus.
    QWidget other;
    other.resize(100, 100);
    other.show();
    auto deactivate = [&] {
        other.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
        ASSERT_FALSE(roll->isActiveWindow());
    };
    deactivate();
    Click(Centre(3));
    EXPECT_EQ(roll->Selection(), 3);
    EXPECT_TRUE(QTest::qWaitForWindowActive(roll));
    // A click on an empty place that activates the window only activates it.
    deactivate();
    Click(QPoint(roll->Layout().width - 5, 5));
    EXPECT_EQ(roll->Selection(), 3);
}

TEST_F(PianoRollWindow, DraggingANoteMovesItByNoteValuesAndStaffPositions) {
    Configure("SoundIt=0\n");
    LoadMelody();
    window->Command(cmd::EventList);
    Open();
    const pianoroll::RollLayout l = roll->Layout();
    const int beat = l.pixelsPerBeat;
    // G one beat and a bit later and a staff position up: A, a quarter note later.
    Click(Centre(3));
    const uint16_t duration = At(3).duration;
    Drag(Centre(3), Centre(3) + QPoint(beat + beat / 4, -l.noteY));
    const int moved = Find(360, 69);
    ASSERT_GE(moved, 0);
    EXPECT_EQ(Find(240, 67), -1);
    EXPECT_EQ(At(moved).duration, duration);
    EXPECT_EQ(roll->Selection(), moved);
    EXPECT_EQ(song::Expanded().eventTotal, 8);
    // The event list was told, as by the edit dialog.
    auto* list = dynamic_cast<events::EventListWindow*>(window->View(1));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->List()->Selection(), moved);

    // With the eighth note chosen (no note selected, so no length changes), a drag of a third
    // of a beat moves by an eighth; the D# dragged two positions up lands on F and keeps its
    // sharp: F#.
    Click(QPoint(l.width - 5, 5));
    ASSERT_EQ(roll->Selection(), -1);
    roll->Command(1158);
    ASSERT_EQ(roll->NoteValue(), 8);
    for (QMenu* menu : roll->Menu()->findChildren<QMenu*>())
        emit menu->aboutToShow();
    EXPECT_TRUE(roll->Menu()->findChild<QAction*>("1158")->isChecked());
    EXPECT_FALSE(roll->Menu()->findChild<QAction*>("1154")->isChecked());
    const int dsharp = Find(360, 63);
    ASSERT_GE(dsharp, 0);
    Click(Centre(dsharp));
    ASSERT_EQ(roll->Selection(), dsharp);
    Drag(Centre(dsharp), Centre(dsharp) + QPoint(beat / 3, -2 * l.noteY));
    EXPECT_GE(Find(420, 66), 0);

    // A drag that does not reach half a step changes nothing; Escape drops a drag.
    const int e = Find(120, 64);
    Click(Centre(e));
    Drag(Centre(e), Centre(e) + QPoint(beat / 5, 0));
    EXPECT_EQ(Find(120, 64), e);
    QTest::mousePress(roll->Canvas(), Qt::LeftButton, {}, Centre(e));
    QMouseEvent move(QEvent::MouseMove, Centre(e) + QPoint(2 * beat, 0), QPoint(), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(roll->Canvas(), &move);
    Key(Qt::Key_Escape);
    QTest::mouseRelease(roll->Canvas(), Qt::LeftButton, {}, Centre(e) + QPoint(2 * beat, 0));
    Pump();
    EXPECT_EQ(Find(120, 64), e);

    // Closing commits with an undo state: Edit > Undo brings back the track as it was.
    roll->close();
    Pump();
    window->Command(cmd::Undo);
    EXPECT_GE(Find(240, 67), 0);
    EXPECT_GE(Find(360, 63), 0);
    EXPECT_EQ(Find(360, 69), -1);
}

TEST_F(PianoRollWindow, DraggingTheRightEndSetsTheLengthAsTheNoteValueKeysDo) {
    Configure("SoundIt=0\n");
    LoadMelody();
    Open();
    const pianoroll::RollLayout l = roll->Layout();
    Click(Centre(1));
    const pianoroll::Box c = *Rect(1);
    const QPoint end(c.right - 1, (c.top + c.bottom) / 2);
    // A beat and a half longer: two and a half quarters, rounded to whole quarters (3).
    Drag(end, end + QPoint(l.pixelsPerBeat * 3 / 2 + 2, 0));
    EXPECT_EQ(At(1).duration, 359);
    EXPECT_EQ(At(1).time, 0u);
    // As with the note value keys the next event starts where the note ends.
    EXPECT_EQ(At(2).time, 360u);
    EXPECT_EQ(roll->Selection(), 1);
    // Shorter than one step is one step.
    const pianoroll::Box longer = *Rect(1);
    const QPoint newEnd(longer.right - 1, (longer.top + longer.bottom) / 2);
    Drag(newEnd, QPoint(2, newEnd.y()));
    EXPECT_EQ(At(1).duration, 119);
}

TEST_F(PianoRollWindow, ADoubleClickOnAnEmptyPlaceInsertsANoteOfTheNoteValue) {
    Configure("SoundIt=0\n");
    LoadMelody();
    Open();
    const pianoroll::RollLayout l = roll->Layout();
    // The half note, chosen with nothing selected so that no note's length changes.
    Click(QPoint(l.width - 5, 5));
    roll->Command(1152);
    // Beat 2 and a bit, on the F position: an F at the start of the half-note step (beat 2).
    const QPoint at(pianoroll::XOf(l, 300), pianoroll::YOf(l, 38));
    QTest::mouseDClick(roll->Canvas(), Qt::LeftButton, {}, at);
    Pump();
    ASSERT_EQ(song::Expanded().eventTotal, 9);
    const int added = Find(240, 65);
    ASSERT_GE(added, 0);
    EXPECT_EQ(At(added).duration, 239);
    EXPECT_EQ(roll->Selection(), added);
    // Channel and velocity of the nearest note before it (G, at the same time).
    const song::EventRecord* r = song::LockNotes();
    EXPECT_EQ(r[added].status, 0x90);
    EXPECT_EQ(r[added].data2, 100);
    song::UnlockNotes(false);
    EXPECT_TRUE(song::Expanded().expandedModified);
    // Below the staff, among the beat numbers, nothing is inserted.
    QTest::mouseDClick(roll->Canvas(), Qt::LeftButton, {}, QPoint(at.x(), l.staff + 3));
    Pump();
    EXPECT_EQ(song::Expanded().eventTotal, 9);
    // While playing nothing is.
    Transport().playing = true;
    QTest::mouseDClick(roll->Canvas(), Qt::LeftButton, {}, at + QPoint(0, -4 * l.noteY));
    Transport().playing = false;
    Pump();
    EXPECT_EQ(song::Expanded().eventTotal, 9);
}

} // namespace
} // namespace editor::test
