// The transport's values, shared by the panel, the library jobs and the main window.
#pragma once

#include "platform/memory.h"
#include "platform/messages.h"
#include "pulsark/client.h"

#include <cstdint>

namespace editor {

struct TransportState {
    bool playing = false;
    bool recording = false;
    // Set while the editor owns the library (a run or one of the short jobs).
    bool libraryBusy = false;
    int16_t position = 0;  // quarter notes
    int16_t lastStart = 0; // where the last run started
    int tempo = 120;       // beats per minute, 8-350
    int speed = 1000;      // thousandths
    bool rewindAfterStop = false;
    bool clockStarted = true;
    platform::OwnedBlock recordBlock; // handed to the library while it records
    uint16_t recordedBytes = 0;
    int recordTarget = 0;
    uint32_t startTick = 0;
    int32_t lastPolledPosition = 0;
    bool lockPatches = false;
    int16_t patchTable[16][16]; // [channel][port], -1 = unset
    int32_t songLength = 0;     // ticks: the largest endTime of the used tracks

    TransportState() {
        for (auto& channel : patchTable)
            for (auto& port : channel)
                port = -1;
    }
};

TransportState& Transport();
// The library, held from the start of a run until it has stopped.
pulsark::Session& RunSession();

// The main window's id for the library: ownership of the short jobs and the delayed note-offs.
void SetMainWindowId(platform::WindowId id);
platform::WindowId MainWindowId();

} // namespace editor
