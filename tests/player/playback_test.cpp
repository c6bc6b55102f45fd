// The player against the real MIDI library on the manual clock, playing into a loopback output:
// the playing times it measures against the time the engine takes, and whole albums played
// through the window, unattended, with the delay, loop and shuffle.
#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QTimerEvent>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include <gtest/gtest.h>

#include "platform/messages.h"
#include "platform/mmsystem.h"
#include "platform/mmtimer.h"
#include "player/play_sequencer.h"
#include "player/resources/dlg.h"
#include "player/settings.h"
#include "player/window/main_window.h"
#include "pulsark/pulsark.h"
#include "recording_prompts.h"
#include "smf_builder.h"
#include "temp_dir.h"
#include "window_support.h"

using namespace player;
using namespace player_test;
namespace dlg = player::dlg;
namespace loopback = platform::loopback;

namespace {

// Devices without sound, and ownership of the library through a lock of this run's own, so
// that other programs and test runs on the machine do not hold it.
struct QuietDevices {
    TempDir lockDir;
    QuietDevices() {
        ::setenv("PULSARK_LOOPBACK", "1", 0);
        ::setenv("QVBX_SYNTH_AUDIO", "none", 1);
        ::setenv("PULSARK_LOCK_FILE", (lockDir / "pulsark.lock").c_str(), 1);
    }
} quietDevices;

// The library's configuration text for "Loopback Out 1" as the only port.
std::string LoopbackConfig() {
    unsigned sum = 0;
    for (char c : std::string("Loopback Out 1"))
        sum += unsigned(int(static_cast<signed char>(c)));
    return "D0," + std::to_string(sum & 0xFFFF);
}

std::string Fixture(const std::string& name) {
    return std::string(QVBX_PLAYER_FIXTURES) + "/" + name;
}

// The real library, noting on the manual clock when each song starts and is released.
class TimedLibrary : public pulsark::LinkedExports {
public:
    std::vector<uint32_t> starts, releases;
    int X45() override {
        int ok = LinkedExports::X45();
        if (ok)
            starts.push_back(platform::timeGetTime());
        return ok;
    }
    int X16() override {
        releases.push_back(platform::timeGetTime());
        return LinkedExports::X16();
    }
};

// Shared set-up: settings for unattended play, the library configured for the loopback output.
class OnTheLibrary : public ::testing::Test {
protected:
    TimedLibrary library;
    RecordingPrompts prompts;
    PlayerSettings settings;
    LibraryInfo info;

    void Configure(uint32_t window) {
        platform::UseManualClock(true, 1000);
        settings.reset = 0;
        settings.minimize = 0;
        settings.sendClk = 0;
        settings.sendRt = 0;
        settings.timer = 1;
        info = FetchLibraryInfo(library);
        ConfigureLibrary(library, LoopbackConfig(), info);
        ASSERT_EQ(info.portCount, 1);
        ApplyMidiOptions(library, window, settings, prompts);
        loopback::ResetAll();
    }
    void TearDown() override {
        library.X34();
        platform::UseManualClock(false);
        loopback::ResetAll();
    }
    // One millisecond of the manual clock, then what the library posted.
    static void Tick() {
        platform::AdvanceManualClock(1);
        platform::DispatchPendingMessages();
    }
};

// --- Measured playing time against the engine -------------------------------------------------

class NoView : public PlayerView {
    void ShowPlaying(bool) override {}
    void SetTitle(const std::string&) override {}
    void SelectSong(int) override {}
    void Minimize() override {}
    bool StartDelayTimer() override { return false; }
    void KillDelayTimer() override {}
};

class PlayerTimesOnTheEngine : public OnTheLibrary {
protected:
    Album album;
    NoView view;
    platform::WindowId window = 0;
    std::unique_ptr<PlaySequencer> sequencer;

