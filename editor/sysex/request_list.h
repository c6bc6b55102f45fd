// The named dump requests in section "SysExecs" of the settings file ("NumSysExec", then
// "Name%03d" and "Send%03d" from 1), the built-in requests that fill an empty list, and the
// working list of the customise dialog.
#pragma once

#include "editor/sysex/hex_text.h"

#include <string>
#include <vector>

namespace editor::sysex {

inline constexpr const char* kRequestSection = "SysExecs";
inline constexpr size_t kMaxRequestName = 32;
inline constexpr size_t kMaxRequestBytes = 128;
inline constexpr size_t kMaxEntryText = 255;
// Numbers past three digits are not read: a damaged count cannot make the list endless.
inline constexpr int kMaxRequests = 999;

struct SysExRequest {
    std::string name;
    std::string bytes; // stored form: "%02X" pairs without separators
};

// Whether `text` can be a file name's extension ("SXExt"): 1 to 3 letters or digits.
bool IsFileExtension(const std::string& text);

// The built-in requests (the editor's string table 10000-10010).
const std::vector<SysExRequest>& BuiltInRequests();

// When "NumSysExec" is 0 or missing, replaces the section with the built-in requests. The
// number of requests in the section afterwards.
int EnsureRequests(const std::string& settingsPath);
// The list as stored (after EnsureRequests); missing keys read "?".
std::vector<SysExRequest> ReadRequests(const std::string& settingsPath);
// Replaces the section with `list`. False when the file could not be written.
bool StoreRequests(const std::string& settingsPath, const std::vector<SysExRequest>& list);
// The bytes of request `position` (1 = the first), as the librarian sends them.
Bytes RequestBytes(const std::string& settingsPath, int position);

// The customise dialog's working list: entries "name\tbytes" kept sorted by their text (as a
// sorted list box does, ignoring case), and the number of the current entry.
class RequestList {
public:
    void Load(const std::vector<SysExRequest>& requests);
    std::vector<SysExRequest> Requests() const;

    int Count() const { return int(entries_.size()); }
    const std::string& Entry(int i) const { return entries_[size_t(i)]; }
    int Current() const { return current_; }
    void SetCurrent(int i) { current_ = i; }

    // Puts `name`/`bytes` in place of the current entry (or adds it when there is none) and
    // returns its new position, which becomes current.
    int Replace(const std::string& name, const Bytes& bytes);
    // Adds the empty entry (it sorts first) and makes it current.
    int AddEmpty();
    // Deletes the current entry; the entry now at its place (or the last) becomes current.
    // False when there was none.
    bool DeleteCurrent();

    static std::string NameOf(const std::string& entry);
    static std::string BytesOf(const std::string& entry);
    static std::string MakeEntry(const std::string& name, const std::string& bytes);

private:
    int Insert(std::string entry);

    std::vector<std::string> entries_;
    int current_ = 0;
};

} // namespace editor::sysex
