// Private profiles: INI text files of "[section]" headers and "key=value" lines, read and written
// with the platform's lookup rules.
//
// - Sections and keys match case-insensitively (ASCII) and are trimmed of blanks; so are values.
//   The first section of a name, and the first key of a name in it, is the one read and written;
//   deleting a section removes every section of that name, deleting a key every copy of it in
//   that first section, so that a later read gives the default.
// - A value wholly enclosed in a matching pair of quotes ('...' or "...") is read without them;
//   other quotes stay. Writes store the value as given.
// - Lines may end in CR LF, LF or CR. Lines starting with ";" are comments. Writing keeps every
//   other line, comment and the order as they were, and each untouched line byte for byte.
// - A write that changes nothing leaves the file alone. A write that changes something replaces
//   the file atomically (temporary file beside it, flushed, then renamed); when that fails the
//   old file is intact and the call reports failure. Writers in several processes take turns.
// - Nothing is cached: every call reads the file as it is now, so other programs' writes are seen.
//   `Profile` reads once and writes once, for a program's start-up and exit.
// - `file` is a path; a bare name (no "/") lives in the Windows directory. A "\" in it is read as
//   "/", so "<windows directory>\\quavrbox.ini" names the same file as ".../quavrbox.ini".
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// $QUAVERBOX_WINDIR when set, else $XDG_CONFIG_HOME/quaverbox, else ~/.config/quaverbox; created
// when missing. Without a trailing "/".
std::string GetWindowsDirectory();
// The same into `buffer`: the length copied, or, when `size` is too small, the size needed
// (terminator included) and nothing copied.
unsigned GetWindowsDirectory(char* buffer, unsigned size);

// The file a profile name refers to, by the rules above.
std::string ProfilePath(std::string_view file);

// Copies the value (or `defaultValue`, "" for null) into `buffer`, cut to `size` - 1 characters
// and zero-terminated; returns the number of characters copied. With a null `key`, the section's
// key names instead, with a null `section` the section names, each zero-terminated and the list
// ended by one more zero (cut to `size` - 2 characters).
uint32_t GetPrivateProfileString(const char* section, const char* key, const char* defaultValue,
                                 char* buffer, uint32_t size, const char* file);
// The value read as an integer: leading blanks, an optional sign, then decimal digits up to the
// first other character ("0x10" reads 0; wraps modulo 2^32). A missing key or a value without
// digits gives `defaultValue`. Callers keeping 16 bits cast the result ("65534" is then -2).
int GetPrivateProfileInt(const char* section, const char* key, int defaultValue, const char* file);
// Sets a key; a null `value` deletes the key, a null `key` the whole section. False when the file
// could not be written or a name or value cannot be stored (an empty key, a line break anywhere,
// "=" in a key, "]" in a section name).
bool WritePrivateProfileString(const char* section, const char* key, const char* value,
                               const char* file);

// The same reads and writes on settings text held in memory instead of a file; the three file
// functions above read the file into text and go through these, so both follow one set of rules.
uint32_t GetProfileStringInText(std::string_view text, const char* section, const char* key,
                                const char* defaultValue, char* buffer, uint32_t size);
int GetProfileIntInText(std::string_view text, const char* section, const char* key,
                        int defaultValue);
// False, and `text` unchanged, when a name or value cannot be stored.
bool WriteProfileStringInText(std::string* text, const char* section, const char* key,
                              const char* value);

// One file read once, edited in memory, and written back once by `Flush`. Flush re-reads the
// file and replays this object's edits onto it, so keys other programs wrote meanwhile survive.
// An object belongs to one thread: its reads share one parse of the text.
class Profile {
public:
    explicit Profile(std::string_view file);
    // Settings text held in memory, with no file behind it: `FlushInto` writes the edits.
    static Profile FromText(std::string text);

    const std::string& Path() const { return path_; }
    // False when the file exists but could not be read (then every read gives defaults).
    bool Readable() const { return readable_; }

    bool HasKey(std::string_view section, std::string_view key) const;
    std::string GetString(std::string_view section, std::string_view key,
                          std::string_view defaultValue) const;
    int GetInt(std::string_view section, std::string_view key, int defaultValue) const;
    std::vector<std::string> Sections() const;
    std::vector<std::string> Keys(std::string_view section) const;

    // False (and nothing recorded) when the name or value cannot be stored.
    bool WriteString(std::string_view section, std::string_view key, std::string_view value);
    void DeleteKey(std::string_view section, std::string_view key);
    void DeleteSection(std::string_view section);

    // Writes the edits made since the last flush; true when there was nothing to write or the
    // file was written.
    bool Flush();
    // The same onto settings text held in memory (the text as it is now, which other writers may
    // have changed since this object read it).
    bool FlushInto(std::string* text);

    struct Edit {
        enum Kind { Set, DeleteKey, DeleteSection } kind;
        std::string section, key, value;
    };

private:
    struct ParsedText;

    Profile() = default;
    const ParsedText& parsed() const;
    void record(Edit edit);
    void flushed(std::string text);

    std::string path_;
    std::string text_; // the file as read, with the pending edits applied
    bool readable_ = true;
    std::vector<Edit> pending_;
    mutable std::shared_ptr<const ParsedText> parsed_; // text_ parsed, made by the first read
};

} // namespace platform
