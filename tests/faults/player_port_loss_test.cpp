// The album player when a run ends because an output device went away: it gives the library
// back, stops the album there instead of starting the next song, and tells the user.
#include <utility>

#include "tests/player/fake_library.h"
#include "tests/player/recording_prompts.h"
#include "tests/player/smf_builder.h"

#include "platform/mmtimer.h"
#include "player/play_sequencer.h"
#include "pulsark/pulsark.h"
#include "tests/faults/fault_support.h"

#include <gtest/gtest.h>

namespace {

using namespace player_test;

// Ignores whatever the sequencer wants shown, since the test judges only library calls and
// prompts.
class SilentView : public player::PlayerView {
public:
    void ShowPlaying(bool) override {}
    void SetTitle(const std::string&) override {}
    void SelectSong(int) override {}
    void Minimize() override {}
    // Claims success although no timer runs, so nothing fires later by itself.
    bool StartDelayTimer() override { return true; }
    void KillDelayTimer() override {}
};

TEST(PlayerPortLoss, AlbumStopsAndTheUserIsTold) {
    platform::UseManualClock(true, 5000);
    faults::TempDir dir;
    RecordingPrompts prompts;
    FakeLibrary library;
    SilentView view;
    player::Album album;
    player::PlayerSettings settings;
    settings.reset = 0;
    player::LibraryInfo info = player::FetchLibraryInfo(library);
    player::PlaySequencer sequencer(library, album, settings, info, view, prompts, 7);
    // Two songs are needed: with one, there would be no next song that could wrongly start.
    for (const char* name : {"one.mid", "two.mid"}) {
        WriteFile(dir / name, Song(1, 96,
                                   {Tempo(0, 500000) + EndOfTrack(96),
                                    NoteOn(0) + Running(96, 60, 0) + EndOfTrack(0)}));
        ASSERT_TRUE(album.AddDropped(dir / name, prompts));
    }
    sequencer.Play(-1);
    ASSERT_TRUE(sequencer.LibraryOpen());
    // Drops messages from loading and starting, so that the count of one below covers only the
    // stop.
    prompts.messages.clear();
    library.Take();

    // No device is removed here; the stop is reported to the sequencer directly, and the checks
    // below look at its reaction.
    sequencer.OnStopped(0, true);
    // Exactly one call of each, so a missing release fails as well as a repeated one.
    EXPECT_EQ(library.Only("X16").size(), 1u);
    EXPECT_EQ(library.Only("X10").size(), 1u);
    EXPECT_TRUE(library.Only("X45").empty()) << "the next song was not started";
    EXPECT_FALSE(sequencer.Playing());
    // Must be an ASSERT, because the next check reads the first message and there has to be one.
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_NE(prompts.messages[0].find("a MIDI output device is no longer there"),
              std::string::npos);
    platform::UseManualClock(false);
}

} // namespace
