/*
 * Runs the editing commands with a scripted user in place of a person at the dialogs. A test
 * builds tracks, sets `script` and calls a Run...Command; the runner installed in SetUp hands the
 * command's dialog to the script, whose return value says how the dialog ended. The test then
 * checks the track events, the song values and the messages shown. The values the dialogs remember
 * are static to the program, so SetUp resets them to keep the tests independent of their order.
 */
#include "editing_test_support.h"

#include "editor/editing/dialog_samples.h"
#include "editor/editing/editing_dlg.h"
#include "editor/editing/merge_split_dialogs.h"
#include "editor/editing/song_dialogs_ui.h"
#include "editor/editing/track_commands.h"
#include "editor/editing/track_info_dialog.h"
#include "editor/editing/track_ops_dialogs.h"
#include "song/smf_reader.h"
#include "song/smf_writer.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>

using namespace editor::editing;
using namespace editingtest;

namespace {

// Answers the dialogs of one command: `script` works the controls and says how it ended.
class EditingDialogs : public EditingTest {
protected:
    void SetUp() override {
        // QApplication keeps references to argc and argv for as long as it lives, and it outlives
        // this call, so they are static. The first test creates it and later ones in the same
        // process reuse it.
        static int argc = 1;
        static char name[] = "editing_dialogs";
        static char* argv[] = {name, nullptr};
        if (!QApplication::instance())
            new QApplication(argc, argv);
        EditingTest::SetUp();
        Remembered() = TrackOpMemory{};
        RememberedMergeSplit() = MergeSplitMemory{};
        // Without a script a dialog is cancelled at once, so a test that opens one unexpectedly
        // does not hang waiting for input.
        SetDialogRunner([this](QDialog& d) {
            ++dialogsShown;
            return script ? script(d) : int(QDialog::Rejected);
        });
    }
    void TearDown() override {
        // The runner captures this fixture, so it has to be gone before the fixture is destroyed.
        SetDialogRunner({});
        EditingTest::TearDown();
    }

    // Typing into a field, as the user would (the field counts as changed).
    static void Type(QDialog& d, int id, const char* text) {
        auto* edit = FindControl<QLineEdit>(&d, id);
        ASSERT_NE(edit, nullptr) << id;
        edit->setText(text);
        // QLineEdit::setText does not emit textEdited, which Qt keeps for changes made by the
        // user, so it is emitted here by hand.
        emit edit->textEdited(edit->text());
    }
    // Delivers the focus-out event directly, so the check a field makes when left runs without the
    // window having real focus.
    static void Leave(QDialog& d, int id) {
        QFocusEvent out(QEvent::FocusOut);
        QApplication::sendEvent(FindControl(&d, id), &out);
    }
    static QString Field(QDialog& d, int id) { return FindControl<QLineEdit>(&d, id)->text(); }
    static int Ok(QDialog& d) {
        // Preset to Rejected, so a dialog that refuses OK and stays open reports Rejected, while
        // one that accepts overwrites it. Scripts use this to tell the two apart and carry on in
        // the open dialog.
        d.setResult(QDialog::Rejected);
        FindControl<QPushButton>(&d, dlg::kOk)->click();
        return d.result();
    }
    static void Click(QDialog& d, int id) { FindControl<QAbstractButton>(&d, id)->click(); }

