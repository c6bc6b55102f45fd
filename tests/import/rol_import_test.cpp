// ROL songs into tracks: tempo track, voices of notes, instruments through "ROLImport",
// volumes and pitch bends, and files that must be refused.
#include "import_test_support.h"

#include "editor/import/rol_import.h"
#include "editor/import/rol_reader.h"
#include "platform/profile.h"
#include "song/smf_reader.h"
#include "song/smf_writer.h"

#include <cmath>
#include <limits>
#include <ostream>

using namespace importtest;
using editor::import::RolAssignments;
using editor::import::RolOptions;

namespace {

// Builds an image from a spec and imports it from memory. `list` receives the instrument lines; a
// test may edit their programs and then hand the list to ApplyRolPatches, which writes them into
// the tracks and, if the options say so, the settings file.
class ImportRol : public ImportTest {
protected:
    RolOptions Options() {
        RolOptions o;
        o.settingsPath = settings;
        return o;
    }
    int Import(const RolSpec& spec, RolOptions options) {
        // The path given here is only a label for the in-memory image; its last part becomes the
        // name of track 0.
        Bytes image = BuildRol(spec);
        return editor::import::ImportRolImage(image.data(), image.size(), "c:\\songs\\demo.rol",
                                              options, list);
    }
    int Import(const RolSpec& spec) { return Import(spec, Options()); }
    RolAssignments list;
};

TEST_F(ImportRol, TempoTrackAndAVoiceBecomeExactTracks) {
    RolSpec spec;
    spec.ticksPerBeat = 4;
    spec.beatsPerMeasure = 3;
    // Each tempo is the basic tempo times the multiplier, kept in hundredths of a beat per minute:
    // 120 * 1.5 = 180 gives 18000, and 120 * 0.5 = 60 gives 6000.
    spec.tempos = {{0, 1.5f}, {8, 0.5f}};
    spec.voices[0].totalLength = 10;
    // The rest of 2 makes no record but moves time on: 62 starts at 4 + 2 = 6. The durations add
    // up to the voice's length of 10.
    spec.voices[0].notes = {{60, 4}, {0, 2}, {62, 4}};
    spec.voices[0].timbres = {{0, "PIANO1"}};
    ASSERT_EQ(Import(spec), 0) << (ui.messages.empty() ? "" : ui.messages[0]);
    EXPECT_TRUE(ui.messages.empty());

    song::TrackTable& s = song::Song();
    EXPECT_EQ(s.usedTracks, 12);
    EXPECT_EQ(s.timebase, 4);
    EXPECT_STREQ(s[0].name, "demo.rol");
    // The record at 0 with status 10 carries the 3 beats per measure in its first data byte.
    EXPECT_EQ(Show(Records(0)),
              (std::vector<std::string>{"0:00 0 0 18000", "0:10 3 2 0", "8:00 0 0 6000"}));
    EXPECT_STREQ(s[1].name, "PIANO1");
    // Without volume events the notes get velocity 127.
    EXPECT_EQ(Show(Records(1)),
              (std::vector<std::string>{"0:C0 0 0 0", "0:90 60 127 4", "6:90 62 127 4"}));
    for (int track = 2; track <= 11; ++track)
        EXPECT_TRUE(Records(track).empty()) << track;
}

TEST_F(ImportRol, AnImportedSongSavesAsAMidiFileAndLoadsBackTheSame) {
    RolSpec spec;
    spec.ticksPerBeat = 120;
    spec.tempos = {{0, 1.0f}, {480, 1.25f}};
    for (int v = 0; v < 11; ++v) {
        // 480 + 240 + 240 ticks: a note, a rest and a note starting at 720, the tick where the
        // pitch event also falls.
        spec.voices[size_t(v)].totalLength = 960;
        spec.voices[size_t(v)].notes = {{uint16_t(40 + v), 480}, {0, 240}, {uint16_t(50 + v), 240}};
        spec.voices[size_t(v)].timbres = {{0, v % 2 ? "BASS1" : "PIANO1"}};
        spec.voices[size_t(v)].volumes = {{0, 0.75f}};
        spec.voices[size_t(v)].pitches = {{720, 1.5f}};
    }
    ASSERT_EQ(Import(spec), 0);
    // Patches are applied before the tracks are recorded as text, so the comparison covers the
    // song as it is saved.
    editor::import::ApplyRolPatches(list, Options());
    std::vector<std::vector<std::string>> before;
    for (int t = 0; t < 12; ++t)
        before.push_back(Show(Records(t)));
    ASSERT_EQ(song::WriteSongFile(Path("song.mid")), 0);

    // Opening the file replaces the song in memory, which is why `before` holds text copies.
    ASSERT_EQ(song::OpenSong(Path("song.mid")), 0);
    EXPECT_EQ(song::Song().usedTracks, 12);
    EXPECT_EQ(song::Song().timebase, 120);
    for (int t = 0; t < 12; ++t)
        EXPECT_EQ(Show(Records(t)), before[size_t(t)]) << "track " << t;
    // Volume 0.75 gives 127 * 0.75 = 95.25, cut to 95. Pitch 1.5 gives 8192 * 1.5 = 12288, which
    // is 96 * 128, so the data bytes are 0 and 96. At the same tick the bend comes before the note
    // it applies to.
    EXPECT_EQ(before[1], (std::vector<std::string>{"0:C0 0 0 0", "0:90 40 95 480", "720:E0 0 96 0",
                                                   "720:90 50 95 240"}));
}

TEST_F(ImportRol, InstrumentsShareLinesAndTakeStoredPrograms) {
    // Stored before the import, because that is when the programs of known instruments are looked
    // up.
    ASSERT_TRUE(platform::WritePrivateProfileString("ROLImport", "PIANO1", "5", settings.c_str()));
    RolSpec spec;
    spec.voices[0].timbres = {{0, "PIANO1"}, {4, "PIANO"}};
    // "piano1" differs only in case and must join the first line; "PIANO" is a prefix of that name
    // and must not.
    spec.voices[1].timbres = {{0, "piano1"}, {2, "BRASS"}};
    ASSERT_EQ(Import(spec), 0);

    ASSERT_EQ(list.size(), 3u) << "a whole name matches, not a prefix";
    // A line shows the name, the program plus the given base, and the line's index. PIANO1 has the
    // stored 5, shown as 6; PIANO and BRASS have nothing stored and take their index as program.
    EXPECT_EQ(editor::import::AssignmentLine(list[0], 1), "PIANO1\t6\t0");
    EXPECT_EQ(editor::import::AssignmentLine(list[1], 1), "PIANO\t2\t1");
    EXPECT_EQ(editor::import::AssignmentLine(list[2], 0), "BRASS\t2\t2");
    EXPECT_STREQ(song::Song()[1].name, "PIANO1");
    EXPECT_STREQ(song::Song()[1].instrument, "PIANO");

    // Only the list changes here; ApplyRolPatches carries the new number to the tracks and the
    // settings.
    list[1].program = 40;
    editor::import::ApplyRolPatches(list, Options());
    auto programs = [](int track) {
        std::vector<int> out;
        for (const auto& r : Records(track))
            if (r.status == 0xC0)
                out.push_back(r.data1);
        return out;
    };
    EXPECT_EQ(programs(1), (std::vector<int>{5, 40}));
    EXPECT_EQ(programs(2), (std::vector<int>{5, 2}));
    // The default of -1 cannot be taken for a program, so a missing key would show.
    EXPECT_EQ(platform::GetPrivateProfileInt("ROLImport", "PIANO", -1, settings.c_str()), 40);
    EXPECT_EQ(platform::GetPrivateProfileInt("ROLImport", "BRASS", -1, settings.c_str()), 2);
}

// More instrument names than MIDI has programs: the names past the 128th share the last line,
// and the user hears how many did.
TEST_F(ImportRol, InstrumentsPastTheLastProgramShareTheLastLine) {
    RolSpec spec;
    char name[16];
    for (int i = 0; i < 140; ++i) {
        std::snprintf(name, sizeof name, "I%03d", i);
        // The first 100 names go to voice 0 and the other 40 to voice 1, so the limit of 128 is
        // crossed inside the second voice.
        spec.voices[i < 100 ? 0 : 1].timbres.push_back({uint16_t(i), name});
    }
    // This repeats I139, so it must not raise the number reported: 140 names less 128 lines leaves
    // 12.
    spec.voices[1].timbres.push_back({200, "i139"}); // the same name in another case
    ASSERT_EQ(Import(spec), 0);
    EXPECT_EQ(ui.messages, std::vector<std::string>{"Only 128 instruments can have a patch of "
                                                    "their own: 12 more were left on the last "
                                                    "one, I127."});
    ASSERT_EQ(list.size(), 128u);
    EXPECT_EQ(list.back().index, 127);
    std::vector<int> programs;
    for (const auto& r : Records(2))
        if (r.status == 0xC0)
            programs.push_back(r.data1);
    // 40 names and the repeat make 41 program changes on track 2. I127, the last with a line of
    // its own, is at position 27; I128, at 28, already shares it.
    ASSERT_EQ(programs.size(), 41u);
    EXPECT_EQ(programs[27], 127);
    EXPECT_EQ(programs[28], 127);
    EXPECT_EQ(programs.back(), 127);

    // Changing the shared line must move each instrument on it, including the repeated name at the
    // end, while I100 keeps 100.
    list.back().program = 90;
    editor::import::ApplyRolPatches(list, Options());
    programs.clear();
    for (const auto& r : Records(2))
        if (r.status == 0xC0)
            programs.push_back(r.data1);
    EXPECT_EQ(programs[0], 100);
    EXPECT_EQ(programs.back(), 90);
}

TEST_F(ImportRol, AssignmentsAreNotStoredWithoutSavePatches) {
    RolSpec spec;
    spec.voices[0].timbres = {{0, "ORGAN"}};
    RolOptions o = Options();
    // Turns off only the writing to the settings file; the tracks must still get the edited
    // program.
    o.savePatches = false;
    ASSERT_EQ(Import(spec, o), 0);
    list[0].program = 19;
    editor::import::ApplyRolPatches(list, o);
    EXPECT_EQ(platform::GetPrivateProfileInt("ROLImport", "ORGAN", -1, settings.c_str()), -1);
    EXPECT_EQ(Records(1)[0].data1, 19);
}

TEST_F(ImportRol, NamesFromTheFileAreEscapedAsKeys) {
    RolSpec spec;
    // In a settings file "=" ends the key, while brackets and ";" can be read as a section or a
    // comment, and a space at the front would be lost. Each is written as % and its hex code
    // instead.
    spec.voices[0].timbres = {{0, "A=B;[x]"}, {1, " SP"}};
    ASSERT_EQ(Import(spec), 0);
    list[0].program = 7;
    list[1].program = 8;
    editor::import::ApplyRolPatches(list, Options());
    EXPECT_EQ(editor::import::RolSettingsKey("A=B;[x]"), "A%3DB%3B%5Bx%5D");
    EXPECT_EQ(editor::import::RolSettingsKey("PIANO1"), "PIANO1");
    EXPECT_EQ(platform::GetPrivateProfileInt("ROLImport", "A%3DB%3B%5Bx%5D", -1, settings.c_str()),
              7);
    EXPECT_EQ(platform::GetPrivateProfileInt("ROLImport", "%20SP", -1, settings.c_str()), 8);

    // A second import finds them again.
    song::NewSong();
    // The list starts empty again, so the programs 7 and 8 found below can come only from the
    // settings file.
    list.clear();
    ASSERT_EQ(Import(spec), 0);
    EXPECT_EQ(list[0].program, 7);
    EXPECT_EQ(list[1].program, 8);
}

TEST_F(ImportRol, VolumesAndPitchBendsStayInsideMidiRanges) {
    RolSpec spec;
    RolVoiceSpec& v = spec.voices[0];
    v.totalLength = 50;
    // The first four notes cover 40 of the 50 ticks and the last runs far past the end, which is
    // accepted: notes must reach the length, not match it. Number 200 is limited to 127, and
    // duration 0xFFFF to 65534.
    v.notes = {{60, 10}, {61, 10}, {62, 10}, {200, 10}, {64, 0xFFFF}};
    // Volumes become velocities: 127 * 0.5 = 63.5 is cut to 63, and 2.0 is limited to 127. Zero
    // becomes 1, because a note-on with velocity 0 means note-off in MIDI.
    v.volumes = {{10, 0.5f}, {20, 0.0f}, {30, 2.0f}};
    // 1.0 is the centre, 8192, sent as 0 and 64. 2.0 would be 16384, one more than 14 bits hold,
    // so it stops at 127 127. NaN falls back to the centre.
    v.pitches = {{0, 1.0f}, {5, 2.0f}, {6, 0.0f}, {7, std::numeric_limits<float>::quiet_NaN()}};
    ASSERT_EQ(Import(spec), 0);
    EXPECT_EQ(Show(Records(1)),
              (std::vector<std::string>{
                  "0:E0 0 64 0", "0:90 60 127 10", "5:E0 127 127 0", "6:E0 0 0 0", "7:E0 0 64 0",
                  "10:90 61 63 10", "20:90 62 1 10", "30:90 127 127 10", "40:90 64 127 65534"}));

    song::NewSong();
    RolOptions o = Options();
    o.pitchWheel = false;
    ASSERT_EQ(Import(spec, o), 0);
    for (const auto& r : Records(1))
        EXPECT_NE(r.status, 0xE0);
}

TEST_F(ImportRol, ANineCharacterNameEndsAtItsField) {
    RolSpec spec;
    spec.voices[0].timbres = {{0, "ABCDEFGHI"}};
    Bytes image = BuildRol(spec);
    // The 3 bytes after the name are not zero: the name must not run into them.
    size_t at = 182 + 21 + 6 + 17 + 17 + 2 + 9;
    // The offset adds the header (182), the tempo heading (21) and its one event (6), the headings
    // of a voice without notes (17) and of its timbres (17), then the time (2) and the name (9):
    // byte 254.
    image[at] = 'X';
    image[at + 1] = 'Y';
    ASSERT_EQ(editor::import::ImportRolImage(image.data(), image.size(), "a.rol", Options(), list),
              0);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].name, "ABCDEFGHI");
}

