/*
 * Holds the editor's shared transport state, run session and library info, and does the short jobs
 * that borrow the library outside a run. ApplyLibrarySettings and ResetDevices set libraryBusy
 * while they work and hand the library back through GiveBack. SoundEvent sends one event and, for
 * a note, posts a message carrying its due time, which NoteOffDue decodes to end the note.
 * SetMainWindowId has to come before these jobs, since their sessions and posted messages use that
 * id.
 */
#include "editor/base/library_session.h"

#include "editor/base/message_box.h"
#include "editor/base/settings.h"
#include "editor/base/transport_state.h"
#include "platform/mmtimer.h"
#include "pulsark/client.h"
#include "song/track_table.h"

#include <QTimer>

#include <cstring>

namespace editor {
namespace {

platform::WindowId mainWindowId = 0;
LibraryInfo currentInfo;

// The flag is cleared even when the release fails; left set, it would keep SoundEvent silent from
// then on.
bool GiveBack(pulsark::Session& session) {
    const bool ok = session.Release();
    Transport().libraryBusy = false;
    if (!ok)
        ReportError("Error closing MIDI routines");
    return ok;
}

// The MIDI settings every owner hands on: thru and whether to wait for an external start.
void ApplyThruAndStart(const pulsark::Client& library, const EditorSettings& s) {
    library.SetThru(s.thru != 0);
    library.SetWaitForStart(s.realTime != 0);
}

} // namespace

TransportState& Transport() {
    static TransportState state;
    return state;
}

pulsark::Session& RunSession() {
    static pulsark::Session run;
    return run;
}

void SetMainWindowId(platform::WindowId id) {
    mainWindowId = id;
}
platform::WindowId MainWindowId() {
    return mainWindowId;
}

LibraryInfo FetchLibraryInfo() {
    currentInfo = pulsark::Client().Info();
    return currentInfo;
}

LibraryInfo& CurrentLibraryInfo() {
    return currentInfo;
}

bool LibraryCompatible(const LibraryInfo& info) {
    return info.Compatible(kProgramVersion);
}

void ApplyLibrarySettings() {
    pulsark::Session session(mainWindowId);
    if (!session) {
        uint16_t code = 0;
        const std::string text = LibraryErrorText(&code);
        // These two refusals pass without a report, and the settings are simply not applied this
        // time.
        if (code != PKE_NOT_CONFIGURED && code != PKE_IN_USE)
            ReportError(text);
        return;
    }
    const EditorSettings& s = Settings();
    Transport().libraryBusy = true;
    ApplyThruAndStart(session, s);
    session.SetSendStartStop(s.sendRT != 0);
    session.SetSendClock(s.sendClk != 0);
    session.SetMinTimerPeriod(s.timer);
    GiveBack(session);
}

void ResetDevices() {
    pulsark::Session session(mainWindowId);
    if (!session) {
        ReportError(LibraryErrorText());
        return;
    }
    Transport().libraryBusy = true;
    ApplyThruAndStart(session, Settings());
    // Fetching anew makes the loop cover the current ports and also refreshes what
    // CurrentLibraryInfo returns.
    const int ports = FetchLibraryInfo().portCount;
    for (int p = 0; p < ports; ++p)
        session.ResetPort(uint16_t(p));
    GiveBack(session);
}

void SoundEvent(const song::EventRecord& event) {
    if (event.status < 0x90 || event.status > 0xEF || Transport().libraryBusy)
        return;
    pulsark::Session session(mainWindowId);
    if (!session)
        return;
    const song::TrackTable& song = song::Song();
    // A current track outside the table falls back to the port of row 0.
    const int port = song.rows[song.currentTrack < song::kMaxTracks ? song.currentTrack : 0].port;
    session.SetSendPort(uint16_t(port));
    const uint16_t n = event.status & 0x0F;
    if ((event.status & 0xF0) == 0xC0) {
        // Below 0x80, data2 is a bank, sent as controllers 32 and 0 ahead of the program change,
        // because a bank select takes effect with the next program change. From 0x80 up, no bank
        // is sent.
        if (event.data2 < 0x80) {
            session.Send(0xB0 | n, 32, 0);
            session.Send(0xB0 | n, 0, event.data2);
            session.Send(event.status, event.data1, event.data2);
        } else {
            session.Send(event.status, event.data1, 0);
        }
    } else {
        session.Send(event.status, event.data1, event.data2);
    }
    if ((event.status & 0xF0) == 0x90) {
        // Packed the way NoteOffDue unpacks it: port 1, channel 9, key 42 gives 0x192A.
        const uintptr_t key = uintptr_t(port & 0x0F) << 12 | uintptr_t(n) << 8 | event.data1;
        platform::PostMessage(mainWindowId, kNoteOffDue, key,
                              intptr_t(uint32_t(platform::timeGetTime() + 250)));
    }
}

void SoundEventAt(int index) {
    song::ExpandedTrack& e = song::Expanded();
    if (!e.expanded || index < 0 || index >= e.eventTotal)
        return;
    song::NotesLock records;
    if (!records)
        return;
    // The record is copied so that the lock can be dropped before SoundEvent uses the library.
    const song::EventRecord event = records[index];
    records.Unlock();
    SoundEvent(event);
}

void NoteOffDue(uintptr_t wParam, intptr_t lParam) {
    const uint32_t due = uint32_t(lParam);
    const uint32_t now = platform::timeGetTime();
    if (now < due) {
        // Not yet: queue it again, after a short pause rather than spinning through the queue.
        const int wait = int(std::min<uint32_t>(due - now, 10));
        QTimer::singleShot(wait, [wParam, lParam] {
            platform::PostMessage(mainWindowId, kNoteOffDue, wParam, lParam);
        });
        return;
    }
    const uint16_t port = uint16_t((wParam >> 12) & 0x0F);
    const uint16_t channel = uint16_t((wParam >> 8) & 0x0F);
    const uint16_t key = uint16_t(wParam & 0x7F);
    // During a run (or another short job) the library is ours already.
    pulsark::Session session;
    if (!Transport().libraryBusy && !session.Take(mainWindowId))
        return;
    session.SetSendPort(port);
    // In MIDI a note-on with velocity 0 ends the note.
    session.Send(0x90 | channel, key, 0);
}

} // namespace editor
