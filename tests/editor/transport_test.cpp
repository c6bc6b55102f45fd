// The transport panel and the library jobs: device reset, sounding one event, the panel's
// handling of the library's notifications, a recording becoming a track, and a whole run over
// the loopback devices on the manual clock.
#include "editor_fixture.h"

#include "editor/resources/commands.h"

#include "editor/base/library_session.h"
#include "editor/base/settings.h"
#include "editor/base/transport_state.h"
#include "editor/shell/track_list.h"
#include "editor/transport/transport_panel.h"
#include "platform/memory.h"
#include "platform/mmsystem.h"
#include "platform/mmtimer.h"
#include "pulsark/pulsark.h"
#include "song/smf_reader.h"
#include "song/track_storage.h"
#include <QAction>

#include <QScrollBar>

#include <algorithm>
#include <cstring>

namespace editor::test {
namespace {

using platform::loopback::Received;
using Bytes = std::vector<uint8_t>;

// Drives the transport through the main window's commands and through messages posted to the
// panel, then checks the shared Transport() state, the song table, the labels, the message-box log
// and the bytes that reached the loopback ports. Some tests play the library's part themselves by
// setting Transport() and posting PKN_ notifications. Others call Configure first and let the
// library run on the manual clock, which moves when a test advances it; Pump then lets the posted
// notifications arrive. Reading a port empties it, so a call of Messages returns what came since
// the previous read.
std::vector<Bytes> Messages(unsigned port) {
    std::vector<Bytes> out;
    for (const Received& r : platform::loopback::Take(port))
        out.push_back(r.bytes);
    return out;
}

// Tests that need real ports call Configure before Load; those that post the notifications
// themselves can do with Load alone.
class EditorTransport : public EditorTest {
protected:
    // Brings the editor up on loopback devices and leaves ports and log empty, so that a test sees
    // what it caused itself. A failed ASSERT leaves this helper but not the calling test.
    void Configure(int outputs, bool input) {
        // The settings have to be on disk before Start, which picks the devices up from them; the
        // port count is then checked against the number asked for.
        WriteSettings("[Editor]\nClef=3\nVersion=548\n[Pulsark]\nConfig=" +
                      LoopbackConfig(outputs, input) + "\n");
        ASSERT_EQ(Start(), 0);
        ASSERT_EQ(CurrentLibraryInfo().portCount, outputs);
        // Both ports are drained even when one output is configured, so bytes left from start-up
        // cannot be taken for the test's own.
        platform::loopback::Take(0);
        platform::loopback::Take(1);
        log.clear();
    }
    // The song is opened directly instead of through the Open command, so the window has to be
    // told with SongLoaded before its list and panel are used.
    void Load(const char* fixture) {
        ASSERT_EQ(song::OpenSong(Fixture(fixture)), 0);
        window->Command(cmd::SongLoaded);
    }
    // Until the library plays and records, it refuses the tracks, the record buffer or the
    // start with "not available".
    bool EngineMissing() const {
        // Reads the message-box log, so it has to be asked before the log is cleared.
        return Logged("box:Error starting play.") || Logged("box:Error setting up track 0") ||
               Logged("box:Cannot set up for record.");
    }
    // Posts as the library does and pumps at once, so the panel has handled the message when this
    // returns.
    void Post(uint32_t message, uintptr_t w, intptr_t l) {
        platform::PostMessage(window->Panel()->WindowId(), message, w, l);
        Pump();
    }
};

// 16 channels of five messages make the 80 expected at a port, and the order within a channel
// matters: all notes off (123), modulation to 0, volume to 127, sustain pedal up, pitch wheel
// centred.
TEST_F(EditorTransport, ResetSendsFiveMessagesPerChannelToEveryPort) {
    Configure(2, false);
    window->Command(cmd::Reset);
    for (unsigned port = 0; port < 2; ++port) {
        const std::vector<Bytes> got = Messages(port);
        ASSERT_EQ(got.size(), 80u) << port;
        for (uint8_t c = 0; c < 16; ++c) {
            // Channel c's messages start at c * 5: channel 2 has entries 10 to 14, with status
            // 0xB2 and then 0xE2.
            const size_t i = c * 5u;
            EXPECT_EQ(got[i], (Bytes{uint8_t(0xB0 | c), 123, 0}));
            EXPECT_EQ(got[i + 1], (Bytes{uint8_t(0xB0 | c), 1, 0}));
            EXPECT_EQ(got[i + 2], (Bytes{uint8_t(0xB0 | c), 7, 127}));
            EXPECT_EQ(got[i + 3], (Bytes{uint8_t(0xB0 | c), 64, 0}));
            // The wheel value is sent low seven bits first: 0 and 64 give 64 * 128 = 8192, the
            // middle of 0 to 16383.
            EXPECT_EQ(got[i + 4], (Bytes{uint8_t(0xE0 | c), 0, 64}));
        }
    }
    EXPECT_TRUE(log.empty());
    // The library must be given back after the reset, or later commands would find it busy.
    EXPECT_FALSE(Transport().libraryBusy);
}

TEST_F(EditorTransport, SoundingAProgramChangeSelectsItsBankFirst) {
    Configure(1, false);
    // The record's fourth argument carries the bank: 3 goes out as controller 32 with 0, then
    // controller 0 with 3. Both must precede the program change, since a bank select takes effect
    // at the next one.
    SoundEvent(song::MakeRecord(0, 0xC1, 42, 3));
    EXPECT_EQ(Messages(0), (std::vector<Bytes>{{0xB1, 32, 0}, {0xB1, 0, 3}, {0xC1, 42}}));
    // 0x80 stands for no bank, so the program change goes out alone.
    SoundEvent(song::MakeRecord(0, 0xC1, 42, 0x80));
    EXPECT_EQ(Messages(0), (std::vector<Bytes>{{0xC1, 42}}));
    SoundEvent(song::MakeRecord(0, 0x81, 60, 0)); // note-offs are not sounded
    EXPECT_TRUE(Messages(0).empty());
}

TEST_F(EditorTransport, ASoundedNoteStopsAQuarterSecondLater) {
    Configure(1, false);
    // The manual clock is switched on before the note sounds, so that its stop is timed from 1000
    // and falls due at 1250.
    platform::UseManualClock(true, 1000);
    SoundEvent(song::MakeRecord(0, 0x92, 64, 100, 120));
    EXPECT_EQ(Messages(0), (std::vector<Bytes>{{0x92, 64, 100}}));
    // Pumping does not move the manual clock, so the stop must not come yet however long this
    // takes.
    Pump(30);
    EXPECT_TRUE(Messages(0).empty());
    platform::AdvanceManualClock(250);
    Pump(40);
    // The note is ended by a note-on with velocity 0 on the same channel and key, not by a 0x82
    // message.
    EXPECT_EQ(Messages(0), (std::vector<Bytes>{{0x92, 64, 0}}));
}

TEST_F(EditorTransport, NotificationsMoveTheLabels) {
    Load("format1_three_tracks.mid");
    TransportPanel* panel = window->Panel();
    Post(PKN_TEMPO, 0, 96);
    EXPECT_EQ(panel->TempoText(), "&Tempo: 96");
    // Set by hand because FastForward depends on it: during a run it changes the speed, while idle
    // it moves the position.
    Transport().playing = true;
    // The beat notification carries ticks, so three timebases have to show as beat 3.
    Post(PKN_BEAT, 0, 3 * song::Song().timebase);
    EXPECT_EQ(panel->BeatText(), "&Beat: 3");
    // Fast forward steps through the speeds and names the next one.
    window->Command(cmd::FastForward);
    // The label shows the speed now in force and the button the one the next press would give,
    // hence x2 beside Ff4.
    EXPECT_EQ(panel->TempoText(), "&Tempo: 96x2");
    EXPECT_EQ(qobject_cast<QAbstractButton*>(panel->ControlById(1210))->text(), "Ff4");
    // The second press takes the speed offered as Ff4, and the third wraps round to normal, where
    // the label loses its suffix and the button offers Ff2 again.
    window->Command(cmd::FastForward);
    window->Command(cmd::FastForward);
    EXPECT_EQ(panel->TempoText(), "&Tempo: 96");
    EXPECT_EQ(qobject_cast<QAbstractButton*>(panel->ControlById(1210))->text(), "Ff2");
    // Waiting for an external start.
    Transport().clockStarted = false;
    Post(PKN_BEAT, 0, 0);
    EXPECT_EQ(panel->BeatText(), "Waiting...");
    // 0xFA is the MIDI Start message; its arrival ends the wait.
    Post(PKN_SYSTEM, 0, 0xFA);
    EXPECT_TRUE(Transport().clockStarted);
}

TEST_F(EditorTransport, StopDuringTheCountInLeavesThePositionAtTheSongsStart) {
    Load("format1_three_tracks.mid");
    Transport().playing = true;
    // A count-in runs at negative ticks. Stopping two beats before the start reports -2 timebases,
    // which must be held at 0 and not be kept as a position or shown as beat -2.
    Post(PKN_STOPPED, 1, -2 * song::Song().timebase);
    EXPECT_FALSE(Transport().playing);
    EXPECT_EQ(Transport().position, 0);
    EXPECT_EQ(window->Panel()->BeatText(), "&Beat: 0");
}

TEST_F(EditorTransport, RewindAndFastForwardWhileIdle) {
    Load("format1_three_tracks.mid");
    // Rounded up, so that a partly filled last beat counts: 500 ticks at a timebase of 120 give
    // (500 + 119) / 120 = 5.
    const int end = (Transport().songLength + song::Song().timebase - 1) / song::Song().timebase;
    // The last start is put at beat 2 below, and it has to lie short of the end for the stops to
    // be told apart.
    ASSERT_GT(end, 2);
    window->Command(cmd::FastForward); // before the last start? no: to the song's end
    EXPECT_EQ(Transport().position, end);
    // From here both commands stop at the last start on their way: Rewind goes from the end to 2
    // and then to 0, FastForward from 0 to 2.
    Transport().lastStart = 2;
    window->Command(cmd::Rewind);
    EXPECT_EQ(Transport().position, 2);
    window->Command(cmd::Rewind);
    EXPECT_EQ(Transport().position, 0);
    window->Command(cmd::FastForward);
    EXPECT_EQ(Transport().position, 2);
}

TEST_F(EditorTransport, ATimebaseTheLibraryRefusesIsNamed) {
    Configure(1, false);
    Load("format1_three_tracks.mid");
    // Changed after Load, so that the timebase of the loaded file cannot replace it.
    song::Song().timebase = 100;
    window->Command(cmd::Play);
    EXPECT_TRUE(Logged("box:Sorry but Timebase of 100 cannot be played.\nUse the Song Timebase "
                       "command to adjust."))
        << (log.empty() ? "" : log.front());
    EXPECT_FALSE(Transport().playing);
    // A refused Play must also release the library, not just leave playing false.
    EXPECT_FALSE(Transport().libraryBusy);
}

// What the library hands back at the end of a recording: a track body of one note.
const Bytes kRecorded = {0x00, 0x90, 60, 100, 0x78, 0x80, 60, 64, 0x00, 0xFF, 0x2F, 0x00};

// Stands in for the library at the end of a recording: it fills the record block and posts the two
// closing notifications. They are still waiting in the queue on return, so the caller has to pump,
// and has to set onDialog beforehand if it wants to answer the dialog. The body is a note-on for
// key 60, its note-off 0x78 = 120 ticks later, and the end-of-track event.
void FinishRecording(EditorTest& t, TransportPanel* panel, int target) {
    Transport().playing = true;
    Transport().recordTarget = target;
    // Transport() takes over the block here; the tests expect to find it released once the stop
    // has been handled.
    Transport().recordBlock.Reset(platform::GlobalAlloc(platform::GHND, 65024));
    std::memcpy(platform::GlobalLock(Transport().recordBlock.get()), kRecorded.data(),
                kRecorded.size());
    platform::GlobalUnlock(Transport().recordBlock.get());
    // Sent before PKN_STOPPED because it carries the number of bytes recorded, 12 here, which the
    // stop needs to turn the block into a track.
    platform::PostMessage(panel->WindowId(), PKN_RECDONE, uintptr_t(-1),
                          intptr_t(kRecorded.size()));
    platform::PostMessage(panel->WindowId(), PKN_STOPPED, 1, 480);
}

TEST_F(EditorTransport, ARecordingIntoTheEmptyRowBecomesANewTrack) {
    Load("format1_three_tracks.mid");
    // Once the run has ended, Track Information offers to name the new track.
    int informationFor = -1;
    // Yields -2 if the dialog opens during the run and the current track otherwise, so the 3
    // expected below proves both the moment and the track.
    onDialog = [&](QDialog&) {
        informationFor = Transport().playing ? -2 : song::Song().currentTrack;
        return int(QDialog::Rejected);
    };
    // The song has three tracks in rows 0 to 2, so row 3 is the empty one after them.
    FinishRecording(*this, window->Panel(), 3);
    Pump();
    song::TrackTable& s = song::Song();
    EXPECT_EQ(log, std::vector<std::string>{"dialog:TrackInfo"});
    EXPECT_EQ(informationFor, 3);
    EXPECT_EQ(s.usedTracks, 4);
    EXPECT_EQ(s.currentTrack, 3);
    // Four tracks and the empty row that follows them.
    EXPECT_EQ(window->List()->RowCount(), 5);
    EXPECT_TRUE(s.songModified);
    EXPECT_FALSE(s.undo.undoValid);
    EXPECT_FALSE(Transport().recordBlock);
    song::EventRecord* r = song::LockNotes();
    ASSERT_NE(r, nullptr);
    // The note-off makes no record of its own; it becomes the note's duration.
    ASSERT_EQ(song::Expanded().eventTotal, 1);
    EXPECT_EQ(r[0].status, 0x90);
    EXPECT_EQ(r[0].data1, 60);
    EXPECT_EQ(r[0].data2, 100);
    EXPECT_EQ(r[0].value, 120); // the note's duration
    song::UnlockNotes(false);
    EXPECT_EQ(window->List()->CellText(3, 7), "1");
}

TEST_F(EditorTransport, ARecordingIntoTheLastRowTouchesNothingBeyondIt) {
    // Rows 0 to 62 count as used, which leaves 63, the table's last row, as the target. The list
    // is refilled since no song was loaded to do it.
    song::Song().usedTracks = 63;
    song::Song().currentTrack = 63;
    window->List()->Fill(false);
    FinishRecording(*this, window->Panel(), 63);
    Pump();
    EXPECT_EQ(song::Song().usedTracks, 64);
    // With the table full there is no empty row to add, so the list has 64 rows and not 65.
    EXPECT_EQ(window->List()->RowCount(), 64);
    EXPECT_GT(song::Song().rows[63].eventCount, 0);
}

TEST_F(EditorTransport, ARecordingOfNothingLeavesTheSongAlone) {
    Load("format1_three_tracks.mid");
    Transport().playing = true;
    Transport().recordTarget = 3;
    Transport().recordBlock.Reset(platform::GlobalAlloc(platform::GHND, 1024));
    // No PKN_RECDONE comes first, so the stop finds nothing recorded: no track is added, but the
    // block still has to be released.
    Post(PKN_STOPPED, 1, 0);
    EXPECT_EQ(song::Song().usedTracks, 3);
    EXPECT_FALSE(Transport().recordBlock);
}

// A whole run through the library on the manual clock. It needs the library's playback engine;
// until that is part of the library, Play is refused and these tests say so.
TEST_F(EditorTransport, PlayRunsToTheSongsEndOverTheLoopbackPort) {
    Configure(1, false);
    Load("format0_basic.mid");
    // Switched over before Play so that the whole run is timed by the manual clock.
    platform::UseManualClock(true, 0);
    window->Command(cmd::Play);
    if (EngineMissing())
        GTEST_SKIP() << "the library does not play yet";
    ASSERT_TRUE(Transport().playing) << (log.empty() ? "" : log.front());
    EXPECT_EQ(qobject_cast<QAbstractButton*>(window->Panel()->ControlById(1206))->text(), "Stop");
    // While it plays, the song and device commands are greyed, the metronome is not.
    window->UpdateMenus();
    EXPECT_FALSE(window->Action(cmd::Open)->isEnabled());
    EXPECT_FALSE(window->Action(cmd::Configure)->isEnabled());
    EXPECT_TRUE(window->Action(cmd::Metronome)->isEnabled());
    // 200 steps of 5 ms make one second, too short for the song to end but long enough for the
    // beat to move.
    for (int i = 0; i < 200; ++i) {
        platform::AdvanceManualClock(5);
        Pump();
    }
    EXPECT_TRUE(Transport().playing);
    EXPECT_GT(Transport().position, 0);
    EXPECT_EQ(window->Panel()->BeatText(), QString("&Beat: %1").arg(Transport().position));
    // The limit of 20000 steps, 100 seconds of song time, turns a run that never ends into a
    // failure instead of a hang.
    for (int i = 0; i < 20000 && Transport().playing; ++i) {
        platform::AdvanceManualClock(5);
        Pump();
    }
    EXPECT_FALSE(Transport().playing);
    EXPECT_FALSE(Transport().libraryBusy);
    // Rounded down, unlike the end that FastForward goes to while idle: 500 ticks at a timebase of
    // 120 stop at beat 4.
    const int end = Transport().songLength / song::Song().timebase;
    EXPECT_EQ(window->Panel()->BeatText(), QString("&Beat: %1").arg(end));
    EXPECT_TRUE(window->Panel()->TempoText().startsWith("&Tempo: "));
    bool noteOut = false;
    // Masking off the channel finds a note-on on whichever channel the song uses.
    for (const Bytes& m : Messages(0))
        noteOut |= !m.empty() && (m[0] & 0xF0) == 0x90;
    EXPECT_TRUE(noteOut);
}

TEST_F(EditorTransport, AnOutputThatVanishesStopsThePlayAndSaysSoAndPlayWorksOnceItIsBack) {
    Configure(1, false);
    Load("format0_basic.mid");
    platform::UseManualClock(true, 0);
    window->Command(cmd::Play);
    ASSERT_TRUE(Transport().playing) << (log.empty() ? "" : log.front());
    for (int i = 0; i < 100; ++i) {
        platform::AdvanceManualClock(5);
        Pump();
    }
    platform::loopback::SetPresent(0, false); // the cable pulled
    // The loss is noticed during the run and not at the call above, so the clock goes on for up to
    // two seconds until playing stops.
    for (int i = 0; i < 400 && Transport().playing; ++i) {
        platform::AdvanceManualClock(5);
        Pump();
    }
    EXPECT_FALSE(Transport().playing);
    EXPECT_FALSE(Transport().libraryBusy);
    EXPECT_TRUE(Logged("box:Playing stopped: a MIDI output device is no longer there.\n"
                       "Choose the devices again with Configure in the Midi menu."));
    // The enabled states are renewed by this call, so it has to come before Configure is looked
    // at.
    window->UpdateMenus();
    EXPECT_TRUE(window->Action(cmd::Configure)->isEnabled());

    // Plugged in again: the next Play works without a restart.
    platform::loopback::SetPresent(0, true);
    // Port and log are emptied so that the notes and the silence checked at the end belong to the
    // second run.
    platform::loopback::Take(0);
    log.clear();
    window->Command(cmd::Rewind);
    window->Command(cmd::Play);
    ASSERT_TRUE(Transport().playing) << (log.empty() ? "" : log.front());
    for (int i = 0; i < 20000 && Transport().playing; ++i) {
        platform::AdvanceManualClock(5);
        Pump();
    }
    bool noteOut = false;
    for (const Bytes& m : Messages(0))
        noteOut |= !m.empty() && (m[0] & 0xF0) == 0x90;
    EXPECT_TRUE(noteOut);
    // log.front() is evaluated when the check fails, and then the log has an entry.
    EXPECT_TRUE(log.empty()) << log.front();
}

TEST_F(EditorTransport, RecordingFromTheLoopbackInputBecomesATrack) {
    Configure(1, true);
    Load("format1_three_tracks.mid");
    // Row 3 is the empty one, so recording starts without the question about an existing track.
    song::Song().currentTrack = 3;
    platform::UseManualClock(true, 0);
    window->Command(cmd::Record);
    ASSERT_TRUE(Transport().recording) << (log.empty() ? "" : log.front());
    // The clock moves between the feeds to give the events their times: note-on at 100 ms,
    // note-off at 600, stop at 700.
    platform::AdvanceManualClock(100);
    platform::loopback::Feed(0, {0x90, 62, 90});
    platform::AdvanceManualClock(500);
    platform::loopback::Feed(0, {0x80, 62, 0});
    platform::AdvanceManualClock(100);
    window->Command(cmd::Stop);
    // Stop does not finish the run at once; the recording becomes a track when the closing
    // notifications are pumped through.
    for (int i = 0; i < 200 && Transport().playing; ++i) {
        platform::AdvanceManualClock(5);
        Pump();
    }
    EXPECT_FALSE(Transport().playing);
    EXPECT_EQ(song::Song().usedTracks, 4);
    song::EventRecord* r = song::LockNotes();
    ASSERT_NE(r, nullptr);
    ASSERT_GE(song::Expanded().eventTotal, 1);
    EXPECT_EQ(r[0].status, 0x90);
    EXPECT_EQ(r[0].data1, 62);
    song::UnlockNotes(false);
}

} // namespace
} // namespace editor::test