// One way to spoil a good song. `damage` either changes the spec and leaves the image empty, or
// builds the image itself and alters its bytes. It is a plain function pointer, so the lambdas
// given to it cannot capture anything.
struct Refused {
    const char* label;
    void (*damage)(RolSpec&, Bytes&);
};
// CTest lists a case by its label, not by its bytes.
void PrintTo(const Refused& c, std::ostream* os) {
    *os << c.label;
}

class ImportRolRefused : public ImportRol, public ::testing::WithParamInterface<Refused> {};

TEST_P(ImportRolRefused, WithTheImportMessage) {
    RolSpec spec;
    spec.voices[0].totalLength = 4;
    spec.voices[0].notes = {{60, 4}};
    Bytes image;
    GetParam().damage(spec, image);
    // An empty image means that only the spec was changed, so it is built now, after the change.
    if (image.empty())
        image = BuildRol(spec);
    EXPECT_EQ(editor::import::ImportRolImage(image.data(), image.size(), "x.rol", Options(), list),
              1);
    // Each kind of damage must give this one message and no second one.
    EXPECT_EQ(ui.messages, std::vector<std::string>{"Error occured while importing file"});
}

// In the last case a single note of 4 ticks faces a length of 9. With no note count in the image,
// the place where another note would stand holds the start of the "Timbre" name.
INSTANTIATE_TEST_SUITE_P(
    ImportRolCases, ImportRolRefused,
    ::testing::Values(
        Refused{"ticks per beat 0", [](RolSpec& s, Bytes&) { s.ticksPerBeat = 0; }},
        Refused{"ticks per beat 32768", [](RolSpec& s, Bytes&) { s.ticksPerBeat = 32768; }},
        Refused{"tempo not a number",
                [](RolSpec& s, Bytes&) { s.basicTempo = std::numeric_limits<float>::quiet_NaN(); }},
        Refused{"tempo infinite",
                [](RolSpec& s, Bytes&) {
                    // The basic tempo is still valid here; only the multiplier makes the product
                    // infinite.
                    s.tempos = {{0, std::numeric_limits<float>::infinity()}};
                }},
        Refused{"tempo zero",
                [](RolSpec& s, Bytes&) {
                    s.tempos = {{0, 0.0f}};
                }},
        Refused{"tempo too fast",
                [](RolSpec& s, Bytes&) {
                    // 120 * 6 is 720 beats per minute, or 72000 in hundredths, which is more than
                    // 16 bits can hold.
                    s.tempos = {{0, 6.0f}};
                }},
        Refused{"wrong voice name", [](RolSpec& s, Bytes&) { s.voices[3].voiceTag = "voix"; }},
        Refused{"header cut short",
                [](RolSpec& s, Bytes& b) {
                    b = BuildRol(s);
                    // 100 bytes still include the beat fields at 44 to 47 but end inside the
                    // 182-byte header.
                    b.resize(100);
                }},
        Refused{"tempo count past the end",
                [](RolSpec& s, Bytes& b) {
                    b = BuildRol(s);
                    // The count follows the 15-byte name and the 4-byte basic tempo. 65535 events
                    // of 6 bytes would need 393210 bytes, far more than the image has.
                    b[182 + 19] = 0xFF;
                    b[182 + 20] = 0xFF;
                }},
        Refused{"last voice cut short",
                [](RolSpec& s, Bytes& b) {
                    b = BuildRol(s);
                    // The image ends with the count of the last voice's empty pitch list, so this
                    // leaves half a count.
                    b.resize(b.size() - 1);
                }},
        Refused{"notes never reach the length",
                [](RolSpec& s, Bytes&) { s.voices[0].totalLength = 9; }}),
    [](const auto& info) {
        // Test names may not contain spaces, so only letters and digits are kept: "ticks per beat
        // 0" becomes "ticksperbeat0". Labels must still differ after that.
        std::string name;
        for (char c : std::string(info.param.label))
            if (std::isalnum(static_cast<unsigned char>(c)))
                name += c;
        return name;
    });

