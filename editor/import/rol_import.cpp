/*
 * Turns a parsed ROL song into track records in two stages. ReadRolFile loads the file and
 * ImportRolImage fills the tempo track and then the voices, while FindInstrument gives each
 * instrument name an index that serves as a provisional program number. ApplyRolPatches later
 * replaces those indexes with the chosen programs, using the same assignment list. Both stages
 * work on the song's current track, so each track is switched to, locked, changed, unlocked and
 * committed, in that order.
 */
#include "editor/import/rol_import.h"

#include "editor/import/file_image.h"
#include "editor/import/rol_reader.h"
#include "platform/profile.h"
#include "song/song_ui.h"
#include "song/track_storage.h"
#include "song/track_table.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <strings.h>

namespace editor::import {

namespace {

constexpr uint8_t kNoteOn = 0x90;
constexpr uint8_t kProgramChange = 0xC0;
constexpr uint8_t kPitchWheel = 0xE0;
constexpr uint8_t kDefaultVelocity = 64;

// Hundredths of a beat per minute, or -1 when the tempo cannot be held (not a number, zero,
// negative, or faster than a record can say).
long TempoValue(float basic, float multiplier) {
    // Adding a half before truncating rounds to the nearest hundredth: 120 * 1.0 gives 12000.5,
    // kept as 12000. The upper limit of 65535 is 655.35 beats per minute.
    double v = double(multiplier) * double(basic) * 100.0 + 0.5;
    if (!std::isfinite(v))
        return -1;
    v = std::trunc(v);
    if (v < 1.0 || v > 65535.0)
        return -1;
    return long(v);
}

// Scales 1.0 to full velocity, so 0.5 gives 63.5 and is cut to 63. Not-a-number is caught first
// because clamping would not remove it; infinities are clamped.
uint8_t VelocityOf(float multiplier) {
    double v = double(multiplier) * 127.0;
    if (std::isnan(v))
        return 127;
    v = std::trunc(v);
    return uint8_t(std::clamp(v, 1.0, 127.0)); // a velocity of 0 would end the note
}

// Scales 1.0 to the wheel's centre, 8192; 1.5 gives 12288, and 2.0 is held at 16383, the largest
// 14-bit value.
uint16_t BendOf(float multiplier) {
    double v = double(multiplier) * 8192.0;
    if (std::isnan(v))
        return 8192;
    return uint16_t(std::clamp(std::trunc(v), 0.0, 16383.0));
}

// The field must have room for kNameLength characters and the closing zero; longer names are cut.
void CopyName(char* field, const std::string& text) {
    size_t n = std::min<size_t>(text.size(), song::kNameLength);
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

std::string BaseName(const std::string& path) {
    size_t cut = path.find_last_of("/\\:");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// Returns false so that a caller can report and leave in one statement.
bool Fail() {
    song::Ui().Report(kRolImportError);
    return false;
}

bool ImportTempoTrack(const RolSong& rol, const std::string& fileName) {
    // The timebase is stored as a signed 16-bit number, and zero ticks per beat would give no
    // usable time scale.
    if (rol.ticksPerBeat == 0 || rol.ticksPerBeat > 32767)
        return Fail();
    // All tempos are converted before the track is touched, so one bad value fails the import
    // without leaving a half-filled tempo track.
    std::vector<long> tempos;
    for (const RolTempoEvent& e : rol.tempos) {
        long value = TempoValue(rol.basicTempo, e.multiplier);
        if (value < 0)
            return Fail();
        tempos.push_back(value);
    }
    if (song::SwitchTrack(0) != 0)
        return Fail();
    song::NotesLock records;
    if (!records)
        return Fail();
    records.MarkChanged();
    song::TrackTable& s = song::Song();
    CopyName(s[0].name, BaseName(fileName));
    song::AddRecord(
        song::MakeRecord(0, song::kTimeSignatureRecord, uint8_t(rol.beatsPerMeasure & 0xFF), 2));
    s.timebase = int16_t(rol.ticksPerBeat);
    for (size_t i = 0; i < tempos.size(); ++i)
        song::AddRecord(
            song::MakeRecord(rol.tempos[i].time, song::kTempoRecord, 0, 0, uint16_t(tempos[i])));
    records.Unlock();
    return song::CommitTrack(false) == 0;
}

bool ImportVoice(const RolVoice& voice, int track, const RolOptions& options, RolAssignments& list,
                 std::vector<std::string>& leftOver) {
    // The current track is checked as well, because the records would otherwise be added to
    // another track. Failures here are silent; ImportRolImage shows the message once.
    if (song::SwitchTrack(track) != 0 || song::Song().currentTrack != track)
        return false;
    song::WaitCursor wait;
    song::NotesLock r;
    if (!r)
        return false;
    r.MarkChanged();
    song::TrackEntry& row = song::Song()[track];

    uint32_t time = 0;
    for (const RolNote& n : voice.notes) {
        // Note number 0 is a rest: it adds no record but still moves time on. After a note of 60
        // ticks and a rest of 30, the next note starts at 90.
        if (n.number != 0) {
            uint8_t key = uint8_t(std::min<uint16_t>(n.number, 127));
            uint16_t duration = std::min<uint16_t>(n.duration, song::kMaxNoteDuration);
            song::AddRecord(song::MakeRecord(time, kNoteOn, key, kDefaultVelocity, duration));
        }
        // Time moves by the full length even where the stored duration was capped, so later notes
        // keep their place.
        time += n.duration;
    }
    song::Ui().PumpMessages();

    for (const RolTimbreEvent& e : voice.timbres) {
        // The first timbre names the track and the next one fills the instrument field, each only
        // while that field is empty.
        if (row.name[0] == '\0')
            CopyName(row.name, e.name);
        else if (row.instrument[0] == '\0')
            CopyName(row.instrument, e.name);
        int index = FindInstrument(list, e.name, options, &leftOver);
        song::AddRecord(song::MakeRecord(e.time, kProgramChange, uint8_t(index), 255));
    }
    song::Ui().PumpMessages();

    // Each note takes the volume in force at its start: full before the first volume event.
    int total = song::Expanded().eventTotal;
    // One forward pass over both lists, which needs records and volumes in time order. With
    // volumes 0.5 at 0 and 1.0 at 100, a note at 50 gets 63 and one at 100 already gets 127.
    size_t next = 0;
    uint8_t velocity = 127;
    for (int i = 0; i < total; ++i) {
        while (next < voice.volumes.size() && voice.volumes[next].time <= r[i].Time())
            velocity = VelocityOf(voice.volumes[next++].multiplier);
        if (r[i].status == kNoteOn)
            r[i].data2 = velocity;
    }
    song::Ui().PumpMessages();

    if (options.pitchWheel) {
        for (const RolValueEvent& e : voice.pitches) {
            uint16_t b = BendOf(e.multiplier);
            // The low seven bits go first, then the high seven: 8192 becomes 0 and 64.
            song::AddRecord(
                song::MakeRecord(e.time, kPitchWheel, uint8_t(b & 0x7F), uint8_t((b >> 7) & 0x7F)));
        }
    }
    r.Unlock();
    return song::CommitTrack(false) == 0;
}

} // namespace

std::string AssignmentLine(const RolAssignment& line, int patchBase) {
    return song::Format("%s\t%d\t%d", line.name.c_str(), line.program + patchBase, line.index);
}

std::string RolSettingsKey(const std::string& instrument) {
    static const char* kHex = "0123456789ABCDEF";
    std::string key;
    for (unsigned char c : instrument) {
        // The percent sign is escaped too, so different names cannot share an escaped form; "Bass
        // 1" becomes "Bass%201". The test for control characters comes first because strchr would
        // also match a zero byte.
        if (c <= ' ' || c >= 0x7F || std::strchr("%=;[]\"'", c) != nullptr) {
            key += '%';
            key += kHex[c >> 4];
            key += kHex[c & 15];
        } else {
            key += char(c);
        }
    }
    return key;
}

int FindInstrument(RolAssignments& list, const std::string& name, const RolOptions& options,
                   std::vector<std::string>* leftOver) {
    auto same = [&name](const std::string& other) {
        return strcasecmp(other.c_str(), name.c_str()) == 0;
    };
    for (const RolAssignment& line : list)
        if (same(line.name))
            return line.index;
    // The list is full at 128 lines, so the shared index is 127 and still fits a MIDI data byte.
    if (int(list.size()) >= kRolPrograms) {
        // The index is the program change's data byte until the patches are applied.
        if (leftOver && std::none_of(leftOver->begin(), leftOver->end(), same))
            leftOver->push_back(name);
        return list.back().index;
    }
    RolAssignment line;
    line.name = name;
    // The index is the line's position when added. ApplyRolPatches looks programs up by it, so it
    // must not change between import and applying.
    line.index = int(list.size());
    line.program = line.index;
    std::string key = RolSettingsKey(name);
    if (!options.settingsPath.empty() && !key.empty())
        line.program = platform::GetPrivateProfileInt(kRolSection, key.c_str(), line.index,
                                                      options.settingsPath.c_str());
    // The settings file can hold any number, so it is brought into the MIDI range.
    line.program = std::clamp(line.program, 0, 127);
    list.push_back(line);
    return line.index;
}

int ImportRolImage(const uint8_t* data, size_t size, const std::string& fileName,
                   const RolOptions& options, RolAssignments& list) {
    RolSong rol;
    if (!ParseRol(data, size, rol)) {
        Fail();
        return 1;
    }
    if (!ImportTempoTrack(rol, fileName))
        return 1;
    std::vector<std::string> leftOver;
    // Voice 0 goes to track 1, as track 0 holds the tempo. A failure stops here and leaves the
    // tracks already filled.
    for (int v = 0; v < kRolVoices; ++v)
        if (!ImportVoice(rol.voices[size_t(v)], v + 1, options, list, leftOver)) {
            Fail();
            return 1;
        }
    if (!leftOver.empty())
        song::Ui().Report(song::Format("Only %d instruments can have a patch of their own: %zu "
                                       "more were left on the last one, %s.",
                                       kRolPrograms, leftOver.size(), list.back().name.c_str()));
    return 0;
}

int ReadRolFile(const std::string& path, const RolOptions& options, RolAssignments& list) {
    FileImage image;
    if (image.Open(path) != 0)
        return 1;
    // Asked between Open and Read, so a refusal costs no reading.
    if (image.Size() > kRolSizeWarning &&
        !song::Ui().Ask("Warning: A file this big takes a while to import."))
        return 1;
    if (image.Read() != 0)
        return 1;
    return ImportRolImage(image.Data(), image.Size(), path, options, list);
}

// Run this once per import: it takes each program change's data byte as an index, and afterwards
// that byte is a real program. With index 2 assigned program 40, a stored 2 becomes 40, and a
// second run would look up 40 as an index.
void ApplyRolPatches(const RolAssignments& list, const RolOptions& options) {
    // With 256 entries, any data byte is a valid position.
    std::array<uint8_t, 256> table{};
    for (const RolAssignment& line : list) {
        if (line.index >= 0 && line.index < int(table.size()))
            table[size_t(line.index)] = uint8_t(std::clamp(line.program, 0, 127));
        if (!options.savePatches || options.settingsPath.empty())
            continue;
        std::string key = RolSettingsKey(line.name);
        if (key.empty())
            continue;
        std::string value = std::to_string(line.program);
        char stored[16] = {};
        platform::GetPrivateProfileString(kRolSection, key.c_str(), "", stored, sizeof stored,
                                          options.settingsPath.c_str());
        // Writes only values that differ; a missing key reads as empty and so is written.
        if (value != stored)
            platform::WritePrivateProfileString(kRolSection, key.c_str(), value.c_str(),
                                                options.settingsPath.c_str());
    }
    int used = song::Song().usedTracks;
    for (int track = 1; track <= kRolVoices && track < used; ++track) {
        if (song::SwitchTrack(track) != 0 || song::Song().currentTrack != track)
            return;
        {
            // The inner block releases the lock before the track is committed.
            song::NotesLock r;
            if (!r)
                return;
            r.MarkChanged();
            for (int i = 0; i < song::Expanded().eventTotal; ++i)
                if (r[i].status == kProgramChange)
                    r[i].data1 = table[r[i].data1];
        }
        if (song::CommitTrack(false) != 0)
            return;
    }
}

} // namespace editor::import
