#include "editor/base/library_session.h"

#include "editor/base/message_box.h"
#include "editor/base/settings.h"
#include "editor/base/transport_state.h"
#include "platform/mmtimer.h"
#include "pulsark/pulsark.h"
#include "song/track_table.h"

#include <QTimer>

#include <cstring>

namespace editor {
namespace {

uint16_t Word(const uint8_t* p, size_t offset) {
    return uint16_t(p[offset] | p[offset + 1] << 8);
}

platform::WindowId mainWindowId = 0;
LibraryInfo currentInfo;

bool GiveBack() {
    const bool ok = X10() != 0;
    Transport().libraryBusy = false;
    if (!ok)
        ReportError("Error closing MIDI routines");
    return ok;
}

} // namespace

TransportState& Transport() {
    static TransportState state;
    return state;
}

void SetMainWindowId(platform::WindowId id) {
    mainWindowId = id;
}
platform::WindowId MainWindowId() {
    return mainWindowId;
}

LibraryInfo FetchLibraryInfo() {
    uint8_t raw[PULSARK_INFO_SIZE] = {};
    MIDIVERSION(raw, sizeof raw);
    LibraryInfo info;
    info.size = Word(raw, 0);
    info.version = Word(raw, 2);
    info.driver.assign(reinterpret_cast<const char*>(raw + 8),
                       strnlen(reinterpret_cast<const char*>(raw + 8), 4));
    info.portsConfigured = Word(raw, 20);
    info.firstMessage = Word(raw, 24);
    info.lastMessage = Word(raw, 26);
    info.level = Word(raw, 28);
    info.sysEx = Word(raw, 32) != 0;
    info.recording = Word(raw, 34) != 0;
    info.playback = Word(raw, 36) != 0;
    info.oldestProgram = Word(raw, 40);
    info.config.assign(reinterpret_cast<const char*>(raw + 42),
                       strnlen(reinterpret_cast<const char*>(raw + 42), 128));
    info.thru = Word(raw, 170) != 0;
    currentInfo = info;
    return info;
}

LibraryInfo& CurrentLibraryInfo() {
    return currentInfo;
}

bool LibraryCompatible(const LibraryInfo& info) {
    return info.version >= kProgramVersion && info.oldestProgram <= kProgramVersion &&
           info.firstMessage <= 0x464 && info.lastMessage >= 0x46E && info.level >= 40;
}

void ApplyLibrarySettings() {
    if (!X40(mainWindowId)) {
        uint16_t code = 0;
        const std::string text = LibraryErrorText(&code);
        if (code != PKE_NOT_CONFIGURED && code != PKE_IN_USE)
            ReportError(text);
        return;
    }
    const EditorSettings& s = Settings();
    Transport().libraryBusy = true;
    X22(s.thru ? 0 : 1, 0);
    X22(s.realTime ? 5 : 6, 0);
    X22(s.sendRT ? 15 : 16, 0);
    X22(s.sendClk ? 17 : 18, 0);
    X22(26, s.timer);
    GiveBack();
}

void ResetDevices() {
    if (!X40(mainWindowId)) {
        ReportError(LibraryErrorText());
        return;
    }
    const EditorSettings& s = Settings();
    Transport().libraryBusy = true;
    X22(s.thru ? 0 : 1, 0);
    X22(s.realTime ? 5 : 6, 0);
    const int ports = FetchLibraryInfo().portsConfigured;
    for (int p = 0; p < ports; ++p) {
        X22(20, uint16_t(p));
        for (uint16_t c = 0; c < 16; ++c) {
            X28(0xB0 | c, 123, 0);
            X28(0xB0 | c, 1, 0);
            X28(0xB0 | c, 7, 127);
            X28(0xB0 | c, 64, 0);
            X28(0xE0 | c, 0, 64);
        }
    }
    GiveBack();
}

void SoundEvent(const song::EventRecord& event) {
    if (event.status < 0x90 || event.status > 0xEF || Transport().libraryBusy)
        return;
    if (!X40(mainWindowId))
        return;
    const song::TrackTable& song = song::Song();
    const int port = song.rows[song.currentTrack < song::kMaxTracks ? song.currentTrack : 0].port;
    X22(20, uint16_t(port));
    const uint16_t n = event.status & 0x0F;
    if ((event.status & 0xF0) == 0xC0) {
        if (event.data2 < 0x80) {
            X28(0xB0 | n, 32, 0);
            X28(0xB0 | n, 0, event.data2);
            X28(event.status, event.data1, event.data2);
        } else {
            X28(event.status, event.data1, 0);
        }
    } else {
        X28(event.status, event.data1, event.data2);
    }
    if ((event.status & 0xF0) == 0x90) {
        const uintptr_t key = uintptr_t(port & 0x0F) << 12 | uintptr_t(n) << 8 | event.data1;
        platform::PostMessage(mainWindowId, kNoteOffDue, key,
                              intptr_t(uint32_t(platform::timeGetTime() + 250)));
    }
    X10();
}

void SoundEventAt(int index) {
    song::ExpandedTrack& e = song::Expanded();
    if (!e.expanded || index < 0 || index >= e.eventTotal)
        return;
    song::NotesLock records;
    if (!records)
        return;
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
    if (Transport().libraryBusy) {
        X22(20, port);
        X28(0x90 | channel, key, 0);
        return;
    }
    if (!X40(mainWindowId))
        return;
    X22(20, port);
    X28(0x90 | channel, key, 0);
    X10();
}

} // namespace editor