TEST_F(ImportRol, FilesAreReadWithTheSizeQuestionAboveTwentyThousandBytes) {
    RolSpec spec;
    Bytes image = BuildRol(spec);
    // The two sizes stand on either side of the limit: 20000 is read without asking, 20001 asks
    // once. The zeros after the last voice must not disturb the import.
    for (size_t size : {size_t(20000), size_t(20001)}) {
        Bytes padded = image;
        padded.resize(size, 0);
        WriteFile(Path("big.rol"), padded);
        // Song, list and recorded messages are reset for each size, so the question count belongs
        // to this read alone.
        song::NewSong();
        list.clear();
        ui.Clear();
        EXPECT_EQ(editor::import::ReadRolFile(Path("big.rol"), Options(), list), 0);
        EXPECT_EQ(ui.questions.size(), size > 20000 ? 1u : 0u) << size;
    }
    EXPECT_EQ(ui.questions[0], "Warning: A file this big takes a while to import.");

    ui.Clear();
    song::NewSong();
    // The file is still the one of 20001 bytes, so the question comes up and is declined. That
    // gives 1 like a failure, but with no message, since the user made the choice.
    ui.answers = {false};
    EXPECT_EQ(editor::import::ReadRolFile(Path("big.rol"), Options(), list), 1);
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_EQ(song::Song().usedTracks, 0);

    // A file that cannot be opened is reported with its path, not with the general import message.
    EXPECT_EQ(editor::import::ReadRolFile(Path("missing.rol"), Options(), list), 1);
    EXPECT_EQ(ui.messages.back(), "Cannot open file: " + Path("missing.rol"));
}

} // namespace
