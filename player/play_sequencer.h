// The play sequence: start a song, move on after it (with the delay between songs), loop,
// shuffle, stop and pause. A plain state machine: the window forwards its commands, the
// library's end-of-play message and its one-second timer, and shows what the view is told.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "player/album.h"
#include "player/library_info.h"
#include "player/midi_library.h"
#include "player/prompts.h"
#include "player/settings.h"
#include "player/song_loader.h"

namespace player {

class PlayerView {
public:
    virtual ~PlayerView() = default;
    // Playing: Next Song, Stop and Pause enabled, Add Song, Delete Song and Play disabled, focus
    // on Stop. Stopped: the reverse, focus moved from the disabled buttons to Play.
    virtual void ShowPlaying(bool playing) = 0;
    virtual void SetTitle(const std::string& title) = 0;
    virtual void SelectSong(int index) = 0;
    virtual void Minimize() = 0;
    // The one-second timer of the delay between songs; false when none can be had.
    virtual bool StartDelayTimer() = 0;
    virtual void KillDelayTimer() = 0;
};

// The shuffle's generator: seed 1 at start and never seeded again, so every run of the program
// shuffles in the same order.
class ShuffleRandom {
public:
    int Next() {
        seed_ = seed_ * 214013u + 2531011u;
        return int((seed_ >> 16) & 0x7FFF);
    }

private:
    uint32_t seed_ = 1;
};

class PlaySequencer {
public:
    PlaySequencer(MidiLibrary& library, Album& album, const PlayerSettings& settings,
                  const LibraryInfo& info, PlayerView& view, Prompts& prompts, uint32_t window);
    ~PlaySequencer();

    // Commands.
    void Play(int selected);
    void Stop();
    void NextSong();
    void Pause();
    // The song list was touched, or a command of the album reset the paused position.
    void ClearResumePoint() { resumeBeat_ = 0; }

    // The library's end-of-play message, with the clock position reached in ticks. `portLost`
    // when the run ended because an output device went away: the album stops there and the user
    // is told to choose the devices again.
    void OnStopped(intptr_t position, bool portLost = false);
    // The one-second timer.
    void OnTimer();
    // The window closes: give the library back without a stop request.
    void Close();

    bool Playing() const { return playing_; }
    bool LibraryOpen() const { return session_.Owned(); }
    bool BetweenSongs() const { return playing_ && !session_.Owned(); }
    int CurrentSong() const { return currentSong_; }
    int ResumeBeat() const { return resumeBeat_; }

private:
    enum class Start { Started, NoSong, Unplayable, LibraryFailed };
    Start StartSong(int index, int beat);
    void FailStart(const std::string& message);
    void NextSongStep();
    bool StartNextInOrder();
    bool StartNextShuffled();
    void ReturnToStopped();
    void StopNow();

    pulsark::Session session_; // held while a song plays
    Album& album_;
    const PlayerSettings& settings_;
    const LibraryInfo& info_;
    PlayerView& view_;
    Prompts& prompts_;
    uint32_t window_;

    bool playing_ = false;
    bool stopRequested_ = false;
    int currentSong_ = 0;
    int resumeBeat_ = 0; // -1: a pause was asked and its position is not known yet
    bool hasDeadline_ = false;
    uint32_t deadline_ = 0;
    LoadedSong playingSong_;
    ShuffleRandom random_; // seeded once with the sequencer, which lives as long as the program
};

} // namespace player
