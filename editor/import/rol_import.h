// File > Import: an AdLib ROL song into a new song (tempo track 0, one track per voice 1-11),
// and the assignment of MIDI programs to the ROL instrument names, remembered in section
// "ROLImport" of the settings file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace editor::import {

struct RolOptions {
    bool pitchWheel = true;   // "ROLPWhl": import pitch events
    bool savePatches = true;  // "ROLSvPat": remember the assignments
    int patchBase = 1;        // "PatchBse": programs are shown from 0 or 1
    std::string settingsPath; // the settings file; empty = none is read or written
};

// One line of the assignment list: an instrument name, its program (0-127) and the index that
// the imported program changes hold until the assignments are applied.
struct RolAssignment {
    std::string name;
    int program = 0;
    int index = 0;
};
using RolAssignments = std::vector<RolAssignment>;

// The list box's text of a line: "%s\t%d\t%d" with the program shown after the patch base.
std::string AssignmentLine(const RolAssignment& line, int patchBase);

// The key under which an instrument's program is stored. Names are escaped ("%XX") where a
// character could not stand in a key or would change how the file reads.
std::string RolSettingsKey(const std::string& instrument);

// The line's index for an instrument name (whole name, any case), adding a line with the
// program stored in the settings (or the index itself) for a new name. There are only as many
// lines as MIDI has programs: a new name past them gets the last line, and goes into
// `leftOver` (once, whatever its case) when one is given.
int FindInstrument(RolAssignments& list, const std::string& name, const RolOptions& options,
                   std::vector<std::string>* leftOver = nullptr);

// Reads a ROL image into tracks 0-11 of the (empty) song and fills the list. 0 success,
// 1 failure ("Error occured while importing file" has been shown).
int ImportRolImage(const uint8_t* data, size_t size, const std::string& fileName,
                   const RolOptions& options, RolAssignments& list);
// The same from a file: "Cannot open file: %s", and the question for a file above 20 000 bytes
// (Cancel fails without a message).
int ReadRolFile(const std::string& path, const RolOptions& options, RolAssignments& list);

// Writes the chosen programs into the program changes of tracks 1-11 and, when asked, into the
// settings file.
void ApplyRolPatches(const RolAssignments& list, const RolOptions& options);

inline constexpr size_t kRolSizeWarning = 20000;
inline constexpr int kRolPrograms = 128;
inline constexpr const char* kRolSection = "ROLImport";
inline constexpr const char* kRolImportError = "Error occured while importing file";

} // namespace editor::import
