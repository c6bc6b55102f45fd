/*
 * Gives each editing test a fresh song with a scripted user, builds tracks straight in the
 * expanded record buffer and reads them back as plain event lists. MakeTrack commits what it wrote
 * and drops the expansion, so a test starts from packed bytes. Records expands the row and makes
 * it current, while PackedEvents expands the packed bytes into its own buffer and heap, so it
 * shows what is stored even while edits are pending. Both readers swap text handles for the text
 * itself, so lists compare by content.
 */
#include "editing_test_support.h"

#include <cstring>

namespace editingtest {

void PrintTo(const Ev& e, std::ostream* os) {
    *os << "{t=" << e.t << " st=0x" << std::hex << int(e.st) << " d1=" << std::dec << int(e.d1)
        << " d2=" << int(e.d2) << " v=" << e.v;
    if (!e.text.empty())
        *os << " \"" << e.text << "\"";
    *os << "}";
}

void EditingTest::SetUp() {
    song::SetSongUi(&ui);
    song::NewSong();
}

void EditingTest::TearDown() {
    song::NewSong();
    // The message is evaluated only if the check fails, so front() is not called on an empty list.
    EXPECT_TRUE(ui.fatals.empty()) << ui.fatals.front();
    EXPECT_EQ(ui.shownWhileLocked, std::vector<std::string>{});
    song::SetSongUi(nullptr);
    // A test that stopped early may have left failures armed, and they would hit the next test.
    platform::GlobalFailNextAllocations(0);
}

void EditingTest::MakeTrack(song::TrackIndex row, const Evs& events) {
    ASSERT_EQ(song::CommitTrack(false), 0);
    ASSERT_EQ(song::SwitchTrack(row), 0);
    song::ExpandedTrack& e = song::Expanded();
    song::EventRecord* r = song::LockNotes();
    ASSERT_NE(r, nullptr);
    // The old records own their heap blocks, which must be freed before eventTotal drops to zero
    // and the handles are lost.
    for (int i = 0; i < e.eventTotal; ++i)
        if (r[i].HasData())
            e.heap.Free(r[i].value);
    e.eventTotal = 0;
    // Written straight into the buffer: AddRecord would put equal times in reverse.
    for (const Ev& x : events) {
        song::EventRecord rec = song::MakeRecord(x.t, x.st, x.d1, x.d2, x.v);
        if (x.st == 0x20 || x.st == 0xF0) {
            size_t size = x.text.size() + (x.st == 0x20 ? 1 : 0);
            rec.value = e.heap.Allocate(size);
            std::memcpy(e.heap.Lock(rec.value), x.text.data(), x.text.size());
            // data2 counts the bytes after the text: "dest" as a 0x20 record takes 5 bytes with
            // data2 1, while a 0xF0 record has none.
            rec.data2 = static_cast<uint8_t>(size - x.text.size());
        }
        r[e.eventTotal++] = rec;
    }
    song::UnlockNotes(true);
    ASSERT_EQ(song::CommitTrack(false), 0);
    song::DiscardExpanded();
}

Evs EditingTest::Records(song::TrackIndex row) {
    Evs out;
    if (song::SwitchTrack(row))
        return out;
    song::ExpandedTrack& e = song::Expanded();
    song::EventRecord* r = song::LockNotes();
    for (int i = 0; i < e.eventTotal; ++i) {
        Ev x{r[i].Time(), r[i].status, r[i].data1, r[i].data2, r[i].value, {}};
        if (r[i].HasData() && r[i].value) {
            size_t length = e.heap.Size(r[i].value) - r[i].data2;
            const char* p = reinterpret_cast<const char*>(e.heap.Lock(r[i].value));
            x.text.assign(p, strnlen(p, length));
            // The padding count is a storage detail, and the expected lists have 0 here.
            x.d2 = 0;
        }
        out.push_back(x);
    }
    song::UnlockNotes(false);
    return out;
}

Evs EditingTest::PackedEvents(song::TrackIndex row) {
    const song::TrackEntry& t = song::Song()[row];
    Evs out;
    if (!t.packed)
        return out;
    song::EventDataHeap heap;
    heap.Create();
    std::vector<song::EventRecord> buffer(8128);
    auto* p = static_cast<const uint8_t*>(platform::GlobalLock(t.packed));
    int n = song::ExpandTrack(p, t.packedLength, buffer.data(), int(buffer.size()), heap);
    platform::GlobalUnlock(t.packed);
    for (int i = 0; i < n; ++i) {
        const song::EventRecord& r = buffer[size_t(i)];
        Ev x{r.Time(), r.status, r.data1, r.data2, r.value, {}};
        if (r.HasData() && r.value) {
            const char* s = reinterpret_cast<const char*>(heap.Lock(r.value));
            x.text.assign(s, strnlen(s, heap.Size(r.value) - r.data2));
            x.d2 = 0;
        }
        out.push_back(x);
    }
    heap.Destroy();
    return out;
}

} // namespace editingtest