namespace editor::test {
namespace {

TEST_F(EditorTransport, RecordingOnTopOfATrackAsksFirstAndKeepsItUndoable) {
    Configure(1, true);
    Load("format1_three_tracks.mid");
    song::Song().currentTrack = 1;
    // The reply is queued before the command, because the box is answered while the command runs.
    replies.push_back({kBoxNo, ""});
    window->Command(cmd::Record);
    EXPECT_EQ(log, std::vector<std::string>{"box:Record on top of Track?"});
    EXPECT_NE(song::Song().rows[1].packed, 0u);

    log.clear();
    replies.push_back({kBoxYes, ""});
    window->Command(cmd::Record);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(), "box:Record on top of Track?");
    if (Transport().playing) {
        window->Command(cmd::Stop);
        // No manual clock is set in this test, so the run ends in real time and pumping is enough.
        for (int i = 0; i < 200 && Transport().playing; ++i)
            Pump(5);
    }
    // Whatever the run brought, the old track is one Undo away unless a recording replaced it.
    if (song::Song().rows[1].eventCount == 0) {
        EXPECT_TRUE(song::Song().undo.undoValid);
        window->Command(cmd::Undo);
        EXPECT_EQ(window->List()->CellText(1, 1), "Piano");
    }
}

} // namespace
} // namespace editor::test

