// The run controller without widgets: whole runs through the library over the loopback devices
// on the manual clock, what it commits before a run and after it, and the starts it refuses.
#include "editor/resources/commands.h"
#include "editor/transport/run_controller.h"
#include "platform/memory.h"
#include "platform/messages.h"
#include "platform/mmsystem.h"
#include "platform/mmtimer.h"
#include "pulsark/client.h"
#include "song/smf_reader.h"
#include "song/song_document.h"
#include "song/track_storage.h"
#include "song/track_table.h"
#include "tests/support/private_library_lock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace editor::test {
namespace {

// Other test runs on this machine never hold the library this one wants.
const qvbx_test::PrivateLibraryLock kLock("qvbx-run-lock");

using Bytes = std::vector<uint8_t>;

std::string Fixture(const std::string& name) {
    const char* root = std::getenv("QVBX_SOURCE_DIR");
    return std::string(root ? root : QVBX_DEFAULT_SOURCE_DIR) + "/tests/fixtures/" + name;
}

// The library's name for a device: the sum of its name's bytes as signed 8-bit numbers.
std::string Device(const std::string& name) {
    unsigned sum = 0;
    for (char c : name)
        sum += unsigned(int(static_cast<signed char>(c)));
    return std::to_string(sum & 0xFFFF);
}

// What the controller showed and told, in order.
class RecordingView : public RunView {
public:
    std::vector<std::string> log;
    bool answer = true; // to "Record on top of Track?"

    void Report(const std::string& text) override { log.push_back("report:" + text); }
    bool Ask(const std::string& question) override {
        log.push_back("ask:" + question);
        return answer;
    }
    void TellMain(int id, intptr_t param) override {
        log.push_back("tell:" + std::to_string(id) + "," + std::to_string(param));
    }
    void TellMainLater(int id, intptr_t) override { log.push_back("later:" + std::to_string(id)); }
    void BeginWait() override {}
    void EndWait() override {}
    void RunBegan() override { log.push_back("began"); }
    void RunEnded() override { log.push_back("ended"); }
    void ShowBeat(int beat) override { log.push_back("beat:" + std::to_string(beat)); }
    void ShowWaiting() override { log.push_back("waiting"); }
    void ShowTempo() override {}
    void ShowSpeed(int speed) override { log.push_back("speed:" + std::to_string(speed)); }
    void ResetDevices() override { log.push_back("reset"); }
    void PatchesNotCached() override { log.push_back("patches"); }

    std::string Last() const { return log.empty() ? std::string() : log.back(); }
    bool Has(const std::string& entry) const {
        return std::find(log.begin(), log.end(), entry) != log.end();
    }
    std::vector<std::string> Reports() const {
        std::vector<std::string> out;
        for (const std::string& e : log)
            if (e.rfind("report:", 0) == 0)
                out.push_back(e.substr(7));
        return out;
    }
};

class RunSequence : public ::testing::Test {
public:
    song::SongDocument& document = song::Document();
    TransportState state;
    EditorSettings settings;
    LibraryInfo info;
    RecordingView view;
    pulsark::Session session;
    RunController run{document, state, settings, info, view, session};
    platform::WindowId window = 0;

    void SetUp() override {
        platform::UseManualClock(true, 0);
        window = platform::CreateWindowId([this](platform::WindowId, uint32_t m, uintptr_t w,
                                                 intptr_t l) { return run.Notify(m, w, l); });
        run.SetWindow(window);
        song::NewSong();
    }
    void TearDown() override {
        run.Abandon();
        X34(); // closes the devices: the next test configures its own
        platform::DestroyWindowId(window);
        platform::UseManualClock(false);
        platform::GlobalFailNextAllocations(0);
        song::NewSong();
    }