    void SetUp() override {
        window = platform::CreateWindowId(
            [this](platform::WindowId, uint32_t message, uintptr_t wParam, intptr_t lParam) {
                if (message == PKN_STOPPED)
                    sequencer->OnStopped(lParam);
                else if (message == PKN_BUFFERDONE)
                    library.X31(uint16_t(wParam), lParam);
                return intptr_t{0};
            });
        Configure(window);
        sequencer =
            std::make_unique<PlaySequencer>(library, album, settings, info, view, prompts, window);
    }
    void TearDown() override {
        sequencer->Close();
        platform::DestroyWindowId(window);
        OnTheLibrary::TearDown();
    }
};

TEST_F(PlayerTimesOnTheEngine, MeasuredTimesAreWhatPlayingTakes) {
    struct Case {
        const char* label;
        std::string path;
    };
    TempDir dir;
    auto put = [&](const std::string& name, int format, int division,
                   const std::vector<std::string>& tracks) {
        WriteFile(dir / name, Song(format, division, tracks));
        return dir / name;
    };
    const std::vector<Case> cases = {
        {"waltz, slowing at the end", Fixture("waltz.mid")},
        {"march, quicker in the middle", Fixture("march.mid")},
        {"chorale, with a fermata", Fixture("chorale.mid")},
        {"a tempo in the second track plays no part",
         put("second.mid", 1, 96,
             {NoteOn(0) + Running(384, 60, 0) + EndOfTrack(0),
              Tempo(0, 250000) + NoteOn(0, 64) + Running(384, 64, 0) + EndOfTrack(0)})},
        {"tempo spans that do not end on a millisecond",
         put("odd.mid", 0, 480,
             {Tempo(0, 600001) + NoteOn(0) + Running(481, 60, 0) + Tempo(0, 1234567) + NoteOn(7) +
              Running(955, 60, 0) + Tempo(3, 333333) + EndOfTrack(1001)})},
        {"a long rest before the end", put("rest.mid", 0, 120, {NoteOn(0) + EndOfTrack(1200)})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        album.Clear();
        ASSERT_TRUE(album.AddDropped(c.path, prompts));
        const Millis shown = album.Entries()[0].ms;
        library.starts.clear();
        library.releases.clear();
        loopback::Take(0);

        sequencer->Play(0);
        ASSERT_EQ(library.starts.size(), 1u);
        for (uint32_t ms = 0; ms < shown + 1000 && sequencer->Playing(); ++ms)
            Tick();
        ASSERT_FALSE(sequencer->Playing());
        ASSERT_EQ(library.releases.size(), 1u);
        const uint32_t start = library.starts[0];
        const uint32_t played = library.releases[0] - start;
        // The engine works on its timer's ticks (a few milliseconds apart at these tempos): the
        // end comes at most two ticks after it is due, never before.
        EXPECT_GE(played, shown);
        EXPECT_LE(played, shown + 12);
        // Kept in the test report (--gtest_output=xml) for the record.
        RecordProperty(std::filesystem::path(c.path).stem().string(),
                       Format("measured %u ms, played %u ms", shown, played));
        // The song was heard, and nothing of it after the player was told it ended.
        const std::vector<loopback::Received> heard = loopback::Take(0);
        ASSERT_FALSE(heard.empty());
        EXPECT_LE(heard.back().timeMs, library.releases[0]);
    }
    EXPECT_TRUE(prompts.messages.empty());
}

// --- Whole albums through the window ---------------------------------------------------------

class PlayerAlbumPlays : public OnTheLibrary {
protected:
    std::unique_ptr<MainWindow> window;
    struct Played {
        int song;
        uint32_t start;
        uint32_t end = 0;
    };
    std::vector<Played> played;
    uint32_t timerSince = 0; // manual time at which the delay timer was seen to start

    void SetUp() override {
        App();
        window = std::make_unique<MainWindow>(library, settings, info, prompts);
        Configure(window->WindowId());
        // The shipped album, opened from elsewhere: its entries name songs beside it.
        window->OpenFromCommandLine(Fixture("demo.abm"));
        ASSERT_EQ(window->AlbumData().Size(), 3u);
    }
    void TearDown() override {
        window.reset();
        OnTheLibrary::TearDown();
    }

    QPushButton* Button(int id) { return qobject_cast<QPushButton*>(window->Control(id)); }
    Millis Shown(int song) { return window->AlbumData().Entries()[size_t(song)].ms; }
    bool BetweenSongs() { return window->Sequencer().BetweenSongs(); }

    // Runs the manual clock until `done` or `limit` ms have passed. The window's one-second timer
    // fires on the manual clock, every 1000 ms from its start; songs started and ended are noted.
    template <class Done> void RunUntil(Done done, uint32_t limit = 200000) {
        for (uint32_t ms = 0; ms < limit && !done(); ++ms) {
            Tick();
            const uint32_t now = platform::timeGetTime();
            QTimer* timer = window->DelayTimer();
            if (!timer->isActive()) {
                timerSince = 0;
            } else if (timerSince == 0) {
                timerSince = now;
            } else if ((now - timerSince) % 1000 == 0) {
                QTimerEvent tick(timer->timerId());
                QCoreApplication::sendEvent(timer, &tick);
            }
            Note();
        }
    }
    void Note() {
        for (size_t i = played.size(); i < library.starts.size(); ++i)
            played.push_back({window->Sequencer().CurrentSong(), library.starts[i]});
        for (size_t i = 0; i < played.size() && i < library.releases.size(); ++i)
            played[i].end = library.releases[i];
    }
    std::vector<int> Order() const {
        std::vector<int> out;
        for (const Played& p : played)
            out.push_back(p.song);
        return out;
    }
    // The songs heard on the output, by the program of their first channel (waltz 0, march 56,
    // chorale 19), in the order they sounded.
    std::vector<int> Heard() {
        std::vector<int> songs;
        for (const loopback::Received& r : loopback::Take(0)) {
            if (r.bytes.size() != 2 || r.bytes[0] != 0xC0)
                continue;
            songs.push_back(r.bytes[1] == 0 ? 0 : r.bytes[1] == 56 ? 1 : r.bytes[1] == 19 ? 2 : -1);
        }
        return songs;
    }
    std::string Enabled() { return EnabledButtons(*window); }
    void Trigger(int id) {
        for (QAction* a : window->PlayMenu()->actions())
            if (a->property("id").toInt() == id)
                return a->trigger();
        FAIL() << "no play menu item " << id;
    }
};

TEST_F(PlayerAlbumPlays, FromStartToEndWithTheDelayBetweenSongs) {
    settings.delay = 2;
    window->Refresh();
    Button(dlg::kPlay)->click();
    EXPECT_EQ(Enabled(), "000111");
    RunUntil([&] { return !window->Sequencer().Playing(); });

    EXPECT_EQ(Order(), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(Heard(), Order());
    ASSERT_EQ(played.size(), 3u);
    for (size_t i = 0; i < played.size(); ++i) {
        SCOPED_TRACE(i);
        const uint32_t took = played[i].end - played[i].start;
        EXPECT_GE(took, Shown(played[i].song));
        EXPECT_LE(took, Shown(played[i].song) + 12);
        // The next song starts at the first tick of the one-second timer after the delay.
        if (i + 1 < played.size()) {
            EXPECT_EQ(played[i + 1].start - played[i].end, 2000u);
        }
    }
    // The total shown is what the album took, delays included, to the second.
    const QString total = qobject_cast<QLabel*>(window->Control(dlg::kTotalTime))->text();
    const QStringList minSec = total.mid(QString("Total Time: ").size()).trimmed().split(':');
    ASSERT_EQ(minSec.size(), 2) << total.toStdString();
    const int shownSeconds = minSec[0].toInt() * 60 + minSec[1].toInt();
    const uint32_t whole = played.back().end - played.front().start;
    EXPECT_NEAR(double(whole) / 1000, double(shownSeconds), 1.5) << total.toStdString();
    EXPECT_EQ(Enabled(), "111000");
    EXPECT_EQ(window->windowTitle(), "Quaverbox Player - demo.abm");
    EXPECT_FALSE(window->DelayTimer()->isActive());
    EXPECT_TRUE(prompts.messages.empty());
}

TEST_F(PlayerAlbumPlays, LoopsAndShufflesUnattended) {
    struct Case {
        const char* label;
        int16_t shuffle;
        int16_t loop;
        int start;
        std::vector<int> order;
    };
    // Shuffled: the generator's draws from the start of the program (r = 41, 18467, 6334, ...),
    // index r x 3 / 32767, drawn again on the song just played; it goes on without Loop.
    for (const Case& c : {Case{"in order", 0, 1, 1, {1, 2, 0, 1, 2, 0, 1, 2, 0, 1}},
                          Case{"shuffled", 1, 0, 0, {0, 1, 0, 2, 1, 2, 0, 2, 1, 0}}}) {
        SCOPED_TRACE(c.label);
        settings.loop = c.loop;
        settings.shuffle = c.shuffle;
        played.clear();
        library.starts.clear();
        library.releases.clear();
        loopback::Take(0);
        qobject_cast<QListWidget*>(window->Control(dlg::kSongList))->setCurrentRow(c.start);
        window->Command(dlg::kPlay);
        // Ten songs, then Stop from the play menu.
        RunUntil([&] { return played.size() == 10; });
        Trigger(dlg::kStop);
        RunUntil([&] { return !window->Sequencer().Playing(); }, 100);
        EXPECT_FALSE(window->Sequencer().Playing());

        const std::vector<int> order = Order();
        EXPECT_EQ(order, c.order);
        EXPECT_EQ(Heard(), order);
        // Without a delay each song follows the end of the one before at once.
        for (size_t i = 1; i < played.size(); ++i)
            EXPECT_EQ(played[i].start, played[i - 1].end);
    }
    EXPECT_EQ(Enabled(), "111000");
    EXPECT_TRUE(prompts.messages.empty());
}

TEST_F(PlayerAlbumPlays, StopPauseAndNextSongActAtOnceDuringTheDelay) {
    settings.delay = 5;
    settings.loop = 1;
    window->Command(dlg::kPlay);
    RunUntil([&] { return BetweenSongs(); });
    EXPECT_TRUE(window->DelayTimer()->isActive());
    EXPECT_EQ(Enabled(), "000111"); // Next Song, Stop and Pause stay offered

    const uint32_t pressed = platform::timeGetTime();
    Button(dlg::kNextSong)->click();
    Note();
    ASSERT_EQ(Order(), (std::vector<int>{0, 1}));
    EXPECT_EQ(played[1].start, pressed);
    EXPECT_FALSE(window->DelayTimer()->isActive());

    RunUntil([&] { return BetweenSongs(); });
    Button(dlg::kPause)->click();
    EXPECT_FALSE(window->Sequencer().Playing());
    EXPECT_EQ(Enabled(), "111000");
    EXPECT_FALSE(window->DelayTimer()->isActive());

    // Play starts the song selected, the one that ended, from its beginning.
    window->Command(dlg::kPlay);
    Note();
    RunUntil([&] { return BetweenSongs(); });
    Trigger(dlg::kStop);
    EXPECT_FALSE(window->Sequencer().Playing());
    // Nothing starts when the delay would have run out.
    RunUntil([] { return false; }, 7000);
    EXPECT_EQ(Order(), (std::vector<int>{0, 1, 1}));
    EXPECT_EQ(Heard(), Order());
    EXPECT_EQ(Enabled(), "111000");
    EXPECT_TRUE(prompts.messages.empty()); // no "Error stopping play."
}

// Next Song or Stop pressed as a song ends, before its end reached the window: the library then
// reports the end twice, and the second report must not end the song that follows.
TEST_F(PlayerAlbumPlays, APressAsTheSongEndsActsOnce) {
    struct Case {
        const char* label;
        int button;
        std::vector<int> order;
        bool playing;
    };
    for (const Case& c :
         {Case{"next song", dlg::kNextSong, {0, 1}, true}, Case{"stop", dlg::kStop, {0}, false}}) {
        SCOPED_TRACE(c.label);
        played.clear();
        library.starts.clear();
        library.releases.clear();
        qobject_cast<QListWidget*>(window->Control(dlg::kSongList))->setCurrentRow(0);
        window->Command(dlg::kPlay);
        Note();
        platform::Message ended;
        for (uint32_t ms = 0; ms < Shown(0) + 1000; ++ms) {
            platform::AdvanceManualClock(1);
            if (platform::PeekMessage(&ended, window->WindowId(), PKN_STOPPED, PKN_STOPPED,
                                      platform::PM_NOREMOVE))
                break;
        }
        Button(c.button)->click();
        RunUntil([] { return false; }, 1000);
        EXPECT_EQ(Order(), c.order);
        EXPECT_EQ(window->Sequencer().Playing(), c.playing);
        window->Command(dlg::kStop);
        RunUntil([&] { return !window->Sequencer().Playing(); }, 100);
    }
    EXPECT_TRUE(prompts.messages.empty());
}

// A first run with no settings file: the album plays through the built-in synthesiser.
TEST_F(PlayerAlbumPlays, AFirstRunSoundsThroughTheSynthesiser) {
#ifdef __SANITIZE_THREAD__
    GTEST_SKIP() << "the synthesiser's own worker threads are not instrumented";
#endif
    TempDir settingsDir;
    ::setenv("QUAVERBOX_WINDIR", settingsDir.Path().c_str(), 1);
    const PlayerSettings firstRun = ReadSettings();
    ASSERT_TRUE(firstRun.firstRun);
    settings.reset = firstRun.reset; // the resets go to the synthesiser too
    library.X34(); // the loopback output closes; the stored configuration opens what it names
    ConfigureLibrary(library, firstRun.portConfig, info);
    ASSERT_EQ(info.portCount, 1);
    std::vector<float> chunk;
    if (!platform::synth::RenderOffline(1, &chunk))
        GTEST_SKIP() << "the built-in synthesiser has no sound font here";

    // Renders `ms` of the manual clock, a millisecond at a time; returns the loudest sample.
    auto play = [&](uint32_t ms) {
        float peak = 0;
        for (uint32_t i = 0; i < ms; ++i) {
            Tick();
            Note();
            EXPECT_TRUE(platform::synth::RenderOffline(44, &chunk));
            for (float f : chunk)
                peak = std::max(peak, std::abs(f));
        }
        return peak;
    };
    EXPECT_LT(play(100), 1e-4f); // silent before Play
    window->Command(dlg::kPlay);
    Note();
    EXPECT_GT(play(1000), 0.01f);
    RunUntil([&] { return played.size() == 2; });
    EXPECT_GT(play(1000), 0.01f);
    window->Command(dlg::kStop);
    RunUntil([&] { return !window->Sequencer().Playing(); }, 100);
    EXPECT_EQ(Order(), (std::vector<int>{0, 1}));
    EXPECT_TRUE(prompts.messages.empty());
}

} // namespace
