// Every command of the Track and Song menus, run from the real main window's menu on the demo
// song with its dialog answered as a user would: the tracks change as they should, Edit > Undo
// gives the track back (and again redoes the command) where the command keeps an undo state,
// the changed events are what goes out when the song plays over the loopback port, and the song
// saves and loads back as changed.
#include "editor_fixture.h"

#include "editor/base/transport_state.h"
#include "editor/resources/commands.h"
#include "editor/shell/track_list.h"
#include "platform/memory.h"
#include "platform/mmsystem.h"
#include "platform/mmtimer.h"
#include "smf/byte_cursor.h"
#include "song/track_table.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace editor::test {
namespace {

using Bytes = std::vector<uint8_t>;

// One event of a saved track as it reads in the file, with a note's off event folded into its
// note as a length, so that a track reads the way the user edits it.
struct Event {
    uint32_t t = 0;
    Bytes bytes;
    uint32_t length = 0; // notes only

    bool IsNote() const { return bytes.size() == 3 && (bytes[0] & 0xF0) == 0x90 && bytes[2]; }
    bool IsChannel() const { return !bytes.empty() && bytes[0] >= 0x80 && bytes[0] <= 0xEF; }
    int Kind() const { return bytes.empty() ? 0 : bytes[0] & 0xF0; }
    bool operator==(const Event& o) const {
        return t == o.t && bytes == o.bytes && length == o.length;
    }
};

void PrintTo(const Event& e, std::ostream* os) {
    static const char* hex = "0123456789ABCDEF";
    *os << e.t << ":";
    for (uint8_t b : e.bytes)
        *os << ' ' << hex[b >> 4] << hex[b & 15];
    if (e.IsNote())
        *os << " len " << e.length;
}

using Track = std::vector<Event>;

// Reads a track's bytes on their own (not through the editor's expansion), so that what the
// editor packed is checked as another program would read it. The end of track is left out.
Track ReadTrack(const uint8_t* data, size_t size) {
    Track out;
    smf::ByteCursor in(data, size);
    uint32_t time = 0;
    uint8_t running = 0;
    std::map<int, std::deque<size_t>> open; // channel * 128 + key -> notes still sounding
    while (!in.AtEnd()) {
        uint32_t delta = 0;
        uint8_t b = 0;
        if (!in.ReadVarLen(delta, 4) || !in.PeekU8(b))
            break;
        time += delta;
        Event e{time, {}, 0};
        if (b == 0xFF || b == 0xF0 || b == 0xF7) {
            in.Skip(1);
            e.bytes.push_back(b);
            uint8_t type = 0;
            if (b == 0xFF && in.ReadU8(type))
                e.bytes.push_back(type);
            uint32_t length = 0;
            if (!in.ReadVarLen(length, 4) || length > in.Remaining())
                break;
            e.bytes.insert(e.bytes.end(), in.Here(), in.Here() + length);
            in.Skip(length);
            if (b == 0xFF && type == 0x2F)
                break;
            out.push_back(e);
            continue;
        }
        if (b & 0x80) {
            running = b;
            in.Skip(1);
        }
        if (running < 0x80 || running > 0xEF)
            break;
        e.bytes.push_back(running);
        const int dataBytes = (running & 0xF0) == 0xC0 || (running & 0xF0) == 0xD0 ? 1 : 2;
        for (int i = 0; i < dataBytes; ++i) {
            uint8_t d = 0;
            in.ReadU8(d);
            e.bytes.push_back(d);
        }
        const int kind = running & 0xF0;
        const int slot = (running & 0x0F) * 128 + e.bytes[1];
        if (kind == 0x80 || (kind == 0x90 && e.bytes[2] == 0)) {
            auto& waiting = open[slot];
            if (!waiting.empty()) {
                out[waiting.front()].length = time - out[waiting.front()].t;
                waiting.pop_front();
                continue;
            }
        } else if (kind == 0x90) {
            open[slot].push_back(out.size());
        }
        out.push_back(e);
    }
    return out;
}

struct SongImage {
    int timebase = 0, songKey = 0, minorKey = 0, generalMidi = 0, usedTracks = 0;
    std::vector<Track> tracks;
};

SongImage Image() {
    const song::TrackTable& s = song::Song();
    SongImage image{s.timebase, s.songKey, s.minorKey, s.generalMidi, s.usedTracks, {}};
    for (int i = 0; i < s.usedTracks; ++i) {
        const song::TrackEntry& row = s.rows[size_t(i)];
        Track t;
        if (row.packed) {
            auto* p = static_cast<const uint8_t*>(platform::GlobalLock(row.packed));
            t = ReadTrack(p, row.DataLength());
            platform::GlobalUnlock(row.packed);
        }
        image.tracks.push_back(t);
    }
    return image;
}

template <typename Pred> Track Without(const Track& t, Pred drop) {
    Track out;
    std::copy_if(t.begin(), t.end(), std::back_inserter(out),
                 [&](const Event& e) { return !drop(e); });
    return out;
}

template <typename Fn> Track Mapped(const Track& t, Fn change) {
    Track out = t;
    for (Event& e : out)
        change(e);
    return out;
}

// Two time-ordered tracks as one; at equal times the first track's event comes first.
Track Merged(const Track& first, const Track& second) {
    Track out;
    std::merge(first.begin(), first.end(), second.begin(), second.end(), std::back_inserter(out),
               [](const Event& a, const Event& b) { return a.t < b.t; });
    return out;
}

// Name, instrument and port: the packer writes them from the track's row, not from its events.
bool RowMeta(const Event& e) {
    return e.bytes.size() >= 2 && e.bytes[0] == 0xFF &&
           (e.bytes[1] == 0x03 || e.bytes[1] == 0x04 || e.bytes[1] == 0x21);
}

template <typename T> T* Control(QDialog& d, int id) {
    T* control = d.findChild<T*>(QString::number(id));
    EXPECT_NE(control, nullptr) << "control " << id;
    return control;
}

// Types into a field as the user does: the field is marked changed and read when it is left.
void Type(QDialog& d, int id, const char* text) {
    if (auto* field = Control<QLineEdit>(d, id)) {
        field->selectAll();
        QTest::keyClicks(field, text);
    }
}

void Click(QDialog& d, int id) {
    if (auto* button = Control<QAbstractButton>(d, id))
        button->click();
}

void Choose(QDialog& d, int id, int index) {
    if (auto* list = Control<QComboBox>(d, id))
        list->setCurrentIndex(index);
}

int Ok(QDialog& d) {
    Click(d, 1);
    return d.result();
}

// The first note-ons that went out, as status and key.
std::multiset<std::pair<int, int>> NoteOnsAt(const std::vector<platform::loopback::Received>& out,
                                             uint32_t fromMs, uint32_t toMs, int channel) {
    std::multiset<std::pair<int, int>> keys;
    for (const auto& r : out)
        if (r.timeMs >= fromMs && r.timeMs <= toMs && r.bytes.size() == 3 &&
            r.bytes[0] == 0x90 + channel && r.bytes[2])
            keys.insert({r.bytes[1], r.bytes[2]});
    return keys;
}

bool AnyOnChannel(const std::vector<platform::loopback::Received>& out, int kind, int channel) {
    return std::any_of(out.begin(), out.end(), [&](const auto& r) {
        return !r.bytes.empty() && r.bytes[0] == kind + channel;
    });
}

constexpr int kPiano = 1, kBass = 2, kMelody = 3, kDrums = 4; // channels 1, 2, 3 and 10
constexpr int kBeat = 120;
constexpr int kPlayMs = 1300;         // two beats at 96 beats per minute, and a little more
constexpr uint32_t kFirstTickMs = 10; // the song's time 0 goes out at the clock's first tick

using Played = std::vector<platform::loopback::Received>;

struct MenuCase {
    const char* name;
    int command;
    int track;          // the current track when the command runs
    const char* dialog; // the template the command shows, or nullptr
    std::function<int(QDialog&)> answer;
    // What the song must be afterwards, from what it was.
    std::function<void(const SongImage& before, SongImage& expected)> change;
    int undoTrack = -1; // the track Edit > Undo gives back; -1: the command keeps no undo state
    std::function<void(const Played&)> played;
};

void PrintTo(const MenuCase& c, std::ostream* os) {
    *os << c.name;
}

const MenuCase kCases[] = {
    {"ChangeChannel", cmd::ChangeChannel, kPiano, "ChangeChannel",
     [](QDialog& d) {
         Type(d, 1037, "5");
         Type(d, 1035, "1");
         Type(d, 1036, "1");
         return Ok(d);
     },
     [](const SongImage& b, SongImage& x) {
         x.tracks[kPiano] = Mapped(b.tracks[kPiano], [](Event& e) {
             if (e.IsChannel())
                 e.bytes[0] = uint8_t((e.bytes[0] & 0xF0) | 4);
         });
     },
     kPiano,
     [](const Played& out) {
         EXPECT_FALSE(AnyOnChannel(out, 0x90, 0));
         EXPECT_EQ(NoteOnsAt(out, 0, kFirstTickMs, 4),
                   (std::multiset<std::pair<int, int>>{{60, 70}, {64, 70}, {67, 70}}));
     }},
    {"ClearSectionBothEndsIncluded", cmd::ClearSection, kBass, "DeleteSection",
     [](QDialog& d) {
         Type(d, 1035, "1:000");
         Type(d, 1036, "2:000");
         return Ok(d);
     },
     [](const SongImage& b, SongImage& x) {
         x.tracks[kBass] = Without(b.tracks[kBass],
                                   [](const Event& e) { return e.t >= kBeat && e.t <= 2 * kBeat; });
     },
     kBass,
     [](const Played& out) {
         // The bass's second and third notes (one and two beats in) are gone, the first and
         // fourth still play.
         EXPECT_EQ(NoteOnsAt(out, 0, kFirstTickMs, 1).size(), 1u);
         EXPECT_TRUE(NoteOnsAt(out, 600, 1300, 1).empty());
     }},
    {"FilterEventsControlChange", cmd::FilterEvents, kMelody, "FilterEvents",
     [](QDialog& d) {
         Click(d, 3011);
         return Ok(d);
     },
     [](const SongImage& b, SongImage& x) {
         x.tracks[kMelody] =
             Without(b.tracks[kMelody], [](const Event& e) { return e.Kind() == 0xB0; });
     },
     kMelody, nullptr},
    {"FilterChannelTen", cmd::FilterChannel, kDrums, "FilterChannel",
     [](QDialog& d) {
         Type(d, 1035, "10");
         Type(d, 1036, "10");
         return Ok(d);
     },
     [](const SongImage& b, SongImage& x) {
         x.tracks[kDrums] = Without(b.tracks[kDrums], [](const Event& e) { return e.IsChannel(); });
     },
     kDrums, [](const Played& out) { EXPECT_FALSE(AnyOnChannel(out, 0x90, 9)); }},
    {"InformationKeepsTheEvents", cmd::Information, kPiano, "TrackInfo",
     [](QDialog& d) {
         Type(d, 1030, "10");
         Type(d, 1031, "-3");
         return Ok(d);
     },
     [](const SongImage&, SongImage&) {}, -1, nullptr},
    {"MergeMelodyIntoPiano", cmd::MergeTracks, kPiano, "MergeTrack",
     [](QDialog& d) {
         Choose(d, 1070, kMelody);
         EXPECT_EQ(Control<QComboBox>(d, 1071)->currentIndex(), kPiano);
         return Ok(d);
     },
     [](const SongImage& b, SongImage& x) {
         // The melody's name, instrument and port stay its own row's.
         x.tracks[kPiano] = Merged(b.tracks[kPiano], Without(b.tracks[kMelody], RowMeta));
     },
     kPiano, nullptr},
    {"QuantizeEqualLengths", cmd::Quantize, kMelody, "Quantise",
     [](QDialog& d) {
         Click(d, 1052);
         Type(d, 1053, "120");
         return Ok(d);
     },
     [](const SongImage& b, SongImage& x) {
         x.tracks[kMelody] = Mapped(b.tracks[kMelody], [](Event& e) {
             e.t = (e.t + 60) / 120 * 120;
             if (e.IsNote())
                 e.length = 119; // a stored duration of interval - 1
         });
     },
     kMelody, nullptr},
    {"ReplicateTwoBeatsTwice", cmd::Replicate, kBass, "Replicate",
     [](QDialog& d) {
         Type(d, 1035, "0:000");
         Type(d, 1036, "2:000");
         Type(d, 1061, "100:000");
         Type(d, 1078, "2");
         return Ok(d);
     },
     [](const SongImage& b, SongImage& x) {
         const Track& bass = b.tracks[kBass];
         Track copies;
         for (uint32_t k = 0; k < 2; ++k)
             for (const Event& e : bass)
                 if (e.t <= 2 * kBeat && !RowMeta(e)) {
                     Event c = e;
                     c.t = 100 * kBeat + k * 2 * kBeat + e.t;
                     copies.push_back(c);
                 }
         std::stable_sort(copies.begin(), copies.end(),
                          [](const Event& p, const Event& q) { return p.t < q.t; });
         x.tracks[kBass] = Merged(bass, copies);
     },
     kBass, nullptr},
    {"SplitAtMiddleC", cmd::Split, kPiano, "SplitTrack",
     [](QDialog& d) {
         Click(d, 1043);
         EXPECT_TRUE(Control<QLineEdit>(d, 1044)->isEnabled());
         Type(d, 1044, "C 5");
         return Ok(d);
     },
     [](const SongImage& b, SongImage& x) {
         auto low = [](const Event& e) { return e.IsNote() && e.bytes[1] < 60; };
         x.tracks[kPiano] = Without(b.tracks[kPiano], low);
         // A new row: no name, the source's port.
         Track moved{{0, {0xFF, 0x21, 0x00}, 0}};
         for (const Event& e : b.tracks[kPiano])
             if (low(e))
                 moved.push_back(e);
         x.tracks.push_back(moved);
         x.usedTracks = b.usedTracks + 1;
     },
     kPiano, nullptr},
    {"TransposeSemitones", cmd::Transpose, kPiano, "Transpose",
     [](QDialog& d) {
         Click(d, 1090);
         Type(d, 1093, "5");
         return Ok(d);
     },
     [](const SongImage& b, SongImage& x) {
         x.tracks[kPiano] = Mapped(b.tracks[kPiano], [](Event& e) {
             if (e.Kind() >= 0x80 && e.Kind() <= 0xA0)
                 e.bytes[1] = uint8_t(std::min(e.bytes[1] + 5, 127));
         });
     },
     kPiano,
     [](const Played& out) {
         EXPECT_EQ(NoteOnsAt(out, 0, kFirstTickMs, 0),
                   (std::multiset<std::pair<int, int>>{{65, 70}, {69, 70}, {72, 70}}));
     }},
    {"TransposeOneStepInCMajor", cmd::Transpose, kMelody, "Transpose",
     [](QDialog& d) {
         Click(d, 1091);
         EXPECT_EQ(Control<QComboBox>(d, 1094)->currentIndex(), 7); // the song's key
         Type(d, 1098, "1");
         return Ok(d);
     },
     [](const SongImage& b, SongImage& x) {
         static const std::map<int, int> up = {{72, 74}, {74, 76}, {76, 77}, {77, 79}, {79, 81},
                                               {81, 83}, {83, 84}, {84, 86}, {86, 88}, {88, 89}};
         x.tracks[kMelody] = Mapped(b.tracks[kMelody], [](Event& e) {
             if (e.IsNote())
                 e.bytes[1] = uint8_t(up.at(e.bytes[1]));
         });
     },
     kMelody, nullptr},
    {"TransformVelocityHalved", cmd::Transform, kBass, "Transform",
     [](QDialog& d) {
         Choose(d, 1075, 0);
         Type(d, 1077, "0");
         Type(d, 1078, "1");
         Type(d, 1079, "2");
         return Ok(d);
     },
     [](const SongImage& b, SongImage& x) {
         x.tracks[kBass] = Mapped(b.tracks[kBass], [](Event& e) {
             if (e.IsNote())
                 e.bytes[2] = uint8_t(std::max(e.bytes[2] / 2, 1));
         });
     },
     kBass,
     [](const Played& out) {
         EXPECT_EQ(NoteOnsAt(out, 0, kFirstTickMs, 1),
                   (std::multiset<std::pair<int, int>>{{36, 46}}));
     }},
    {"TimeBaseDoubled", cmd::Timebase, kPiano, "TimeBase",
     [](QDialog& d) {
         Choose(d, 1054, Control<QComboBox>(d, 1054)->findText("240"));
         return Ok(d);
     },
     [](const SongImage& b, SongImage& x) {
         x.timebase = 240;
         for (Track& t : x.tracks)
             for (Event& e : t) {
                 e.t *= 2;
                 if (e.IsNote())
                     e.length *= 2;
             }
     },
     -1,
     [](const Played& out) {
         // The same beats in twice the ticks: the bass's second note still leaves one beat
         // (625 ms at 96 beats per minute) in.
         EXPECT_EQ(NoteOnsAt(out, 625, 625 + kFirstTickMs, 1),
                   (std::multiset<std::pair<int, int>>{{43, 78}}));
     }},
    {"SongKeyFMinor", cmd::SongKey, kPiano, "SongKey",
     [](QDialog& d) {
         Choose(d, 1094, 6);
         Click(d, 1097);
         return Ok(d);
     },
     [](const SongImage& b, SongImage& x) {
         x.songKey = 6;
         x.minorKey = 1;
         for (Event& e : x.tracks[0])
             if (e.bytes.size() == 4 && e.bytes[0] == 0xFF && e.bytes[1] == 0x59)
                 e.bytes = {0xFF, 0x59, 0xFF, 0x01}; // one flat, minor
         EXPECT_NE(x.tracks[0], b.tracks[0]) << "the demo song carries a key signature";
     },
     -1, nullptr},
    {"GeneralMidiOff", cmd::GeneralMidi, kPiano, nullptr, nullptr,
     [](const SongImage& b, SongImage& x) {
         EXPECT_EQ(b.generalMidi, 1);
         x.generalMidi = 0;
         x.tracks[0] = Without(b.tracks[0], [](const Event& e) {
             return e.bytes == Bytes{0xFF, 0x7F, 0x00, 0x00, 0x41};
         });
         EXPECT_NE(x.tracks[0], b.tracks[0]) << "the demo song carries the General MIDI mark";
     },
     -1, nullptr},
};

class TrackSongMenus : public EditorTest, public ::testing::WithParamInterface<MenuCase> {
protected:
    void Load() {
        WriteSettings("[Editor]\nVersion=548\n[Pulsark]\nConfig=" + LoopbackConfig(1, false) +
                      "\n");
        ASSERT_EQ(Start(), 0);
        const char* root = std::getenv("QVBX_SOURCE_DIR");
        window->OpenFromCommandLine(std::string(root ? root : QVBX_DEFAULT_SOURCE_DIR) +
                                    "/demo/demo.mid");
        ASSERT_EQ(song::Song().usedTracks, 5);
        platform::loopback::Take(0);
        log.clear();
    }