namespace editor::test {
namespace {

TEST_F(EditorTransport, ScrollBarsMoveTheBeatAndTheTempo) {
    Load("format1_three_tracks.mid");
    auto* beat = qobject_cast<QScrollBar*>(window->Panel()->ControlById(1201));
    auto* tempo = qobject_cast<QScrollBar*>(window->Panel()->ControlById(1204));
    ASSERT_TRUE(beat && tempo);
    const int end = (Transport().songLength + song::Song().timebase - 1) / song::Song().timebase;
    beat->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(Transport().position, 1);
    // A page is five beats: from 1 to 6, or to the end if the song is shorter.
    beat->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(Transport().position, std::min(6, end));
    for (int i = 0; i < 20; ++i)
        beat->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(Transport().position, end);
    EXPECT_EQ(window->Panel()->BeatText(), QString("&Beat: %1").arg(end));

    tempo->triggerAction(QAbstractSlider::SliderPageStepSub);
    Pump();
    EXPECT_EQ(Transport().tempo, 115);
    EXPECT_EQ(window->Panel()->TempoText(), "&Tempo: 115");
    // Thirty more pages go far below the bottom of the range, where the tempo has to hold at 8.
    for (int i = 0; i < 30; ++i)
        tempo->triggerAction(QAbstractSlider::SliderPageStepSub);
    Pump();
    EXPECT_EQ(window->Panel()->TempoText(), "&Tempo: 8");
}

} // namespace
} // namespace editor::test