    void Configure(bool input) {
        const std::string config =
            "D" + (input ? Device("Loopback In 1") : "0") + "," + Device("Loopback Out 1");
        ASSERT_NE(X04(config.c_str()), 0);
        info.portCount = 1;
        platform::loopback::Take(0);
    }
    void Load(const char* fixture) {
        ASSERT_EQ(song::OpenSong(Fixture(fixture)), 0);
        const song::TrackTable& song = document.Table();
        state.songLength = 0;
        for (int i = 0; i < song.usedTracks; ++i)
            state.songLength = std::max(state.songLength, song.rows[size_t(i)].endTime);
    }
    // The library's messages handled as the window would, `ms` of the clock at a time.
    void Advance(int ms) {
        for (int i = 0; i < ms; i += 5) {
            platform::AdvanceManualClock(5);
            platform::DispatchPendingMessages();
        }
    }
    void RunToTheEnd() {
        for (int i = 0; i < 4000 && state.playing; ++i)
            Advance(5);
    }
    std::vector<Bytes> Sent() {
        std::vector<Bytes> out;
        for (const platform::loopback::Received& r : platform::loopback::Take(0))
            out.push_back(r.bytes);
        return out;
    }
    // After any run or refused start the library is free again.
    void ExpectLibraryFree() {
        EXPECT_FALSE(state.libraryBusy);
        EXPECT_FALSE(state.playing);
        EXPECT_FALSE(state.recordBlock);
        EXPECT_NE(X40(window), 0) << "the library was not given back";
        X10();
    }
};

TEST_F(RunSequence, PlayCommitsTheEditInHandAndStopGivesTheLibraryBack) {
    Configure(false);
    Load("format0_basic.mid");
    // An edit not yet packed: the first note plays with the velocity it was given.
    int note = -1;
    {
        song::TrackEdit edit;
        ASSERT_TRUE(edit);
        for (int i = 0; i < document.Current().eventTotal && note < 0; ++i)
            if ((edit[i].status & 0xF0) == 0x90)
                note = i;
        ASSERT_GE(note, 0);
        edit[note].data2 = 11;
        edit.Changed(cmd::TrackChanged, 0);
    }
    ASSERT_TRUE(document.Current().expandedModified);

    ASSERT_TRUE(run.PlayOrRecord(false)) << view.Last();
    EXPECT_EQ(view.log.front(), "tell:" + std::to_string(cmd::TrackChanged) + ",0");
    EXPECT_FALSE(document.Current().expandedModified);
    EXPECT_TRUE(document.Table().undo.undoValid); // the edit can still be taken back
    EXPECT_TRUE(state.playing && state.libraryBusy);
    EXPECT_FALSE(state.recording);
    EXPECT_TRUE(view.Has("began"));

    Advance(500);
    run.PlayOrRecord(false); // Play during a run stops it
    RunToTheEnd();
    ExpectLibraryFree();
    EXPECT_TRUE(view.Has("ended"));
    EXPECT_FALSE(view.Has("reset"));
    EXPECT_TRUE(view.Reports().empty()) << view.Reports().front();
    bool edited = false;
    for (const Bytes& m : Sent())
        edited |= m.size() == 3 && (m[0] & 0xF0) == 0x90 && m[2] == 11;
    EXPECT_TRUE(edited);
}

TEST_F(RunSequence, ARecordingBecomesANewTrackAfterTheStop) {
    Configure(true);
    Load("format1_three_tracks.mid");
    const int used = document.Table().usedTracks;
    document.Table().currentTrack = used; // the empty row after the last track
    ASSERT_TRUE(run.PlayOrRecord(true)) << view.Last();
    EXPECT_TRUE(state.recording);
    EXPECT_FALSE(run.PlayOrRecord(true)); // Record during a run does nothing
    EXPECT_TRUE(state.playing);

    Advance(100);
    platform::loopback::Feed(0, {0x90, 62, 90});
    Advance(500);
    platform::loopback::Feed(0, {0x80, 62, 0});
    Advance(100);
    run.Stop();
    RunToTheEnd();
    ExpectLibraryFree();

    const song::TrackTable& song = document.Table();
    EXPECT_EQ(song.usedTracks, used + 1);
    EXPECT_EQ(song.currentTrack, used);
    EXPECT_TRUE(song.songModified);
    EXPECT_FALSE(song.undo.undoValid);
    EXPECT_TRUE(view.Has("later:" + std::to_string(cmd::Information)));
    EXPECT_TRUE(
        view.Has("tell:" + std::to_string(cmd::RefillTrackList) + "," + std::to_string(used)));
    song::NotesLock records;
    ASSERT_TRUE(records);
    ASSERT_GE(document.Current().eventTotal, 1);
    EXPECT_EQ(records[0].status, 0x90);
    EXPECT_EQ(records[0].data1, 62);
}

TEST_F(RunSequence, RecordingOnTopAsksAndARecordingOfNothingLeavesTheTrackUndoable) {
    Configure(true);
    Load("format1_three_tracks.mid");
    document.Table().currentTrack = 1;
    const int events = document.Table().rows[1].eventCount;
    ASSERT_GT(events, 0);

    view.answer = false;
    EXPECT_FALSE(run.PlayOrRecord(true));
    EXPECT_EQ(view.log.back(), "ask:Record on top of Track?");
    EXPECT_EQ(document.Table().rows[1].eventCount, events);
    ExpectLibraryFree();

    view.answer = true;
    ASSERT_TRUE(run.PlayOrRecord(true)) << view.Last();
    Advance(100);
    run.Stop();
    RunToTheEnd();
    ExpectLibraryFree();
    // Nothing came in: the row stays empty and Undo brings the old track back.
    EXPECT_EQ(document.Table().rows[1].eventCount, 0);
    EXPECT_TRUE(document.Table().undo.undoValid);
    EXPECT_EQ(document.Table().usedTracks, 3);
}

TEST_F(RunSequence, AStopDuringTheCountInLeavesThePositionAtTheSongsStart) {
    Configure(false);
    Load("format0_basic.mid");
    settings.countIn = 4;
    settings.metro = 1;
    settings.aReset = 1;
    state.position = 0;
    ASSERT_TRUE(run.PlayOrRecord(false)) << view.Last();
    Advance(200); // well inside four beats of count-in
    run.Stop();
    RunToTheEnd();
    ExpectLibraryFree();
    EXPECT_EQ(state.position, 0);
    EXPECT_EQ(view.log.back(), "beat:0");
    // The count-in clicked on the metronome's channel; no note of the song was sent yet.
    bool click = false, songNote = false;
    for (const Bytes& m : Sent()) {
        click |= m.size() == 3 && m[0] == (0x90 | settings.metCh1) && m[2] != 0;
        songNote |= m.size() == 3 && (m[0] & 0xF0) == 0x90 && m[0] != (0x90 | settings.metCh1);
    }
    EXPECT_TRUE(click);
    EXPECT_FALSE(songNote);
    // The devices are reset after the run when the settings ask for it, before the position.
    const auto reset = std::find(view.log.begin(), view.log.end(), "reset");
    ASSERT_NE(reset, view.log.end());
    EXPECT_EQ(*(reset - 1), "ended");
}

TEST_F(RunSequence, RewindDuringARunStopsAndReturnsToTheStart) {
    Configure(false);
    Load("format0_basic.mid");
    state.position = 1;
    ASSERT_TRUE(run.PlayOrRecord(false));
    EXPECT_EQ(state.lastStart, 1);
    Advance(600); // past the next beat, before the song's end
    ASSERT_TRUE(state.playing);
    ASSERT_GT(state.position, 1);
    // Fast forward steps through the speeds and back.
    for (int speed : {2000, 4000, 1000}) {
        run.FastForward();
        EXPECT_EQ(state.speed, speed);
        EXPECT_EQ(view.log.back().substr(0, 6), "speed:");
    }
    run.Rewind();
    RunToTheEnd();
    ExpectLibraryFree();
    EXPECT_EQ(state.position, 1); // the last start, where the run began
    EXPECT_FALSE(state.rewindAfterStop);
}

TEST_F(RunSequence, WaitingForAnExternalStart) {
    Configure(true);
    Load("format0_basic.mid");
    settings.realTime = 1;
    ASSERT_TRUE(run.PlayOrRecord(false)) << view.Last();
    EXPECT_FALSE(state.clockStarted);
    platform::PostMessage(window, PKN_BEAT, 0, 0);
    platform::DispatchPendingMessages();
    EXPECT_EQ(view.log.back(), "waiting");
    platform::PostMessage(window, PKN_SYSTEM, 0, 0xFA);
    platform::PostMessage(window, PKN_BEAT, 0, 2 * document.Table().timebase);
    platform::DispatchPendingMessages();
    EXPECT_TRUE(state.clockStarted);
    EXPECT_EQ(view.log.back(), "beat:2");
    // An external MIDI Stop ends the run.
    platform::PostMessage(window, PKN_SYSTEM, 0, 0xFC);
    platform::DispatchPendingMessages();
    RunToTheEnd();
    ExpectLibraryFree();
}

TEST_F(RunSequence, ProgramsPlayedFillThePatchTableOnTheirTracksPorts) {
    Load("format1_three_tracks.mid");
    info.portCount = 2;
    document.Table().rows[1].port = 5; // more than are open: the last open port
    const auto played = [](uint8_t status, uint8_t program, uint8_t track) {
        return intptr_t(uint32_t(track) << 24 | uint32_t(status) << 16 | uint32_t(program) << 8);
    };
    run.Notify(PKN_PLAYED, 0, played(0xC3, 42, 1));
    run.Notify(PKN_RECORDED, 0, played(0xC0, 7, 0));
    run.Notify(PKN_PLAYED, 0, played(0x93, 60, 0)); // not a program change
    EXPECT_EQ(state.patchTable[3][1], 42);
    EXPECT_EQ(state.patchTable[0][document.Table().rows[0].port], 7);
    EXPECT_EQ(state.patchTable[3][0], -1);
    EXPECT_EQ(std::count(view.log.begin(), view.log.end(),
                         "tell:" + std::to_string(cmd::ProgramPlayed) + "," +
                             std::to_string(played(0xC3, 42, 1))),
              1);
}

TEST_F(RunSequence, AFullRecordBufferSaysSoAndStops) {
    Configure(true);
    Load("format1_three_tracks.mid");
    document.Table().currentTrack = 3;
    ASSERT_TRUE(run.PlayOrRecord(true)) << view.Last();
    platform::PostMessage(window, PKN_RECFULL, 0, 0);
    platform::DispatchPendingMessages();
    RunToTheEnd();
    EXPECT_EQ(view.Reports(), std::vector<std::string>{"Record buffer is Full!."});
    ExpectLibraryFree();
}

TEST_F(RunSequence, AbandoningARecordingGivesTheLibraryAndTheBlockBack) {
    Configure(true);
    Load("format1_three_tracks.mid");
    document.Table().currentTrack = 3;
    ASSERT_TRUE(run.PlayOrRecord(true)) << view.Last();
    ASSERT_TRUE(state.recordBlock);
    run.Abandon();
    ExpectLibraryFree();
    EXPECT_EQ(document.Table().usedTracks, 3);
}

// Starts the library refuses or that cannot be set up: each says why, leaves the library free
// and the song as it was.
struct Refusal {
    const char* name;
    bool record;
    bool input;
    std::function<void(RunSequence&)> before;
    const char* message; // nullptr: the library's own text
};
// Test names and failures show the case's name, not its bytes.
void PrintTo(const Refusal& r, std::ostream* os) {
    *os << r.name;
}

class RefusedStart : public RunSequence, public ::testing::WithParamInterface<Refusal> {};

TEST_P(RefusedStart, SaysWhyAndLeavesTheLibraryFree) {
    const Refusal& c = GetParam();
    Configure(c.input);
    Load("format1_three_tracks.mid");
    document.Table().currentTrack = 3;
    c.before(*this);
    const int used = document.Table().usedTracks;
    EXPECT_FALSE(run.PlayOrRecord(c.record));
    const std::vector<std::string> reports = view.Reports();
    ASSERT_EQ(reports.size(), 1u);
    if (c.message)
        EXPECT_EQ(reports[0], c.message);
    else
        EXPECT_FALSE(reports[0].empty());
    EXPECT_FALSE(view.Has("began"));
    X10(); // the other owner of the refused case
    ExpectLibraryFree();
    EXPECT_EQ(document.Table().usedTracks, used);
}

INSTANTIATE_TEST_SUITE_P(
    Starts, RefusedStart,
    ::testing::Values(
        Refusal{"AnotherOwner", false, false, [](RunSequence&) { X40(0); }, nullptr},
        Refusal{"Timebase", false, false, [](RunSequence& t) { t.document.Table().timebase = 100; },
                "Sorry but Timebase of 100 cannot be played.\nUse the Song Timebase command to "
                "adjust."},
        Refusal{"NoInput", true, false, [](RunSequence&) {},
                "Cannot record without an input device."},
        Refusal{"NoMemory", true, true,
                [](RunSequence&) { platform::GlobalFailNextAllocations(1000); },
                "Cannot allocate record buffer."}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

} // namespace
} // namespace editor::test