    void Expect(const SongImage& actual, const SongImage& expected, const char* when) {
        SCOPED_TRACE(when);
        EXPECT_EQ(actual.timebase, expected.timebase);
        EXPECT_EQ(actual.songKey, expected.songKey);
        EXPECT_EQ(actual.minorKey, expected.minorKey);
        EXPECT_EQ(actual.generalMidi, expected.generalMidi);
        ASSERT_EQ(actual.usedTracks, expected.usedTracks);
        for (size_t i = 0; i < expected.tracks.size(); ++i)
            ExpectTrack(actual.tracks[i], expected.tracks[i], i);
    }

    // Picks a row of the track list with the arrow keys, as the user does.
    void SelectRow(int row) {
        TrackList* list = window->List();
        for (int i = 0; i < 70 && list->CurrentRow() != row; ++i)
            QTest::keyClick(list, list->CurrentRow() < row ? Qt::Key_Down : Qt::Key_Up);
        ASSERT_EQ(list->CurrentRow(), row);
        ASSERT_EQ(song::Song().currentTrack, row);
    }

    static void ExpectTrack(const Track& actual, const Track& expected, size_t track) {
        if (actual == expected)
            return;
        size_t i = 0;
        while (i < actual.size() && i < expected.size() && actual[i] == expected[i])
            ++i;
        ADD_FAILURE() << "track " << track << ": " << actual.size() << " events, expected "
                      << expected.size() << "; event " << i << " is "
                      << (i < actual.size() ? ::testing::PrintToString(actual[i]) : "none")
                      << ", expected "
                      << (i < expected.size() ? ::testing::PrintToString(expected[i]) : "none");
    }

