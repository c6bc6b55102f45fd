/*
 * Drives the play sequencer through whole albums with a fake library, a recording view and a
 * manual clock, so that no device, window or real waiting is involved. A test fills the album with
 * AddSongs, starts with Play, and then takes the library's part by calling EndSong, which reports
 * the end of a song and tells what follows. When a delay separates the songs, the clock is moved
 * first and OnTimer called after it. Results are read from the library's log, the view's fields
 * and the recorded messages; the log grows until Take empties it, so it is taken just before a
 * step to be checked.
 */
#include <filesystem>

#include <gtest/gtest.h>

#include "fake_library.h"
#include "platform/mmtimer.h"
#include "player/play_sequencer.h"
#include "recording_prompts.h"
#include "smf_builder.h"
#include "temp_dir.h"

using namespace player;
using namespace player_test;

namespace {

// The window's side of the sequencer, reduced to fields a test can read. The shown list keeps the
// whole history, so a repeated or missing switch between playing and stopped is noticed.
class FakeView : public PlayerView {
public:
    std::vector<bool> shown;
    std::string title;
    int selected = -1;
    int minimized = 0;
    bool timer = false;
    bool timerAvailable = true;

    void ShowPlaying(bool playing) override { shown.push_back(playing); }
    void SetTitle(const std::string& t) override { title = t; }
    void SelectSong(int index) override { selected = index; }
    void Minimize() override { ++minimized; }
    // The assignment is also the answer: with timerAvailable false, timer stays off and the
    // sequencer learns that it got none.
    bool StartDelayTimer() override { return timer = timerAvailable; }
    void KillDelayTimer() override { timer = false; }
};

class PlayerSequence : public ::testing::Test {
protected:
    TempDir dir;
    RecordingPrompts prompts;
    FakeLibrary library;
    FakeView view;
    Album album;
    PlayerSettings settings;
    LibraryInfo info;
    // Has to be declared after the objects it is given, since members are built in declaration
    // order. Tests change settings later and expect the sequencer to follow.
    PlaySequencer sequencer{library, album, settings, info, view, prompts, 7};
    std::vector<std::string> names;

    void SetUp() override {
        // The manual clock outlives the fixture, hence the switch back in TearDown.
        platform::UseManualClock(true, 5000);
        settings.reset = 0;
        info = FetchLibraryInfo(library);
    }
    void TearDown() override { platform::UseManualClock(false); }

