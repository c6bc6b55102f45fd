#include "player/play_sequencer.h"

#include "platform/messages.h"
#include "platform/mmtimer.h"

namespace player {

PlaySequencer::PlaySequencer(MidiLibrary& library, Album& album, const PlayerSettings& settings,
                             const LibraryInfo& info, PlayerView& view, Prompts& prompts,
                             uint32_t window)
    : session_(library), album_(album), settings_(settings), info_(info), view_(view),
      prompts_(prompts), window_(window) {}

PlaySequencer::~PlaySequencer() {
    ReleaseSong(playingSong_);
}

void PlaySequencer::Play(int selected) {
    if (playing_)
        return;
    int index = selected < 0 ? 0 : selected;
    if (StartSong(index, resumeBeat_ < 0 ? 0 : resumeBeat_) != Start::Started)
        return;
    view_.ShowPlaying(true);
    if (settings_.minimize)
        view_.Minimize();
}

void PlaySequencer::Stop() {
    if (!playing_)
        return;
    stopRequested_ = true;
    resumeBeat_ = 0;
    // Between songs the library is closed already: stop here and now.
    if (BetweenSongs())
        return StopNow();
    if (!session_.Stop())
        prompts_.Inform("Error stopping play.");
}

void PlaySequencer::NextSong() {
    if (!playing_)
        return;
    resumeBeat_ = 0;
    if (BetweenSongs()) {
        if (hasDeadline_)
            view_.KillDelayTimer();
        hasDeadline_ = false;
        return NextSongStep();
    }
    if (!session_.Stop())
        prompts_.Inform("Error stopping play.");
}

void PlaySequencer::Pause() {
    resumeBeat_ = -1;
    if (!playing_)
        return;
    stopRequested_ = true;
    if (BetweenSongs())
        return StopNow();
    if (!session_.Stop())
        prompts_.Inform("Error stopping play.");
}

void PlaySequencer::StopNow() {
    if (hasDeadline_)
        view_.KillDelayTimer();
    hasDeadline_ = false;
    ReturnToStopped();
}

void PlaySequencer::OnStopped(intptr_t position, bool portLost) {
    if (!session_.Owned())
        return; // a late message after the window gave the library back
    session_.ReleaseRun();
    session_.Release();
    if (portLost) {
        stopRequested_ = true; // the next songs would stop the same way
        prompts_.Inform("Playing stopped: a MIDI output device is no longer there.\n"
                        "Choose the devices again with File, Configure.");
    }
    // A stop asked for just as the song ended makes the library report the end twice; the
    // second report must not end the song that starts next.
    platform::Message stale;
    while (platform::PeekMessage(&stale, window_, PKN_STOPPED, PKN_STOPPED, platform::PM_REMOVE)) {
    }
    int division = playingSong_.division;
    ReleaseSong(playingSong_);
    if (resumeBeat_ == -1 && division > 0)
        resumeBeat_ = int16_t(int32_t(position) / division);
    else
        resumeBeat_ = 0;
    if (stopRequested_ || settings_.delay == 0) {
        hasDeadline_ = false;
        return NextSongStep();
    }
    deadline_ = platform::timeGetTime() + uint32_t(settings_.delay) * 1000u;
    hasDeadline_ = true;
    if (!view_.StartDelayTimer()) {
        hasDeadline_ = false;
        NextSongStep();
    }
}

void PlaySequencer::OnTimer() {
    if (!hasDeadline_)
        return;
    if (int32_t(platform::timeGetTime() - deadline_) < 0)
        return;
    view_.KillDelayTimer();
    hasDeadline_ = false;
    NextSongStep();
}

void PlaySequencer::NextSongStep() {
    if (!stopRequested_) {
        resumeBeat_ = 0;
        bool started = settings_.shuffle ? StartNextShuffled() : StartNextInOrder();
        if (started)
            return;
    }
    ReturnToStopped();
}

// The song after the current one. One that cannot be started (its file deleted since it was
// added, a library refusal) ends play, or with Loop the album starts again from its first song.
bool PlaySequencer::StartNextInOrder() {
    if (StartSong(currentSong_ + 1, 0) == Start::Started)
        return true;
    return settings_.loop && StartSong(0, 0) == Start::Started;
}

// The generator picks any song but the current one, on and on whatever Loop says; a song that
// cannot be started ends play.
bool PlaySequencer::StartNextShuffled() {
    const int count = int(album_.Size());
    if (count < 2)
        return false;
    // r x songs / 32767, drawn again while it is the current song or the one past the end that
    // r = 32767 gives.
    int index;
    do
        index = int(int64_t(random_.Next()) * count / 32767);
    while (index == currentSong_ || index >= count);
    return StartSong(index, 0) == Start::Started;
}

PlaySequencer::Start PlaySequencer::StartSong(int index, int beat) {
    if (index < 0 || size_t(index) >= album_.Size())
        return Start::NoSong;
    const std::string path = album_.Entries()[size_t(index)].path;
    if (!LoadSong(path, playingSong_, prompts_))
        return Start::Unplayable;
    currentSong_ = index;
    view_.SelectSong(index);

    if (!session_.Take(window_)) {
        std::string text = LibraryErrorText(session_.exports(), 80);
        prompts_.Inform(text);
        ReleaseSong(playingSong_);
        return Start::LibraryFailed;
    }
    session_.SetThruPort(uint16_t(settings_.thruPort));
    session_.SetRealTimePort(uint16_t(settings_.rtPort));
    session_.SetThru(settings_.thru != 0);
    session_.SetMinTimerPeriod(uint16_t(settings_.timer));
    // Notes off, modulation, volume, sustain and pitch bend put back on every port.
    if (settings_.reset)
        for (int port = 0; port < info_.portCount; ++port)
            session_.ResetPort(uint16_t(port));
    // Unattended: no external start, and no notifications but the stop.
    session_.SetWaitForStart(false);
    session_.StopPlayNotify();
    session_.StopRecordNotify();
    session_.StopBeatNotify();
    session_.SetStartPosition(uint16_t(beat));

    if (!session_.SetTimebase(uint16_t(playingSong_.division))) {
        FailStart(Format("Sorry but Timebase of %d cannot be played.\nPlease use Quaverbox to "
                         "adjust the song\nbefore playing.",
                         int(playingSong_.division)));
        return Start::Unplayable;
    }
    session_.SetTempo(500000);
    for (int i = 0; i < playingSong_.trackCount; ++i) {
        const TrackBlock& t = playingSong_.tracks[size_t(i)];
        if (!session_.HandInTrack(t.block, t.length, uint16_t(i))) {
            FailStart(Format("Error setting up track %d.", i));
            return Start::LibraryFailed;
        }
    }
    if (!session_.Start()) {
        FailStart("Error starting play.");
        return Start::LibraryFailed;
    }
    stopRequested_ = false;
    playing_ = true;
    view_.SetTitle(Format("%s - Quaverbox Player", FileNameOf(path).c_str()));
    return Start::Started;
}

void PlaySequencer::FailStart(const std::string& message) {
    session_.Release();
    ReleaseSong(playingSong_);
    prompts_.Inform(message);
}

void PlaySequencer::ReturnToStopped() {
    view_.ShowPlaying(false);
    playing_ = false;
    view_.SetTitle(album_.Title());
}

void PlaySequencer::Close() {
    if (hasDeadline_)
        view_.KillDelayTimer();
    hasDeadline_ = false;
    if (playing_)
        session_.Release();
    playing_ = false;
    ReleaseSong(playingSong_);
}

} // namespace player
