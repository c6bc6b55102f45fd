// System Exclusive files of any kind: every message found lies inside the data, starts after an
// 0xF0 and ends with its 0xF7; the track built from them holds exactly those bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "editor/import/sysex_import.h"
#include "editor/import/syx_reader.h"
#include "song/scripted_ui.h"
#include "song/track_storage.h"
#include "song/track_table.h"

// Splits the input into message spans, checks them against the raw bytes, then builds a track from
// the same input and compares its events with those spans in order. The scripted UI is shared
// between inputs and cleared at the start, so a fatal report found at the end belongs to this
// input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static song::ScriptedSongUi ui(true, false);
    song::SetSongUi(&ui);
    ui.Clear();
    auto spans = editor::import::SplitSysExMessages(data, size);
    size_t last = 0;
    for (const auto& s : spans) {
        // The length covers the closing 0xF7 but not the 0xF0: F0 43 10 F7 gives offset 1 and
        // length 3. The range tests come first because the later ones index data with these
        // values.
        if (s.offset < 1 || s.offset < last || s.length == 0 || s.offset + s.length > size ||
            data[s.offset - 1] != 0xF0 || data[s.offset + s.length - 1] != 0xF7 ||
            std::memchr(data + s.offset, 0xF7, s.length - 1) != nullptr)
            std::abort();
        last = s.offset + s.length;
    }
    song::NewSong();
    if (editor::import::BuildSysExTrack(data, size) == 0) {
        if (song::Song().usedTracks != 1 || song::SwitchTrack(0) != 0)
            std::abort();
        song::EventRecord* r = song::LockNotes();
        int total = song::Expanded().eventTotal;
        if (!r || total < 1 || size_t(total) > spans.size())
            std::abort();
        for (int i = 0; i < total; ++i) {
            auto& heap = song::Expanded().heap;
            // The block's size counts data2 bytes beyond the message, so they are taken off before
            // comparing.
            size_t length = heap.Size(r[i].value) - r[i].data2;
            if (length != spans[size_t(i)].length ||
                std::memcmp(heap.Lock(r[i].value), data + spans[size_t(i)].offset, length) != 0)
                std::abort();
        }
        song::UnlockNotes(false);
    }
    if (!ui.fatals.empty())
        std::abort();
    song::NewSong();
    return 0;
}