    std::function<int(QDialog&)> script;
    int dialogsShown = 0;
};

// The field is limited to -127 on leaving, with one message. Both 60 - 127 and 10 - 127 fall below
// 0 and end at note 0, so transposing back could not recover the two pitches; the undo has to
// bring back the old block.
TEST_F(EditingDialogs, TransposeChecksItsFieldAndItsUndoGivesBackTheTrack) {
    MakeTrack(0, {Note(0, 1, 60, 100, 9), Note(10, 1, 10, 100, 9)});
    script = [&](QDialog& d) {
        EXPECT_FALSE(FindControl<QLineEdit>(&d, dlg::kTones)->isEnabled());
        EXPECT_FALSE(FindControl<QComboBox>(&d, dlg::kSongKeyList)->isEnabled());
        Type(d, dlg::kSemitones, "-200");
        Leave(d, dlg::kSemitones);
        EXPECT_EQ(Field(d, dlg::kSemitones), "-127");
        return Ok(d);
    };
    ASSERT_TRUE(RunTransposeCommand(nullptr));
    EXPECT_EQ(ui.messages, std::vector<std::string>{"Value must be between -127 and 127"});
    EXPECT_EQ(Records(0), (Evs{Note(0, 1, 0, 100, 9), Note(10, 1, 0, 100, 9)}));
    EXPECT_EQ(Remembered().semitones, -127);
    ASSERT_EQ(song::UndoTrack(), 0);
    EXPECT_EQ(PackedEvents(0), (Evs{Note(0, 1, 60, 100, 9), Note(10, 1, 10, 100, 9)}));
}

// Key 6 is F major, with one flat. One scale step up from A (69) is then B flat (70), a single
// semitone; in C major it would be B (71), so the result depends on the key the list starts with.
TEST_F(EditingDialogs, TransposeInKeyStartsAtTheSongKey) {
    MakeTrack(0, {Note(0, 1, 69, 100, 9)});
    song::Song().songKey = 6;
    script = [&](QDialog& d) {
        Click(d, dlg::kInKey);
        EXPECT_FALSE(FindControl<QLineEdit>(&d, dlg::kSemitones)->isEnabled());
        EXPECT_EQ(FindControl<QComboBox>(&d, dlg::kSongKeyList)->currentIndex(), 6);
        Type(d, dlg::kTones, "1");
        return Ok(d);
    };
    ASSERT_TRUE(RunTransposeCommand(nullptr));
    EXPECT_EQ(Records(0), (Evs{Note(0, 1, 70, 100, 9)})); // A to Bb in F major
}

// Channels 3 to 5 are moved, so the note on channel 3 changes and the one on 6 stays. The second
// run is cancelled after checking that it opens with the values of the first, the new channel as
// limited (16) and not as typed (20).
TEST_F(EditingDialogs, ChangeChannelRemembersItsValues) {
    MakeTrack(0, {Note(0, 3, 60, 100, 9), Note(0, 6, 60, 100, 9)});
    script = [&](QDialog& d) {
        EXPECT_EQ(Field(d, dlg::kFrom), "1");
        EXPECT_EQ(Field(d, dlg::kThrough), "16");
        Type(d, dlg::kFrom, "3");
        Type(d, dlg::kThrough, "5");
        Type(d, dlg::kNewChannel, "20"); // read on OK: clamped to 16
        return Ok(d);
    };
    ASSERT_TRUE(RunChangeChannelCommand(nullptr));
    EXPECT_EQ(Records(0), (Evs{Note(0, 16, 60, 100, 9), Note(0, 6, 60, 100, 9)}));
    script = [&](QDialog& d) {
        EXPECT_EQ(Field(d, dlg::kFrom), "3");
        EXPECT_EQ(Field(d, dlg::kNewChannel), "16");
        return int(QDialog::Rejected);
    };
    EXPECT_FALSE(RunChangeChannelCommand(nullptr));
}

// OK with no type ticked counts as no change: the command returns false and the track is not
// marked modified. With text and control ticked, the events at 5 and 6 go and the note stays.
TEST_F(EditingDialogs, FilterEventsWithNothingCheckedDoesNothing) {
    MakeTrack(0, {Note(0, 1, 60, 100, 9), Text(5, "x"), Msg(6, 0xB0, 1, 1)});
    script = [&](QDialog& d) { return Ok(d); };
    EXPECT_FALSE(RunFilterEventsCommand(nullptr));
    EXPECT_FALSE(song::Expanded().expandedModified);
    script = [&](QDialog& d) {
        Click(d, dlg::kTypeText);
        Click(d, dlg::kTypeControl);
        return Ok(d);
    };
    ASSERT_TRUE(RunFilterEventsCommand(nullptr));
    EXPECT_EQ(Records(0), (Evs{Note(0, 1, 60, 100, 9)}));
}

// Positions are beats and ticks counted from 0, so at 120 ticks a beat "1" is tick 120 and "2" is
// tick 240. Both ends belong to the section: the notes at 120 and 240 are removed, while those at
// 119 and 241 stay.
TEST_F(EditingDialogs, ClearSectionStaysOpenUntilFromIsBeforeTo) {
    MakeTrack(0, {Note(119, 1, 60, 100, 9), Note(120, 1, 61, 100, 9), Note(240, 1, 62, 100, 9),
                  Note(241, 1, 63, 100, 9)});
    script = [&](QDialog& d) {
        EXPECT_EQ(Field(d, dlg::kThrough), "999:000");
        Type(d, dlg::kFrom, "2");
        Leave(d, dlg::kFrom);
        EXPECT_EQ(Field(d, dlg::kFrom), "2:000");
        Type(d, dlg::kThrough, "1:0");
        EXPECT_EQ(Ok(d), QDialog::Rejected) << "from after to: the dialog stays";
        // Pressing OK has read and rewritten the field even though it was never left and the
        // dialog refused to close.
        EXPECT_EQ(Field(d, dlg::kThrough), "1:000");
        Type(d, dlg::kFrom, "1");
        Type(d, dlg::kThrough, "2");
        return Ok(d);
    };
    ASSERT_TRUE(RunClearSectionCommand(nullptr));
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_EQ(Records(0), (Evs{Note(119, 1, 60, 100, 9), Note(241, 1, 63, 100, 9)}));
}

TEST_F(EditingDialogs, TransformOffersNoDivisionByZero) {
    MakeTrack(0, {Msg(0, 0xB0, 7, 100), Msg(1, 0xB0, 8, 100)});
    script = [&](QDialog& d) {
        auto* controller = FindControl<QLineEdit>(&d, dlg::kController);
        EXPECT_FALSE(controller->isEnabled());
        EXPECT_TRUE(controller->text().isEmpty());
        // Entry 2 of the event type list is the control type, for which the controller field opens
        // up.
        FindControl<QComboBox>(&d, dlg::kEventType)->setCurrentIndex(2);
        EXPECT_TRUE(controller->isEnabled());
        Type(d, dlg::kController, "8");
        Type(d, dlg::kDivide, "0");
        // A divisor of 0 is stopped while it is typed, by disabling OK, so the command never gets
        // to run with it.
        EXPECT_FALSE(FindControl<QPushButton>(&d, dlg::kOk)->isEnabled());
        Type(d, dlg::kDivide, "2");
        EXPECT_TRUE(FindControl<QPushButton>(&d, dlg::kOk)->isEnabled());
        Type(d, dlg::kMultiply, "x"); // unreadable: 0
        return Ok(d);
    };
    ASSERT_TRUE(RunTransformCommand(nullptr));
    // The controller number narrows the change: controller 8 is altered and controller 7 keeps its
    // value of 100.
    EXPECT_EQ(Records(0), (Evs{Msg(0, 0xB0, 7, 100), Msg(1, 0xB0, 8, 1)}));
}

// The interval may not exceed one beat, so 500 becomes 120. Tick 50 is nearer to 0 than to 120 and
// moves to 0; with the initial interval of 60 it would have gone to 60. Equal lengths come out one
// tick short of the interval, 119.
TEST_F(EditingDialogs, QuantizeIntervalUpToTheTimebase) {
    MakeTrack(0, {Note(50, 1, 60, 100, 9)});
    script = [&](QDialog& d) {
        EXPECT_EQ(Field(d, dlg::kInterval), "60");
        EXPECT_EQ(FindControl<QLabel>(&d, dlg::kTicksPerBeat)->text(),
                  "There are 120 ticks per beat");
        Type(d, dlg::kInterval, "500");
        Leave(d, dlg::kInterval);
        Click(d, dlg::kLengthsEqual);
        return Ok(d);
    };
    ASSERT_TRUE(RunQuantizeCommand(nullptr));
    EXPECT_EQ(ui.messages, std::vector<std::string>{"Value must be between 1 and 120"});
    EXPECT_EQ(Records(0), (Evs{Note(0, 1, 60, 100, 119)}));
}

// Pressing OK without an edit returns false and leaves the track unmodified. In the second run the
// velocity is limited when its field is left, with one message, while the transpose value is still
// in the field and has to be picked up by OK itself.
TEST_F(EditingDialogs, TrackInformationRangeAndUnchangedOk) {
    MakeTrack(0, {Note(0, 1, 60, 100, 9)});
    song::Song().songModified = false;
    script = [&](QDialog& d) {
        EXPECT_EQ(d.windowTitle(), "Track 0 Information");
        // The octave number is the note divided by 12, so note 60 reads as C 5; the name is padded
        // to two characters.
        EXPECT_EQ(FindControl<QLabel>(&d, dlg::kInfoRange)->text(),
                  "Notes range from C  5(60) to C  5(60)");
        return Ok(d);
    };
    EXPECT_FALSE(RunTrackInformationCommand(nullptr, {}));
    EXPECT_FALSE(song::Expanded().expandedModified);

    script = [&](QDialog& d) {
        Type(d, dlg::kVelocityAdjust, "200");
        Leave(d, dlg::kVelocityAdjust);
        EXPECT_EQ(Field(d, dlg::kVelocityAdjust), "127");
        Type(d, dlg::kTranspose, "-12"); // still being typed when OK is pressed
        return Ok(d);
    };
    ASSERT_TRUE(RunTrackInformationCommand(nullptr, {}));
    EXPECT_EQ(ui.messages, std::vector<std::string>{"Value must be between -127 and 127"});
    EXPECT_EQ(song::Song()[0].velocityAdjust, 127);
    EXPECT_EQ(song::Song()[0].transpose, -12);
    EXPECT_TRUE(song::Expanded().expandedModified);
}

// Ticking Minor and cancelling must not reach the song. After OK the list index is the song key
// itself: 6 is F major or D minor, below 7, so the note names switch to the flat table.
TEST_F(EditingDialogs, SongKeyCancelKeepsTheScale) {
    MakeTrack(0, {Note(0, 1, 60, 100, 9)});
    script = [&](QDialog& d) {
        Click(d, dlg::kMinor);
        return int(QDialog::Rejected);
    };
    EXPECT_FALSE(RunSongKeyCommand(nullptr));
    EXPECT_EQ(song::Song().minorKey, 0);
    script = [&](QDialog& d) {
        FindControl<QComboBox>(&d, dlg::kSongKeyList)->setCurrentIndex(6);
        Click(d, dlg::kMinor);
        return Ok(d);
    };
    ASSERT_TRUE(RunSongKeyCommand(nullptr));
    EXPECT_EQ(song::Song().songKey, 6);
    EXPECT_EQ(song::Song().minorKey, 1);
    EXPECT_EQ(song::Song().noteNames, &song::kFlatNoteNames);
}

// Choosing the timebase the song already has returns false and does not mark it modified. Going
// from 120 to 480 ticks multiplies times and lengths by 4: 180 becomes 720 and 119 becomes 476.
TEST_F(EditingDialogs, TimeBaseCurrentValueChangesNothing) {
    MakeTrack(0, {Note(180, 1, 60, 100, 119)});
    song::Song().songModified = false;
    script = [&](QDialog& d) {
        EXPECT_EQ(FindControl<QComboBox>(&d, dlg::kTicksPerBeat)->currentText(), "120");
        return Ok(d);
    };
    EXPECT_FALSE(RunTimeBaseCommand(nullptr));
    EXPECT_FALSE(song::Song().songModified);
    script = [&](QDialog& d) {
        // Index -1 leaves the list with no selection, the one state in which OK has no value to
        // use.
        FindControl<QComboBox>(&d, dlg::kTicksPerBeat)->setCurrentIndex(-1);
        EXPECT_EQ(Ok(d), QDialog::Rejected) << "nothing chosen: the dialog stays";
        FindControl<QComboBox>(&d, dlg::kTicksPerBeat)->setCurrentText("480");
        return Ok(d);
    };
    ASSERT_TRUE(RunTimeBaseCommand(nullptr));
    EXPECT_EQ(PackedEvents(0), (Evs{Note(720, 1, 60, 100, 476)}));
}

// A set bit in recFltr means the type is filtered out, so its box is clear: 0x02 is the notes.
// Unticking the pitch wheel adds 0x40, which gives 0x42. sysExcl is stored the other way round, 1
// for a ticked box, so unticking it gives 0.
TEST_F(EditingDialogs, RecordFilterBoxesAreTheMaskInverted) {
    RecordFilterValues v{0x02, 1};
    script = [&](QDialog& d) {
        EXPECT_FALSE(FindControl<QCheckBox>(&d, dlg::kTypeNote)->isChecked());
        EXPECT_TRUE(FindControl<QCheckBox>(&d, dlg::kTypeSysEx)->isChecked());
        Click(d, dlg::kTypePitchWheel);
        Click(d, dlg::kTypeSysEx);
        return Ok(d);
    };
    ASSERT_TRUE(RunRecordFilterCommand(nullptr, v));
    EXPECT_EQ(v.recFltr, 0x42);
    EXPECT_EQ(v.sysExcl, 0);
}

// Plays the part of the library for the dialogs: a test sets `running` and `ports`, and the
// overrides note what was asked of them, in order. ApplyAdvanced keeps just the timer value.
class RecordingHost : public SongDialogHost {
public:
    bool Running() const override { return running; }
    int OutputPorts() const override { return ports; }
    void SetMetronomeMode(uint32_t countIn, int mode) override { modes.push_back({countIn, mode}); }
    void SetMetronomeClicks(const MetronomeValues&) override { ++clicks; }
    void ApplyAdvanced(const AdvancedValues& v) override { applied.push_back(v.timer); }
    bool running = false;
    int ports = 0;
    std::vector<std::pair<uint32_t, int>> modes;
    int clicks = 0;
    std::vector<int> applied;
};

// With 0 open ports the range is still 1 to 1, so a typed 0 is refused with that message. Ports
// and channels are shown one higher than stored: port 1 is saved as 0 and channel 2 as 1. The name
// "d5" gives 5 * 12 + 2 = 62.
TEST_F(EditingDialogs, MetronomeWithNoOpenPortsAllowsOnlyPortOne) {
    RecordingHost host;
    MetronomeValues v;
    v.countIn = 2;
    script = [&](QDialog& d) {
        EXPECT_EQ(Field(d, dlg::kFirstNote), "C  3");
        Type(d, dlg::kMetronomePort, "0");
        Leave(d, dlg::kMetronomePort);
        Type(d, dlg::kOtherNote, "xyz");
        Leave(d, dlg::kOtherNote);
        EXPECT_EQ(Field(d, dlg::kOtherNote), "G# 4") << "an unreadable name keeps the note";
        Type(d, dlg::kFirstNote, "d5");
        Type(d, dlg::kFirstChannel, "2");
        Click(d, dlg::kMetronomeAccented);
        Click(d, dlg::kRecordOnly);
        return Ok(d);
    };
    ASSERT_TRUE(RunMetronomeCommand(nullptr, v, 0, host));
    EXPECT_EQ(ui.messages, std::vector<std::string>{"Value must be between 1 and 1"});
    EXPECT_EQ(v.metPort, 0);
    EXPECT_EQ(v.metNt1, 62);
    EXPECT_EQ(v.metCh1, 1);
    EXPECT_EQ(v.metro, 2);
    EXPECT_EQ(v.recOnly, 1);
    EXPECT_TRUE(host.modes.empty()) << "nothing running: the library is left alone";

    // The values carry over from the first run, so recOnly is 1 at the start and the second click
    // turns it off. The count-in of 2 beats reaches the host in ticks, 2 * 120 = 240.
    host.running = true;
    script = [&](QDialog& d) {
        Click(d, dlg::kMetronomeOn);
        Click(d, dlg::kRecordOnly);
        return Ok(d);
    };
    ASSERT_TRUE(RunMetronomeCommand(nullptr, v, 0, host));
    // Record only during a playback: off; then on.
    EXPECT_EQ(host.modes, (std::vector<std::pair<uint32_t, int>>{{240, 0}, {240, 1}}));
    EXPECT_EQ(host.clicks, 1);
}

// The reset restores the clock and timer settings but leaves both ports alone; the stored thru
// port 2 shows as 3. The host is told once, with the timer resolution of 1.
TEST_F(EditingDialogs, AdvancedResetKeepsThePorts) {
    RecordingHost host;
    host.ports = 4;
    AdvancedValues v{2, 3, 1, 0, 0, 1, 7};
    script = [&](QDialog& d) {
        Click(d, dlg::kResetDefaults);
        EXPECT_TRUE(FindControl<QCheckBox>(&d, dlg::kSendClocks)->isChecked());
        EXPECT_TRUE(FindControl<QRadioButton>(&d, dlg::kClockInternal)->isChecked());
        EXPECT_EQ(Field(d, dlg::kTimerResolution), "1");
        EXPECT_EQ(Field(d, dlg::kThruPort), "3");
        Click(d, dlg::kWaitForStart);
        return Ok(d);
    };
    ASSERT_TRUE(RunAdvancedCommand(nullptr, v, host));
    EXPECT_EQ(v.thruPort, 2);
    EXPECT_EQ(v.rtPort, 3);
    EXPECT_EQ(v.realTime, 1);
    EXPECT_EQ(v.syncMode, 0);
    EXPECT_EQ(host.applied, std::vector<int>{1});
}

// The target becomes the current track and its events are merged in time order. The undo slot
// holds the target as it was before the merge, so one undo brings back its single note.
TEST_F(EditingDialogs, MergeIntoAnotherTrackAndUndo) {
    MakeTrack(0, {Note(0, 1, 60, 100, 9)});
    MakeTrack(1, {Note(5, 2, 62, 100, 9)});
    std::strcpy(song::Song()[1].name, "Bass");
    song::Song().currentTrack = 0;
    script = [&](QDialog& d) {
        auto* from = FindControl<QComboBox>(&d, dlg::kMergeFrom);
        EXPECT_EQ(from->itemText(1), " 1: Bass");
        from->setCurrentIndex(0);
        FindControl<QComboBox>(&d, dlg::kMergeInto)->setCurrentIndex(1);
        return Ok(d);
    };
    ASSERT_TRUE(RunMergeCommand(nullptr));
    EXPECT_EQ(song::Song().currentTrack, 1);
    EXPECT_EQ(PackedEvents(1), (Evs{Note(0, 1, 60, 100, 9), Note(5, 2, 62, 100, 9)}));
    ASSERT_EQ(song::UndoTrack(), 0);
    EXPECT_EQ(PackedEvents(1), (Evs{Note(5, 2, 62, 100, 9)}));
}

// Two tracks whose events together need more bytes than a track holds: the merge is refused
// with the reason, both tracks stay as they were and the user stays on their track.
TEST_F(EditingDialogs, MergeTooBigToPackChangesNothing) {
    // Alternating channels keep neighbouring notes from sharing a status byte, and steps above 127
    // ticks take two bytes. At nine bytes a note each track packs to about 36,000 bytes, which
    // fits, while the 72,000 of both together do not.
    Evs first, second; // nine bytes a note: a status byte each and two-byte steps
    for (uint32_t i = 0; i < 4000; ++i) {
        first.push_back(Note(600 * i, 1 + int(i % 2), 60, 100, 150));
        second.push_back(Note(600 * i + 300, 3 + int(i % 2), 62, 100, 150));
    }
    MakeTrack(0, first);
    MakeTrack(1, second);
    MakeTrack(2, {Note(0, 1, 60, 100, 9)});
    // Track 2 takes no part in the merge, so a failure that left the user on the source or the
    // target would show.
    song::Song().currentTrack = 2;
    script = [&](QDialog& d) {
        FindControl<QComboBox>(&d, dlg::kMergeFrom)->setCurrentIndex(1);
        FindControl<QComboBox>(&d, dlg::kMergeInto)->setCurrentIndex(0);
        return Ok(d);
    };
    EXPECT_FALSE(RunMergeCommand(nullptr));
    EXPECT_EQ(ui.messages, std::vector<std::string>{"Track 0 is too big for Quaverbox to handle."});
    EXPECT_EQ(song::Song().currentTrack, 2);
    EXPECT_EQ(PackedEvents(0), first);
    EXPECT_EQ(PackedEvents(1), second);
    EXPECT_EQ(Records(0), first);
}

// The split key starts at 60 and "?" cannot be read, so 60 stays. Note 40 lies below it and moves
// to a new track 1, which makes two used tracks.
TEST_F(EditingDialogs, SplitAtNoteKeepsTheKeyForAnUnreadableName) {
    MakeTrack(0, {Note(0, 1, 40, 100, 9), Note(5, 1, 70, 100, 9)});
    script = [&](QDialog& d) {
        EXPECT_FALSE(FindControl<QLineEdit>(&d, dlg::kSplitKey)->isEnabled());
        Click(d, dlg::kSplitAtNote);
        EXPECT_EQ(Field(d, dlg::kSplitKey), "C  5");
        Type(d, dlg::kSplitKey, "?");
        return Ok(d);
    };
    ASSERT_TRUE(RunSplitCommand(nullptr, 0));
    EXPECT_EQ(RememberedMergeSplit().splitKey, 60);
    EXPECT_EQ(song::Song().usedTracks, 2);
    EXPECT_EQ(PackedEvents(1), (Evs{Note(0, 1, 40, 100, 9)}));
}

// The section runs from 0 to beat 1, which is 120 ticks. The copies start at beat 4 (480) and
// follow each other by the section's length, so the second lands at 600. One undo removes both.
TEST_F(EditingDialogs, ReplicateNeedsASectionAndACount) {
    MakeTrack(0, {Note(0, 1, 60, 100, 9)});
    script = [&](QDialog& d) {
        Type(d, dlg::kThrough, "1");
        Type(d, dlg::kStartTime, "4");
        Type(d, dlg::kCopies, "none");
        EXPECT_EQ(Ok(d), QDialog::Rejected) << "no count: the dialog stays";
        Type(d, dlg::kCopies, "2");
        return Ok(d);
    };
    ASSERT_TRUE(RunReplicateCommand(nullptr));
    EXPECT_EQ(Records(0),
              (Evs{Note(0, 1, 60, 100, 9), Note(480, 1, 60, 100, 9), Note(600, 1, 60, 100, 9)}));
    ASSERT_EQ(song::UndoTrack(), 0);
    EXPECT_EQ(PackedEvents(0), (Evs{Note(0, 1, 60, 100, 9)}));
}

TEST_F(EditingDialogs, MenuIdsReachTheirDialogs) {
    MakeTrack(0, {Note(0, 1, 60, 100, 9)});
    std::vector<QString> templates;
    script = [&](QDialog& d) {
        templates.push_back(d.property("template").toString());
        return int(QDialog::Rejected);
    };
    // The result is an optional: false means the dialog was opened and cancelled, while an empty
    // value means the id is not handled here. An empty optional does not equal false, so an id
    // that reaches no dialog fails this check.
    for (int id : {300, 301, 302, 303, 304, 305, 306, 307, 308, 309, 310, 500, 501})
        EXPECT_EQ(RunTrackMenuCommand(id, nullptr, {}), false) << id;
    // The names are in the order of the ids above, so a swapped pair of menu entries fails as well
    // as a missing one.
    EXPECT_EQ(templates, (std::vector<QString>{"ChangeChannel", "FilterEvents", "FilterChannel",
                                               "TrackInfo", "MergeTrack", "Quantise", "SplitTrack",
                                               "Transpose", "Transform", "DeleteSection",
                                               "Replicate", "TimeBase", "SongKey"}));
    EXPECT_EQ(RunTrackMenuCommand(401, nullptr, {}), std::nullopt);
    EXPECT_EQ(RunTrackMenuCommand(1207, nullptr, {}), std::nullopt);
    EXPECT_EQ(Records(0), (Evs{Note(0, 1, 60, 100, 9)}));
}

// Takes a whole song through two edits, a save and a reload. It needs QVBX_SOURCE_DIR to point at
// the source tree and fails without it.
TEST_F(EditingDialogs, ChangedDemoSongSavesAndLoadsBackAsChanged) {
    const char* root = std::getenv("QVBX_SOURCE_DIR");
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(song::OpenSong(std::string(root) + "/demo/demo.mid"), 0);
    song::TrackTable& s = song::Song();
    const int tracks = s.usedTracks;
    ASSERT_GE(tracks, 2);
    // Transpose works on the current track, so track 1 is selected before its events are noted for
    // the comparison.
    song::SelectTrack(1);
    Evs before = PackedEvents(1);
    ASSERT_FALSE(before.empty());
    script = [&](QDialog& d) {
        Type(d, dlg::kSemitones, "2");
        return Ok(d);
    };
    ASSERT_TRUE(RunTransposeCommand(nullptr));
    script = [&](QDialog& d) {
        FindControl<QComboBox>(&d, dlg::kTicksPerBeat)->setCurrentText("480");
        return Ok(d);
    };
    ASSERT_TRUE(RunTimeBaseCommand(nullptr));

    const std::string path = ::testing::TempDir() + "editing_demo.mid";
    ASSERT_EQ(song::WriteSongFile(path), 0);
    // Loading replaces the song in memory, so the checks below see what the file holds. The
    // reference `s` stays usable because the program has a single song table.
    ASSERT_EQ(song::OpenSong(path), 0);
    EXPECT_EQ(s.timebase, 480);
    EXPECT_EQ(s.usedTracks, tracks);
    Evs after = PackedEvents(1);
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < before.size(); ++i) {
        // The expected times are those of a song with 120 ticks a beat, as 480 / 120 = 4. A demo
        // file with another timebase would need another factor.
        EXPECT_EQ(after[i].t, before[i].t * 4) << i;
        if ((before[i].st & 0xF0) == 0x90) {
            EXPECT_EQ(after[i].d1, std::min(before[i].d1 + 2, 127)) << i;
            EXPECT_EQ(after[i].v, std::min(before[i].v * 4, 65534)) << i;
        }
    }
    std::remove(path.c_str());
    // The streamed text is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(ui.messages.empty()) << ui.messages.front();
}

