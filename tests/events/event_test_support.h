// A main window with a song of small tracks built from plain records, the event list open on
// one of them, and the dialogs answered by typing into their fields.
#pragma once

#include "editor_fixture.h"

#include "editor/events/event_list_window.h"
#include "song/track_storage.h"

#include <QDialog>
#include <QLineEdit>

#include <string>
#include <vector>

namespace editor::test {

// A record as the tests write it; texts and System Exclusive bytes spelled out.
struct Rec {
    uint32_t time = 0;
    uint8_t status = 0, data1 = 0, data2 = 0;
    uint16_t value = 0;
    std::string data;
};
inline Rec NoteRec(uint32_t t, int channel, int key, int velocity, int stored) {
    return {t, uint8_t(0x90 | (channel - 1)), uint8_t(key), uint8_t(velocity), uint16_t(stored),
            {}};
}
inline Rec MsgRec(uint32_t t, int status, int d1, int d2 = 0) {
    return {t, uint8_t(status), uint8_t(d1), uint8_t(d2), 0, {}};
}

class EventsTest : public EditorTest {
protected:
    void SetUp() override;
    // Rows 0..n-1 of a new song get these records (packed); row `current` is made current.
    void MakeSong(const std::vector<std::vector<Rec>>& tracks, int current = 0);
    // Opens the event list through the main window's command.
    events::EventListWindow* OpenList();
    // The current track's records as they stand.
    std::vector<song::EventRecord> Records();
    std::string Data(const song::EventRecord& r);
    // The line as drawn, its pieces joined at their columns: of record `index`, or of a
    // record built here (its data, if any, put in the expanded track's heap).
    std::string Line(int index);
    std::string LineOf(const Rec& record);

    events::EventListWindow* list = nullptr;
    // The settings file the test starts with, when not empty.
    std::string settings;
};

// Types `text` into a dialog field as a user would (replacing what it held) and leaves it.
void Type(QDialog& d, int id, const std::string& text);
// Presses OK; the dialog's result (Rejected when it stayed open).
int PressOk(QDialog& d);

} // namespace editor::test
