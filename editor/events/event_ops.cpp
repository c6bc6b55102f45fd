#include "editor/events/event_ops.h"

#include "editor/shell/main_window.h"

namespace editor::events {

namespace {
song::EventRecord beforeCopy;
}

const song::EventRecord& BeforeCopy() { return beforeCopy; }
int EditEvent(MainWindow&, int) { return 1; }
int InsertNewEvent(MainWindow&, int) { return 1; }
int DeleteSelectedEvent(MainWindow&, int) { return 1; }
int SetDuration(MainWindow&, int, uint32_t) { return 1; }
uint32_t NoteValueLength(int) { return 0; }
int InsertRest(MainWindow&, int) { return 1; }
int MakeChord(MainWindow&, int) { return 1; }
int SearchEvent(int) { return -1; }
int SearchAgain(int, bool) { return -1; }
void ResetRemembered() {}

} // namespace editor::events