// Every dialog carries its caption, shows its texts whole, and Tab goes through its controls
// as they read: row by row, left to right.
TEST_F(EditingDialogs, CaptionsTextsAndTabOrder) {
    // Keyed by the dialog's template name. The lookup below uses at(), which throws for an unknown
    // name, so a dialog added to the samples needs an entry here.
    const std::map<std::string, QString> captions = {{"ChangeChannel", "Track Channel"},
                                                     {"FilterEvents", "Filter Events"},
                                                     {"FilterChannel", "Filter Channel"},
                                                     {"Transpose", "Transpose"},
                                                     {"Quantise", "Quantize"},
                                                     {"Transform", "Track Transform"},
                                                     {"DeleteSection", "Track Clear Section"},
                                                     {"TrackInfo", "Track 0 Information"},
                                                     {"SongKey", "Song Key"},
                                                     {"TimeBase", "Time Base"},
                                                     {"RecordFilter", "Record Filter"},
                                                     {"Metronome", "MIDI Metronome"},
                                                     {"Advanced", "Advanced Options"},
                                                     {"MergeTrack", "Merge Track"},
                                                     {"SplitTrack", "Split Type"},
                                                     {"Replicate", "Track Replicate"}};
    SongDialogHost host;
    for (auto& [name, make] : SampleDialogs(host)) {
        SCOPED_TRACE(name);
        std::unique_ptr<QDialog> d = make();
        // The dialog has to be shown and its events handled first: before that the layout has not
        // given the controls their final sizes and isVisible() is false.
        d->show();
        QApplication::processEvents();
        EXPECT_EQ(d->property("template").toString(), name);
        EXPECT_EQ(d->windowTitle(), captions.at(name));
        for (QWidget* w : d->findChildren<QWidget*>()) {
            const bool text = qobject_cast<QLabel*>(w) || qobject_cast<QAbstractButton*>(w);
            if (text && w->isVisible()) {
                EXPECT_GE(w->width(), w->sizeHint().width())
                    << "clipped: " << w->property("text").toString().toStdString();
            }
        }
        std::vector<QWidget*> chain;
        // Qt's focus chain is a ring that also holds labels, hidden controls and others Tab does
        // not stop at. The walk starts after the dialog, ends on coming back to it, and keeps just
        // the Tab stops.
        for (QWidget* w = d->nextInFocusChain(); w != d.get(); w = w->nextInFocusChain())
            if ((w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(d.get()))
                chain.push_back(w);
        // Guards the loop below, which would pass without comparing anything if the chain were
        // empty or held one control.
        ASSERT_GE(chain.size(), 3u);
        for (size_t i = 1; i < chain.size(); ++i) {
            // Both rectangles are put into the dialog's coordinates, since controls inside a group
            // box have positions relative to that box.
            const QRect a(chain[i - 1]->mapTo(d.get(), QPoint()), chain[i - 1]->size());
            const QRect b(chain[i]->mapTo(d.get(), QPoint()), chain[i]->size());
            // Two controls share a row when their heights overlap. With tops 10 and 14 and a
            // height of 20 they do, and the second must be further right; with a second top of 34
            // they do not, and it must start no higher than the first one's bottom, 29.
            const bool sameRow = b.top() < a.bottom() && a.top() < b.bottom();
            EXPECT_TRUE(sameRow ? b.left() > a.left() : b.top() >= a.bottom())
                << chain[i]->objectName().toStdString() << " follows "
                << chain[i - 1]->objectName().toStdString();
        }
        d->close();
    }
}

} // namespace