    void AddSongs(int count) {
        for (int i = 0; i < count; ++i) {
            // Numbered from names.size(), so a second call goes on with new files: after one song
            // it writes song1.mid.
            std::string name = "song" + std::to_string(names.size()) + ".mid";
            // Two tracks at 96 ticks a quarter: one sets the tempo, the other holds a note for 96
            // ticks and ends it with velocity 0 under running status. Both bodies are 11 bytes
            // long, matching the 11 in the X41 entries of the first test.
            WriteFile(dir / name, Song(1, 96,
                                       {Tempo(0, 500000) + EndOfTrack(96),
                                        NoteOn(0) + Running(96, 60, 0) + EndOfTrack(0)}));
            // A failure here returns from AddSongs only; the calling test runs on with fewer
            // songs.
            ASSERT_TRUE(album.AddDropped(dir / name, prompts));
            names.push_back(name);
        }
    }
    // The song playing now, by its file name; "" when stopped.
    std::string Playing() const {
        // Waiting between two songs still counts as playing for the sequencer, so both states have
        // to be asked.
        if (!sequencer.Playing() || sequencer.BetweenSongs())
            return "";
        // Looked up in the album as it is now: after a deletion the same index names another song.
        return FileNameOf(album.Entries()[size_t(sequencer.CurrentSong())].path);
    }
    // Ends the song playing now, as the library does, and returns what plays next.
    std::string EndSong(intptr_t position = 0) {
        sequencer.OnStopped(position);
        return Playing();
    }
};

TEST_F(PlayerSequence, StartsASongInTheLibrarysOrder) {
    AddSongs(1);
    settings.reset = 1;
    settings.thruPort = 2;
    settings.rtPort = 1;
    library.Take();
    sequencer.Play(-1);

    using L = FakeLibrary;
    std::vector<std::string> want = {"X40",
                                     L::Option(PKO_THRU_PORT, 2),
                                     L::Option(PKO_REALTIME_PORT, 1),
                                     L::Option(PKO_THRU_ON),
                                     L::Option(PKO_MIN_PERIOD, 5),
                                     L::Option(PKO_SEND_PORT, 0)};
    // With reset on, each of the 16 channels gets all notes off (123), modulation 0, volume 127
    // and sustain 0, then the centred pitch wheel: high byte 64 and low byte 0 make 64 x 128 =
    // 8192. That is 80 messages, sent before the tracks are set up.
    for (int c = 0; c < 16; ++c) {
        for (auto [d1, d2] : {std::pair{123, 0}, {1, 0}, {7, 127}, {64, 0}})
            want.push_back(Format("X28(%d,%d,%d)", 0xB0 + c, d1, d2));
        want.push_back(Format("X28(%d,0,64)", 0xE0 + c));
    }
    for (const std::string& c :
         {L::Option(PKO_RUN_AT_ONCE), L::Option(PKO_PLAY_NOTIFY_OFF),
          L::Option(PKO_RECORD_NOTIFY_OFF), L::Option(PKO_BEAT_NOTIFY_OFF),
          L::Option(PKO_START_POSITION, 0), std::string("X21(96)"), std::string("X43(500000)"),
          std::string("X41(11,0)"), std::string("X41(11,1)"), std::string("X45")})
        want.push_back(c);
    // The complete log is compared, so an extra call or a changed order fails just as a missing
    // one does.
    EXPECT_EQ(library.Take(), want);
    EXPECT_EQ(view.shown, std::vector<bool>{true});
    EXPECT_EQ(view.minimized, 1);
    EXPECT_EQ(view.title, "song0.mid - Quaverbox Player");
    EXPECT_TRUE(prompts.messages.empty());

    // A playing song holds global memory; the smaller count after EndSong shows that it is given
    // back.
    size_t before = platform::GlobalBytesInUse();
    EXPECT_EQ(EndSong(), "");
    EXPECT_EQ(library.Take(), (std::vector<std::string>{"X16", "X10"}));
    EXPECT_LT(platform::GlobalBytesInUse(), before);
    EXPECT_EQ(view.shown, (std::vector<bool>{true, false}));
    EXPECT_EQ(view.title, "Quaverbox Player - (Untitled)");
}

TEST_F(PlayerSequence, PlaysTheAlbumThroughAndLoops) {
    AddSongs(3);
    sequencer.Play(1);
    EXPECT_EQ(Playing(), "song1.mid");
    EXPECT_EQ(EndSong(), "song2.mid");
    EXPECT_EQ(EndSong(), "");

    // With Loop on, the step after index 2 goes to index 0, where play ended before.
    settings.loop = 1;
    sequencer.Play(1);
    EXPECT_EQ(EndSong(), "song2.mid");
    EXPECT_EQ(EndSong(), "song0.mid");
    // Next Song asks the library to stop; its end-of-play message moves on.
    library.Take();
    sequencer.NextSong();
    EXPECT_EQ(library.Take(), std::vector<std::string>{"X27"});
    EXPECT_EQ(EndSong(), "song1.mid");
    // Stop also waits for the end-of-play message, and that message must not start another song
    // although Loop is still on.
    sequencer.Stop();
    EXPECT_EQ(EndSong(), "");
    EXPECT_TRUE(prompts.messages.empty());
}

// The next song is due 2000 ms after the end of the last: ticks at 1000 and 1999 ms change
// nothing, and the one at exactly 2000 ms starts song1.
TEST_F(PlayerSequence, WaitsTheDelayOnTheOneSecondTimer) {
    AddSongs(2);
    settings.delay = 2;
    sequencer.Play(0);
    EXPECT_EQ(EndSong(), "");
    EXPECT_TRUE(sequencer.BetweenSongs());
    EXPECT_FALSE(library.open); // other programs may use the devices meanwhile
    EXPECT_TRUE(view.timer);
    platform::AdvanceManualClock(1000);
    sequencer.OnTimer();
    EXPECT_EQ(Playing(), "");
    platform::AdvanceManualClock(999);
    sequencer.OnTimer();
    EXPECT_EQ(Playing(), "");
    platform::AdvanceManualClock(1);
    sequencer.OnTimer();
    EXPECT_EQ(Playing(), "song1.mid");
    EXPECT_FALSE(view.timer);

    // Without a timer the next song follows at once.
    settings.loop = 1;
    view.timerAvailable = false;
    EXPECT_EQ(EndSong(), "song0.mid");
}

// During the delay the library is closed and no end-of-play message will come, so the commands
// must take effect themselves: Next Song starts a song, Stop and Pause end play.
TEST_F(PlayerSequence, StopNextAndPauseActAtOnceBetweenSongs) {
    AddSongs(3);
    settings.delay = 5;
    sequencer.Play(0);
    EndSong();
    library.Take();
    sequencer.NextSong();
    EXPECT_EQ(Playing(), "song1.mid");
    EXPECT_FALSE(view.timer);

    EndSong();
    sequencer.Stop();
    EXPECT_FALSE(sequencer.Playing());
    EXPECT_FALSE(view.timer);

    sequencer.Play(1);
    EndSong();
    sequencer.Pause();
    EXPECT_FALSE(sequencer.Playing());
    // No stop request reached the closed library and nothing was reported.
    EXPECT_TRUE(library.Only("X27").empty());
    EXPECT_TRUE(prompts.messages.empty());
    // Twice the 5 second delay has passed, so this tick would start a song if Pause had left the
    // wait pending.
    platform::AdvanceManualClock(10000);
    sequencer.OnTimer();
    EXPECT_FALSE(sequencer.Playing());
}

TEST_F(PlayerSequence, PauseResumesAtTheQuarterNoteReached) {
    AddSongs(2);
    sequencer.Play(1);
    sequencer.Pause();
    EXPECT_EQ(EndSong(1000), ""); // 1000 ticks of 96: quarter 10
    EXPECT_EQ(sequencer.ResumeBeat(), 10);
    library.Take();
    sequencer.Play(1);
    // Six characters leave out the position's value, so the same text finds the entry whichever
    // quarter it carries.
    const std::string position = FakeLibrary::Option(PKO_START_POSITION, 0).substr(0, 6);
    EXPECT_EQ(library.Only(position),
              std::vector<std::string>{FakeLibrary::Option(PKO_START_POSITION, 10)});
    sequencer.Pause();
    // 500 ticks reach quarter 5, so the 0 expected below can only come from a cleared resume
    // point.
    EndSong(500);
    sequencer.ClearResumePoint(); // the song list was touched
    library.Take();
    sequencer.Play(1);
    EXPECT_EQ(library.Only(position),
              std::vector<std::string>{FakeLibrary::Option(PKO_START_POSITION, 0)});
}

TEST(ShuffleRandom, StartsFromSeedOne) {
    ShuffleRandom random;
    // The numbers fit x = x * 214013 + 2531011 with bits 16 to 30 as the result: from x = 1 that
    // gives 2745024, and 2745024 / 65536 is 41. The orders expected in the shuffle tests rest on
    // this sequence.
    std::vector<int> first;
    for (int i = 0; i < 6; ++i)
        first.push_back(random.Next());
    EXPECT_EQ(first, (std::vector<int>{41, 18467, 6334, 26500, 19169, 15724}));
}

// A fresh sequencer is a fresh program: its draws are the generator's from seed 1.
TEST_F(PlayerSequence, ShuffleFollowsTheGeneratorWhateverLoopSays) {
    AddSongs(5);
    settings.shuffle = 1;
    settings.loop = 0;
    sequencer.Play(2);
    std::vector<int> order = {sequencer.CurrentSong()};
    // Play goes on past five songs with Loop off. The sixth draw shows the repeat rule: 15724 x 5
    // / 32767 is 2, the song just playing, so the seventh, 11478, is taken and gives 1.
    for (int i = 0; i < 14; ++i) {
        EndSong();
        ASSERT_TRUE(sequencer.Playing()) << i;
        order.push_back(sequencer.CurrentSong());
    }
    // r = 41, 18467, 6334, 26500, ...: index r x 5 / 32767, drawn again on the current song.
    EXPECT_EQ(order, (std::vector<int>{2, 0, 2, 0, 4, 2, 1, 4, 3, 0, 4, 3, 2, 1, 0}));

    // Stopping and playing again goes on with the same generator, never seeded again.
    sequencer.Stop();
    EndSong();
    // The song asked for is played without a draw. A generator seeded anew would continue with 0,
    // 2, 0, 4, 2 instead of the order below.
    sequencer.Play(3);
    order = {sequencer.CurrentSong()};
    for (int i = 0; i < 5; ++i) {
        EndSong();
        order.push_back(sequencer.CurrentSong());
    }
    EXPECT_EQ(order, (std::vector<int>{3, 0, 1, 0, 4, 2}));
    EXPECT_TRUE(prompts.messages.empty());
}

// A single song leaves nothing else to draw, so play ends even with Loop on. With two songs,
// drawing again on the current one makes them alternate.
TEST_F(PlayerSequence, ShuffleWithOneOrTwoSongs) {
    AddSongs(1);
    settings.shuffle = 1;
    settings.loop = 1;
    sequencer.Play(0);
    EXPECT_EQ(EndSong(), "");
    settings.loop = 0;
    AddSongs(1);
    sequencer.Play(0);
    for (const char* next : {"song1.mid", "song0.mid", "song1.mid", "song0.mid", "song1.mid"})
        EXPECT_EQ(EndSong(), next);
}

// A song that cannot be started ends play; in order with Loop on, the album starts again from
// its first song instead.
TEST_F(PlayerSequence, ASongThatCannotBeStartedEndsPlay) {
    AddSongs(3);
    // Removed only after AddDropped has accepted it, so the failure comes when the song's turn to
    // play arrives.
    std::filesystem::remove(dir / "song1.mid");
    const std::vector<std::string> gone{"Cannot open file: " + (dir / "song1.mid")};

    settings.shuffle = 1;
    sequencer.Play(2);
    // r = 41 draws song 0, then 18467 draws the missing song 1.
    EXPECT_EQ(EndSong(), "song0.mid");
    EXPECT_EQ(EndSong(), "");
    EXPECT_FALSE(sequencer.Playing());
    EXPECT_EQ(prompts.messages, gone);

    settings.shuffle = 0;
    prompts.messages.clear();
    sequencer.Play(0);
    EXPECT_EQ(EndSong(), "");
    EXPECT_EQ(prompts.messages, gone);

    settings.loop = 1;
    prompts.messages.clear();
    // Song 1 fails again, but now play returns to index 0. The message is still shown, once.
    sequencer.Play(0);
    EXPECT_EQ(EndSong(), "song0.mid");
    EXPECT_EQ(prompts.messages, gone);
}

TEST_F(PlayerSequence, LibraryRefusalsEndPlayWithTheirMessages) {
    AddSongs(2);
    struct Case {
        const char* failing;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"X40", "Another program is using the MIDI devices"},
        {"X21", "Sorry but Timebase of 96 cannot be played.\nPlease use Quaverbox to adjust the "
                "song\nbefore playing."},
        {"X41", "Error setting up track 0."},
        {"X45", "Error starting play."},
    };
    size_t before = platform::GlobalBytesInUse();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failing);
        // Replaces the previous failure, so each case gets past the earlier steps and stops at its
        // own.
        library.failing = {c.failing};
        prompts.messages.clear();
        sequencer.Play(0);
        EXPECT_FALSE(sequencer.Playing());
        EXPECT_FALSE(library.open);
        EXPECT_EQ(prompts.messages.back(), c.message);
        // Whatever was allocated before the refused step has to be released on that path too.
        EXPECT_EQ(platform::GlobalBytesInUse(), before);
    }
    library.failing = {"X27"};
    prompts.messages.clear();
    sequencer.Play(0);
    sequencer.Stop();
    EXPECT_EQ(prompts.messages, std::vector<std::string>{"Error stopping play."});
}

// Close logs X10 alone: neither the X27 of a stop request nor the X16 seen when a song ends by
// itself.
TEST_F(PlayerSequence, ClosingWhilePlayingGivesTheLibraryBackWithoutAStop) {
    AddSongs(1);
    sequencer.Play(0);
    library.Take();
    sequencer.Close();
    EXPECT_EQ(library.Take(), std::vector<std::string>{"X10"});
    EXPECT_FALSE(sequencer.Playing());
}

// Removing song0 moves the others down to 0, 1 and 2. The playing song1 is then at 0, and song2,
// now at 1, is passed over.
TEST_F(PlayerSequence, DeletingWhilePlayingKeepsTheCurrentIndex) {
    AddSongs(4);
    sequencer.Play(1);
    album.DeleteAt(0);
    // The current index stays 1, so the next song is the one now at 2.
    EXPECT_EQ(EndSong(), "song3.mid");
}

} // namespace
