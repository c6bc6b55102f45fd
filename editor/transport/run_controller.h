// The run sequence of the transport: starting a play or a recording (the edit in hand committed
// first, the library taken and set up, every track handed in, the record block made ready), the
// library's notifications while the run goes on, and its end (the library given back, a
// recording turned into its track). No widgets here: the panel forwards its buttons and the
// library's messages, and shows what the controller tells it through RunView.
#pragma once

#include "editor/base/library_session.h"
#include "editor/base/settings.h"
#include "editor/base/transport_state.h"
#include "platform/messages.h"
#include "pulsark/client.h"
#include "song/song_document.h"

#include <cstdint>
#include <string>

namespace editor {

// What a track's channel messages are filtered by during a run: a muted track sends nothing on
// its channels; with the patches locked its program changes are held back.
inline pulsark::EventMask TrackMask(bool muted, bool lockPatches) {
    return muted ? PKM_CHANNEL : lockPatches ? PKM_PROGRAM : 0;
}

class RunView {
public:
    virtual ~RunView() = default;
    // A message in the editor's box.
    virtual void Report(const std::string& text) = 0;
    // A Yes/No question with the warning icon; true for Yes.
    virtual bool Ask(const std::string& question) = 0;
    // A private command for the main window (a track changed, a track was added, a program
    // played).
    virtual void TellMain(int id, intptr_t param) = 0;
    // The same once the run has ended and the message loop has the control again.
    virtual void TellMainLater(int id, intptr_t param) = 0;
    // Around the library's start, which can take a moment.
    virtual void BeginWait() = 0;
    virtual void EndWait() = 0;
    // The run started (Play reads Stop, Record is disabled, the elapsed time runs) or ended.
    virtual void RunBegan() = 0;
    virtual void RunEnded() = 0;
    // The position label and scroll bar: a beat, or "Waiting..." for an external start.
    virtual void ShowBeat(int beat) = 0;
    virtual void ShowWaiting() = 0;
    // The tempo label and scroll bar from the state's tempo and speed; the fast-forward button
    // names the speed after `speed`.
    virtual void ShowTempo() = 0;
    virtual void ShowSpeed(int speed) = 0;
    // After a run when the settings ask for it.
    virtual void ResetDevices() = 0;
    // The library could not cache every patch the song asks for.
    virtual void PatchesNotCached() = 0;
};

class RunController {
public:
    RunController(song::SongDocument& document, TransportState& state,
                  const EditorSettings& settings, const LibraryInfo& info, RunView& view,
                  pulsark::Session& run);

    // The window the library reports to during a run (its notifications come back to Notify).
    void SetWindow(platform::WindowId window) { window_ = window; }

    // Play or Record while idle: a run starts (true when it did). Play during a run stops it;
    // Record does nothing then.
    bool PlayOrRecord(bool record);
    // 1 when the run started; 0 when it did not (the user has been told why, the library is
    // free again).
    int StartRun(bool record);
    // After the library reported the stop: the library given back and a recording installed.
    int FinishRun();
    // A stop request (Play as Stop, a full record buffer, an external MIDI Stop).
    void Stop();
    // While running: stop, then rewind. Idle: to the last start, or to 0 from there.
    void Rewind();
    // While running: the next speed. Idle: to the last start, or to the song's end from there.
    void FastForward();
    // A tempo from the panel's scroll bar, 8-350; the library hears it during a run.
    void SetTempo(int tempo);
    // A library notification (PKN_*); the result is the window procedure's.
    intptr_t Notify(uint32_t message, uintptr_t wParam, intptr_t lParam);
    // The program closes during a run: the library stops and is given back, and a recording in
    // progress is dropped.
    void Abandon();

    // The song's end in whole quarter notes.
    int SongEnd() const;
    bool Playing() const { return state_.playing; }

private:
    void StoppedRun(uintptr_t wParam, intptr_t lParam);
    void ProgramPlayed(intptr_t lParam);
    void GiveBack();
    int Timebase() const;

    song::SongDocument& document_;
    TransportState& state_;
    const EditorSettings& settings_;
    const LibraryInfo& info_;
    RunView& view_;
    pulsark::Session& run_; // ownership of the library during a run
    platform::WindowId window_ = 0;
};

} // namespace editor