    // Plays from the start for `ms` on the manual clock and stops: what went out.
    Played Play(int ms) {
        platform::UseManualClock(true, 0);
        window->Command(cmd::Play);
        EXPECT_TRUE(Transport().playing) << (log.empty() ? "" : log.back());
        for (int t = 0; t < ms && Transport().playing; t += 5) {
            platform::AdvanceManualClock(5);
            Pump();
        }
        window->Command(cmd::Stop);
        for (int i = 0; i < 200 && Transport().playing; ++i) {
            platform::AdvanceManualClock(5);
            Pump();
        }
        EXPECT_FALSE(Transport().playing);
        platform::UseManualClock(false);
        window->Command(cmd::Rewind);
        return platform::loopback::Take(0);
    }
};

TEST_P(TrackSongMenus, ChangesPlaysSavesAndUndoes) {
    const MenuCase& c = GetParam();
    Load();
    SelectRow(c.track);
    const SongImage before = Image();
    SongImage expected = before;
    c.change(before, expected);
    window->UpdateMenus();
    ASSERT_FALSE(window->Action(cmd::Undo)->isEnabled());

    onDialog = c.answer;
    window->Action(c.command)->trigger();
    if (c.dialog)
        EXPECT_EQ(log, std::vector<std::string>{std::string("dialog:") + c.dialog});
    else
        EXPECT_TRUE(log.empty()) << log.front();
    Expect(Image(), expected, "after the command");
    EXPECT_TRUE(song::Song().songModified);
    EXPECT_EQ(window->List()->RowCount(), song::Song().usedTracks + 1);

    window->UpdateMenus();
    if (c.undoTrack >= 0) {
        ASSERT_TRUE(window->Action(cmd::Undo)->isEnabled());
        window->Action(cmd::Undo)->trigger();
        SongImage undone = expected;
        undone.tracks[size_t(c.undoTrack)] = before.tracks[size_t(c.undoTrack)];
        Expect(Image(), undone, "after Undo");
        window->Action(cmd::Undo)->trigger();
        Expect(Image(), expected, "after Undo again");
    } else if (c.command == cmd::Timebase) {
        EXPECT_FALSE(window->Action(cmd::Undo)->isEnabled());
    }

    if (c.played) {
        const Played out = Play(kPlayMs);
        c.played(out);
    }

    BoxReply name;
    name.path = dir + "/changed.mid";
    replies.push_back(name);
    window->Command(cmd::SaveAs);
    ASSERT_FALSE(song::Song().songModified) << (log.empty() ? "" : log.back());
    replies.push_back(name);
    window->Command(cmd::Open);
    EXPECT_EQ(song::Song().songFileName, name.path);
    Expect(Image(), expected, "saved and loaded again");
    if (c.command == cmd::Information) {
        // The adjustments belong to the open song only.
        EXPECT_EQ(song::Song().rows[kPiano].velocityAdjust, 0);
        EXPECT_EQ(song::Song().rows[kPiano].transpose, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryCommand, TrackSongMenus, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

using TrackSongMenusOnce = TrackSongMenus;

TEST_F(TrackSongMenusOnce, InformationSetsTheRowsAdjustmentsAndMarksTheSong) {
    Load();
    SelectRow(kPiano);
    onDialog = [](QDialog& d) {
        Type(d, 1030, "200"); // corrected to 127 when left
        Type(d, 1031, "-3");
        return Ok(d);
    };
    window->Action(cmd::Information)->trigger();
    EXPECT_TRUE(Logged("box:Value must be between -127 and 127"));
    EXPECT_EQ(song::Song().rows[kPiano].velocityAdjust, 127);
    EXPECT_EQ(song::Song().rows[kPiano].transpose, -3);
    EXPECT_TRUE(song::Song().songModified);
}

TEST_F(TrackSongMenusOnce, CancelChangesNothing) {
    Load();
    SelectRow(kBass);
    const SongImage before = Image();
    for (int id : {cmd::ChangeChannel, cmd::ClearSection, cmd::FilterEvents, cmd::FilterChannel,
                   cmd::Information, cmd::MergeTracks, cmd::Quantize, cmd::Replicate, cmd::Split,
                   cmd::Transpose, cmd::Transform, cmd::Timebase, cmd::SongKey}) {
        SCOPED_TRACE(id);
        log.clear();
        window->Action(id)->trigger(); // the script answers Cancel
        EXPECT_EQ(log.size(), 1u);
        Expect(Image(), before, "after Cancel");
        EXPECT_FALSE(song::Song().songModified);
    }
}

// The destination becomes the current track, in the list too, and Undo gives it back; the
// play position stays where the user left it, as after every track command.
TEST_F(TrackSongMenusOnce, MergeIntoAnotherTrackMakesItCurrent) {
    Load();
    SelectRow(kPiano);
    window->Command(cmd::FastForward); // to the song's end
    const int position = Transport().position;
    ASSERT_GT(position, 0);
    const SongImage before = Image();
    onDialog = [](QDialog& d) {
        Choose(d, 1070, kMelody);
        Choose(d, 1071, kBass);
        return Ok(d);
    };
    window->Action(cmd::MergeTracks)->trigger();
    EXPECT_EQ(song::Song().currentTrack, kBass);
    EXPECT_EQ(window->List()->CurrentRow(), kBass);
    SongImage expected = before;
    expected.tracks[kBass] = Merged(before.tracks[kBass], Without(before.tracks[kMelody], RowMeta));
    Expect(Image(), expected, "after the merge");
    EXPECT_EQ(Transport().position, position);

    window->Action(cmd::Undo)->trigger();
    Expect(Image(), before, "after Undo");

    SelectRow(kBass);
    onDialog = [](QDialog& d) {
        Choose(d, 1070, kMelody);
        return Ok(d);
    };
    window->Action(cmd::MergeTracks)->trigger();
    EXPECT_EQ(Transport().position, position);
}

// A merge that cannot be done says why and leaves the track the user was on current.
TEST_F(TrackSongMenusOnce, RefusedMergeKeepsTheCurrentTrack) {
    Load();
    SelectRow(kDrums);
    onDialog = [](QDialog& d) {
        Type(d, 1035, "10");
        Type(d, 1036, "10");
        return Ok(d);
    };
    window->Action(cmd::FilterChannel)->trigger(); // the drums track keeps no event
    const SongImage before = Image();
    SelectRow(kBass);
    struct Refusal {
        int from, into;
        const char* message;
    };
    for (const Refusal& r : {Refusal{kDrums, kPiano, "box:Out of memory"},
                             Refusal{kPiano, kDrums, "box:Destination track is empty"}}) {
        SCOPED_TRACE(r.message);
        log.clear();
        onDialog = [&r](QDialog& d) {
            Choose(d, 1070, r.from);
            Choose(d, 1071, r.into);
            return Ok(d);
        };
        window->Action(cmd::MergeTracks)->trigger();
        EXPECT_EQ(log, (std::vector<std::string>{"dialog:MergeTrack", r.message}));
        EXPECT_EQ(song::Song().currentTrack, kBass);
        EXPECT_EQ(window->List()->CurrentRow(), kBass);
        Expect(Image(), before, "after the refused merge");
    }
}

// Merge two channels into one track and split it by channel again: the song is as it was, but
// for the order of the tracks.
TEST_F(TrackSongMenusOnce, SplitByChannelUndoesAMerge) {
    Load();
    const SongImage before = Image();
    SelectRow(kBass);
    onDialog = [](QDialog& d) {
        Choose(d, 1070, kDrums);
        return Ok(d);
    };
    window->Action(cmd::MergeTracks)->trigger();
    onDialog = [](QDialog& d) {
        Click(d, 1040);
        return Ok(d);
    };
    window->Action(cmd::Split)->trigger();
    const SongImage after = Image();
    ASSERT_EQ(after.usedTracks, 6);
    // Channel 2 moves out first; channel 10 is the last class and stays with the texts.
    EXPECT_EQ(Without(after.tracks[5], RowMeta), Without(before.tracks[kBass], RowMeta));
    EXPECT_EQ(after.tracks[kBass],
              Merged(Without(before.tracks[kBass], [](const Event& e) { return e.IsChannel(); }),
                     Without(before.tracks[kDrums], RowMeta)));
    EXPECT_EQ(window->List()->RowCount(), 7);
}

} // namespace
} // namespace editor::test
