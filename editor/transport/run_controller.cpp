/*
 * Carries a play or recording from the button press to the installed track. PlayOrRecord has
 * StartRun commit the edit, take the library, configure it, hand in the tracks and start. From
 * then on Notify keeps the shared TransportState current. Stopping has two steps: Stop asks the
 * library, and the PKN_STOPPED notification later makes StoppedRun call FinishRun, which gives the
 * library back and stores what was recorded. Abandon does not wait for that notification.
 */
#include "editor/transport/run_controller.h"

#include "editor/base/played_program.h"
#include "editor/resources/commands.h"
#include "platform/memory.h"
#include "platform/mmtimer.h"
#include "pulsark/client.h"
#include "song/song_ui.h"
#include "song/track_scan.h"
#include "song/track_storage.h"

namespace editor {
namespace {

// Rounds up for positive lengths, so a started beat counts: 481 ticks at 120 per beat give (481 +
// 119) / 120 = 5, while 480 give 4. A divisor of zero or less yields 0.
int CeilDiv(int32_t a, int32_t b) {
    return b <= 0 ? 0 : int((a + b - 1) / b);
}

} // namespace

// All six arguments are kept as references, so they must outlive the controller.
RunController::RunController(song::SongDocument& document, TransportState& state,
                             const EditorSettings& settings, const LibraryInfo& info, RunView& view,
                             pulsark::Session& run)
    : document_(document), state_(state), settings_(settings), info_(info), view_(view), run_(run) {}

int RunController::SongEnd() const {
    return CeilDiv(state_.songLength, document_.Table().timebase);
}

// Falls back to 120 so that the divisions of notified positions never divide by zero.
int RunController::Timebase() const {
    const int timebase = document_.Table().timebase;
    return timebase > 0 ? timebase : 120;
}

// Needed on each failure after Take succeeded. Clearing `libraryBusy` also sends SetTempo back to
// its idle path.
void RunController::GiveBack() {
    run_.Release();
    state_.libraryBusy = false;
}

bool RunController::PlayOrRecord(bool record) {
    TransportState& t = state_;
    if (t.playing) {
        if (!record)
            Stop();
        return false;
    }
    t.lastPolledPosition = -1;
    // Unless the patches are locked, forget the programs of the previous run; ProgramPlayed fills
    // the table again as the new one goes on.
    if (!t.lockPatches)
        for (auto& channel : t.patchTable)
            for (auto& port : channel)
                port = -1;
    if (!StartRun(record))
        return false;
    t.startTick = platform::timeGetTime();
    t.playing = true;
    t.recording = bool(t.recordBlock);
    view_.RunBegan();
    // The run has already started, so uncached patches lead to a notice and not to a failure.
    if (run_.ClearError() == PKE_PATCHES)
        view_.PatchesNotCached();
    return true;
}

int RunController::StartRun(bool record) {
    song::TrackTable& song = document_.Table();
    TransportState& t = state_;
    const EditorSettings& s = settings_;

    // What would play is the track as it was before the edit.
    if (!document_.CommitKeepingEdit())
        return 0;
    view_.TellMain(cmd::TrackChanged, song.currentTrack);

    const int target = song.currentTrack;
    // Asked before the library is taken, so answering No needs no cleanup. The undo copy is saved
    // before the expanded track is discarded.
    if (record && target < song.usedTracks && song.rows[size_t(target)].packed != 0) {
        if (!view_.Ask("Record on top of Track?"))
            return 0;
        song::SaveUndo(target);
        song::DiscardExpanded();
        song::ScanPackedTrack(target);
    }

    pulsark::Session& run = run_;
    // From here on the library is owned, and each early return below must give it back.
    if (!run.Take(window_)) {
        view_.Report(LibraryErrorText(nullptr, 80));
        return 0;
    }
    t.libraryBusy = true;
    run.SetThruPort(s.thruPort);
    run.SetRealTimePort(s.rtPort);
    run.SetThru(s.thru != 0);
    run.SetWaitForStart(s.realTime != 0);
    run.SetTempoFromClock(s.syncMode == 1);
    run.SetStartPosition(uint16_t(t.position));
    // Only program changes and system messages are worth a notification.
    const pulsark::EventMask notified = PKM_CHANNEL & ~PKM_PROGRAM;
    run.SetPlayNotifyFilter(notified);
    run.SetRecordNotifyFilter(notified);
    // Rewind and FastForward use this start as their intermediate stop.
    t.lastStart = t.position;
    t.speed = 1000;
    t.rewindAfterStop = false;

    if (!run.SetTimebase(uint16_t(song.timebase))) {
        GiveBack();
        view_.Report(song::Format("Sorry but Timebase of %d cannot be played.\nUse the Song "
                                  "Timebase command to adjust.",
                                  song.timebase));
        return 0;
    }
    run.SetTempo(500000);
    // With `recOnly` set, a plain play runs with the metronome off.
    const uint16_t mode = (s.recOnly && !record) ? uint16_t(PK_METRO_OFF) : s.metro;
    // The count-in is passed in ticks: 4 beats at a timebase of 120 make 480.
    run.SetMetronome(uint32_t(s.countIn) * uint32_t(song.timebase), mode);
    run.SetClick(PK_CLICK_ACCENT, s.metCh1, s.metNt1, s.metVc1);
    run.SetClick(PK_CLICK_NORMAL, s.metCh2, s.metNt2, s.metVc2);
    run.SetMetronomePort(s.metPort);
    run.SetMinTimerPeriod(s.timer);

    // Remembered for FinishRun, which installs the recording when the run is over.
    t.recordTarget = target;
    for (int i = 0; i < song.usedTracks; ++i) {
        const song::TrackEntry& row = song.rows[size_t(i)];
        // The old contents of the track being recorded are not played, and empty rows have nothing
        // to hand in.
        if ((record && i == target) || row.packed == 0)
            continue;
        if (!run.HandInTrack(row.packed, row.packedLength, uint16_t(i),
                             TrackMask(row.muted, t.lockPatches))) {
            GiveBack();
            view_.Report(song::Format("Error setting up track %d", i));
            return 0;
        }
    }

    if (record) {
        t.recordBlock.Reset(song::AllocTrackBuffer());
        t.recordedBytes = 0;
        if (!t.recordBlock) {
            GiveBack();
            view_.Report("Cannot allocate record buffer.");
            return 0;
        }
        run.SetRecordFilter(pulsark::EventMask(s.recFltr));
        run.SetRecordSysEx(s.sysExcl != 0);
        if (!run.SetUpRecord(t.recordBlock.get(), PK_RECORD_INPUT)) {
            // The code is fetched before the library is given back, since the message depends on
            // it. The block is freed after that, when the library no longer owns it.
            const uint16_t code = run.ClearError();
            GiveBack();
            t.recordBlock.Reset();
            view_.Report(code == PKE_NOT_CONFIGURED ? "Cannot record without an input device."
                                                    : "Cannot set up for record.");
            return 0;
        }
    }

    // With `realTime` set, beats show as waiting until Notify sees a MIDI Start or Continue.
    t.clockStarted = !s.realTime;
    view_.BeginWait();
    const bool started = run.Start();
    view_.EndWait();
    if (started)
        return 1;
    const uint16_t code = run.ClearError();
    run.ReleaseRun();
    GiveBack();
    t.recordBlock.Reset();
    view_.Report(code == PKE_TIMERS ? "No MIDI Clock events are being received."
                                    : "Error starting play.");
    return 0;
}

// Needs `recordedBytes` from PKN_RECDONE to be in place already: at 0 the record block is dropped
// and the track stays as it was.
int RunController::FinishRun() {
    song::TrackTable& song = document_.Table();
    TransportState& t = state_;
    run_.ReleaseRun();
    GiveBack();
    if (!t.recordBlock)
        return 1;
    if (t.recordedBytes == 0) {
        t.recordBlock.Reset();
        return 1;
    }
    const int target = t.recordTarget;
    // A target beyond the used rows has no earlier contents to save, hence kNoTrack.
    song::SaveUndo(target < song.usedTracks ? song::kNoTrack : target);
    bool added = false;
    // Recording into the first unused row extends the song by one track.
    if (target == song.usedTracks && song.usedTracks < song::kMaxTracks) {
        ++song.usedTracks;
        added = true;
        // The row after the new last track, when there is one.
        if (song.usedTracks < song::kMaxTracks)
            song::ClearTrackEntry(song.usedTracks);
    }
    song::DiscardExpanded();
    song::SelectTrack(target);
    song::TrackEntry& row = song.rows[size_t(target)];
    // The old contents must be freed before the handle is overwritten below, or they would leak.
    if (row.packed)
        platform::GlobalFree(row.packed);
    // The track's row owns the recorded bytes from here on.
    const platform::MemHandle recorded = t.recordBlock.Release();
    const platform::MemHandle shrunk =
        platform::GlobalReAlloc(recorded, t.recordedBytes, platform::GMEM_MOVEABLE);
    // A failed reallocation leaves the original block valid, so the larger block is kept and
    // nothing recorded is lost.
    row.packed = shrunk ? shrunk : recorded;
    row.packedLength = t.recordedBytes;
    song.songModified = true;
    song::ScanPackedTrack(target);
    song::SwitchTrack(target);
    document_.Current().expandedModified = true;
    // Track Information lets the user name the new track; it runs once the run has ended
    // (the main window refuses it while playing) and the list shows the track.
    view_.TellMainLater(cmd::Information, 0);
    song::CommitTrack(false);
    // An added track needs the whole list refilled; a replaced one just needs its own row updated.
    view_.TellMain(added ? cmd::RefillTrackList : cmd::TrackChanged, target);
    t.recordedBytes = 0;
    return 1;
}

// This only sends the request; `playing` stays true until the library's PKN_STOPPED reaches
// StoppedRun.
void RunController::Stop() {
    if (state_.playing && !run_.Stop())
        view_.Report("Error stopping play.");
}

void RunController::Rewind() {
    TransportState& t = state_;
    if (t.playing) {
        t.rewindAfterStop = true;
        if (!run_.Stop())
            view_.Report("Error stopping play.");
        return;
    }
    t.rewindAfterStop = false;
    // With a last start of 8 and a position of 20 the first rewind goes to 8, and the next one to
    // 0.
    t.position = t.lastStart < t.position ? t.lastStart : 0;
    view_.ShowBeat(t.position);
}

void RunController::FastForward() {
    TransportState& t = state_;
    if (t.playing) {
        // Cycles 1000, 2000, 4000 and back to 1000, where 1000 is the speed each run starts with.
        t.speed = t.speed == 1000 ? 2000 : t.speed == 2000 ? 4000 : 1000;
        view_.ShowSpeed(t.speed);
        run_.SetSpeed(uint16_t(t.speed));
        view_.ShowTempo();
        return;
    }
    // With a last start of 8, position 3 goes to 8 and a further press goes to the song's end.
    t.position = int16_t(t.position < t.lastStart ? t.lastStart : SongEnd());
    view_.ShowBeat(t.position);
}

void RunController::SetTempo(int tempo) {
    TransportState& t = state_;
    tempo = tempo < 8 ? 8 : tempo > 350 ? 350 : tempo;
    if (tempo == t.tempo)
        return;
    t.tempo = tempo;
    // The library takes microseconds per quarter note: 120 beats a minute become 500000. While
    // idle, a posted PKN_TEMPO takes the tempo to the window instead.
    if (t.libraryBusy)
        run_.SetTempo(60000000u / uint32_t(tempo));
    else
        platform::PostMessage(window_, PKN_TEMPO, 1, tempo);
}

void RunController::StoppedRun(uintptr_t wParam, intptr_t lParam) {
    TransportState& t = state_;
    // A stop notification arriving when nothing plays, for instance after Abandon, is ignored.
    if (!t.playing || !FinishRun())
        return;
    // Must be cleared before Rewind below, which would otherwise ask for another stop instead of
    // moving the position.
    t.playing = false;
    t.recording = false;
    view_.RunEnded();
    if (settings_.aReset)
        view_.ResetDevices();
    if (t.rewindAfterStop) {
        Rewind();
    } else {
        // A stop during the count-in reports a position before the song: start from 0.
        const int32_t beat = int32_t(lParam) / Timebase();
        t.position = int16_t(beat < 0 ? 0 : beat);
        view_.ShowBeat(t.position);
    }
    if (wParam == PKN_STOPPED_PORTLOST)
        view_.Report("Playing stopped: a MIDI output device is no longer there.\n"
                     "Choose the devices again with Configure in the Midi menu.");
}

void RunController::ProgramPlayed(intptr_t lParam) {
    PlayedProgram played;
    // A notification that cannot be read as a program is dropped, leaving the table and the main
    // window alone.
    if (!ReadPlayedProgram(lParam, document_.Table(), info_.portCount, played))
        return;
    state_.patchTable[played.channel][played.port] = int16_t(played.program);
    view_.TellMain(cmd::ProgramPlayed, lParam);
}

intptr_t RunController::Notify(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    TransportState& t = state_;
    switch (message) {
    case PKN_STOPPED:
        StoppedRun(wParam, lParam);
        break;
    case PKN_BEAT:
        t.position = int16_t(int32_t(lParam) / Timebase());
        if (t.clockStarted)
            view_.ShowBeat(t.position);
        else
            view_.ShowWaiting();
        break;
    case PKN_TEMPO:
        t.tempo = int(lParam & 0xFFFF);
        view_.ShowTempo();
        break;
    case PKN_PLAYED:
    case PKN_RECORDED:
        ProgramPlayed(lParam);
        break;
    case PKN_RECFULL:
        view_.Report("Record buffer is Full!.");
        Stop();
        break;
    case PKN_RECDONE:
        // The count is the low 16 bits, so a recording holds at most 65535 bytes.
        t.recordedBytes = uint16_t(lParam & 0xFFFF);
        break;
    case PKN_SYSTEM: {
        const uint8_t status = uint8_t(lParam & 0xFF);
        // MIDI real-time bytes: FA is Start, FB is Continue and FC is Stop.
        if (status == 0xFA || status == 0xFB)
            t.clockStarted = true;
        else if (status == 0xFC && !run_.Stop())
            view_.Report("Error stopping play.");
        break;
    }
    case PKN_BUFFERDONE:
        // The one notification whose result is passed on; the others return 0.
        return run_.PassBufferDone(wParam, lParam);
    default:
        break;
    }
    return 0;
}

void RunController::Abandon() {
    TransportState& t = state_;
    if (!t.playing)
        return;
    // The run and then the library are released before the record block is freed. With `playing`
    // cleared here, a late PKN_STOPPED does nothing.
    run_.Stop();
    run_.ReleaseRun();
    run_.Release();
    // The library has let go of the record block with its ownership.
    t.recordBlock.Reset();
    t.recordedBytes = 0;
    t.playing = false;
    t.recording = false;
    t.libraryBusy = false;
}

} // namespace editor
