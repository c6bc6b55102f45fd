/*
 * Parses INI text into lines that are views into that text, finds sections and keys among them,
 * and applies edits line by line so that the other lines come back unchanged. A plain read builds
 * a document for one lookup, while Profile keeps its parse until an edit or a flush drops it. A
 * write is first checked for names and values that would not read back, then becomes an Edit. For
 * a file, the edits are replayed under the folder lock onto a fresh read; for text in memory, the
 * same replay runs on the caller's string. Profile also applies each edit to its own text at once
 * and holds it as pending until a flush.
 */
#include "platform/profile.h"

#include "platform/atomic_file.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <list>
#include <optional>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// ---- Text helpers ---------------------------------------------------------------------------

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// Folds only A to Z, independent of the locale. Other bytes must match exactly, so names that
// differ only in the case of a non-ASCII letter are different names.
bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = char(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

// Strips one pair at most. The size test keeps a lone quote character, whose front and back are
// the same byte, from being taken for a pair.
std::string_view unquote(std::string_view v) {
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        return v.substr(1, v.size() - 2);
    return v;
}

// Gives nothing when no digit follows the blanks and sign, so the caller can fall back to its
// default. For "-12ms", n reaches 12, the loop stops at "m", and 0 - 12 modulo 2^32 converts to
// -12.
std::optional<int> parseInt(std::string_view v) {
    size_t i = 0;
    while (i < v.size() && isBlank(v[i]))
        ++i;
    bool negative = false;
    if (i < v.size() && (v[i] == '-' || v[i] == '+'))
        negative = v[i++] == '-';
    const size_t firstDigit = i;
    // Unsigned, so that too many digits wrap instead of overflowing a signed int, which would be
    // undefined: "4294967297" gives 1.
    uint32_t n = 0;
    while (i < v.size() && v[i] >= '0' && v[i] <= '9')
        n = n * 10u + uint32_t(v[i++] - '0');
    if (i == firstDigit)
        return std::nullopt;
    return static_cast<int>(negative ? 0u - n : n);
}

bool hasLineBreak(std::string_view s) {
    return s.find_first_of("\r\n") != std::string_view::npos;
}

// ---- The document: the file's lines, each with its own line ending --------------------------

// Views into the text the document was made from, or into the document's own storage for the
// lines an edit wrote: every read parses the whole text, so lines are not copied.
struct Line {
    std::string_view text;
    std::string_view eol;
};

class Document {
public:
    // `text` must outlive the document.
    explicit Document(std::string_view text) {
        // The byte order mark is set aside so that a header on the first line still starts with
        // "["; Text() puts it back in front.
        if (text.substr(0, 3) == "\xEF\xBB\xBF") {
            bom_ = text.substr(0, 3);
            text.remove_prefix(3);
        }
        // A first pass with an empty callback only counts the lines; the second one stores them
        // without the vector growing.
        lines_.reserve(eachLine(text, [](std::string_view, std::string_view) {}));
        eachLine(text, [this](std::string_view line, std::string_view eol) {
            lines_.push_back({line, eol});
            // Only a last line can lack an ending, so this settles on the first line's ending.
            // Lines added later use it, which keeps a CR LF file in CR LF.
            if (eol_.empty())
                eol_ = eol;
        });
        if (eol_.empty())
            eol_ = "\n";
    }
    // A copy's views would still point into the original's owned_ strings and dangle once the
    // original is gone.
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    // Sums the sizes first so that the result is built in one allocation. With no edit applied, it
    // gives back the input byte for byte.
    std::string Text() const {
        size_t size = bom_.size();
        for (const Line& l : lines_)
            size += l.text.size() + l.eol.size();
        std::string out;
        out.reserve(size);
        out += bom_;
        for (const Line& l : lines_) {
            out += l.text;
            out += l.eol;
        }
        return out;
    }

    // The result is a view into the source text or into owned_, so it must be used or copied
    // before either goes away. An entry such as "key=" gives an empty value, which is not the same
    // as no value.
    std::optional<std::string_view> Get(std::string_view section, std::string_view key) const {
        auto [begin, end] = sectionRange(section);
        for (size_t i = begin; i < end; ++i) {
            std::string_view k, v;
            if (keyValue(lines_[i].text, &k, &v) && sameName(k, key))
                return v;
        }
        return std::nullopt;
    }

    // A repeated section is listed once, in the spelling and at the place of its first header.
    std::vector<std::string> Sections() const {
        std::vector<std::string> names;
        for (const Line& l : lines_) {
            std::string_view name;
            if (!header(l.text, &name))
                continue;
            bool seen = std::any_of(names.begin(), names.end(),
                                    [&](const std::string& n) { return sameName(n, name); });
            if (!seen)
                names.emplace_back(name);
        }
        return names;
    }

    // Looks only at the first section of that name, as Get does, so keys found only in a later
    // duplicate section are not listed.
    std::vector<std::string> Keys(std::string_view section) const {
        std::vector<std::string> keys;
        auto [begin, end] = sectionRange(section);
        for (size_t i = begin; i < end; ++i) {
            std::string_view k, v;
            if (!keyValue(lines_[i].text, &k, &v))
                continue;
            bool seen = std::any_of(keys.begin(), keys.end(),
                                    [&](const std::string& n) { return sameName(n, k); });
            if (!seen)
                keys.emplace_back(k);
        }
        return keys;
    }

    // True when the document changed.
    bool Apply(const Profile::Edit& e) {
        switch (e.kind) {
        case Profile::Edit::Set:
            return set(e.section, e.key, e.value);
        case Profile::Edit::DeleteKey:
            return deleteKey(e.section, e.key);
        case Profile::Edit::DeleteSection:
            return deleteSection(e.section);
        }
        return false;
    }

private:
    // Calls `f` with each line and its line ending ("" for a last line without one); returns
    // the number of lines. Counted first, so that the lines take one allocation: every read
    // parses the whole text.
    template <class F> static size_t eachLine(std::string_view text, F f) {
        size_t count = 0, start = 0;
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] != '\r' && text[i] != '\n')
                continue;
            // CR LF counts as one ending. In "a\r\nb" the CR at index 1 gives length 2, i moves on
            // to 2, and the next line starts at 3; without the extra step the LF would add an
            // empty line.
            size_t eolLen = (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
            f(text.substr(start, i - start), text.substr(i, eolLen));
            ++count;
            i += eolLen - 1;
            start = i + 1;
        }
        // Text that ends in a line ending gets no extra empty line after it, and empty text has no
        // lines at all.
        if (start < text.size()) {
            f(text.substr(start), std::string_view());
            ++count;
        }
        return count;
    }

    // The closing bracket is optional and whatever follows it is ignored: "[Audio" and "[Audio] x"
    // both name Audio.
    static bool header(std::string_view line, std::string_view* name) {
        line = trim(line);
        if (line.empty() || line.front() != '[')
            return false;
        line.remove_prefix(1);
        *name = trim(line.substr(0, line.find(']')));
        return true;
    }

    // Splits at the first "=", so "a=b=c" is key "a" with value "b=c". Comments, headers, lines
    // without "=" and lines with an empty key are not entries. The outputs are meaningful only
    // when this returns true.
    static bool keyValue(std::string_view line, std::string_view* key, std::string_view* value) {
        std::string_view t = trim(line);
        if (t.empty() || t.front() == ';' || t.front() == '[')
            return false;
        size_t eq = t.find('=');
        if (eq == std::string_view::npos)
            return false;
        *key = trim(t.substr(0, eq));
        *value = unquote(trim(t.substr(eq + 1)));
        return !key->empty();
    }

    // Returns lines_.size() when there is no such header; callers test for that value. `from` lets
    // deleteSection carry on from where it erased.
    size_t findHeader(std::string_view section, size_t from = 0) const {
        for (size_t i = from; i < lines_.size(); ++i) {
            std::string_view name;
            if (header(lines_[i].text, &name) && sameName(name, section))
                return i;
        }
        return lines_.size();
    }

    // The section runs up to the next header of whatever name, or to the end of the lines.
    size_t sectionEnd(size_t headerLine) const {
        size_t i = headerLine + 1;
        std::string_view name;
        while (i < lines_.size() && !header(lines_[i].text, &name))
            ++i;
        return i;
    }

    // The body of the first section of that name: [begin, end); empty when there is none.
    std::pair<size_t, size_t> sectionRange(std::string_view section) const {
        size_t h = findHeader(section);
        if (h == lines_.size())
            return {h, h};
        return {h + 1, sectionEnd(h)};
    }

    // Puts a new line before index `at`. A last line without an ending must get one first, or
    // Text() would join the two: "a=1" and "b=2" would come out as "a=1b=2".
    void insert(size_t at, std::string text) {
        if (at > 0 && lines_[at - 1].eol.empty())
            lines_[at - 1].eol = eol_;
        lines_.insert(lines_.begin() + static_cast<ptrdiff_t>(at),
                      Line{own(std::move(text)), eol_});
    }

    // Rewrites the first entry with this key, adds one to the section when there is none, or
    // appends the whole section. Returns false only when the stored value already equals the new
    // one apart from outer blanks, which is what spares the file a needless write.
    bool set(std::string_view section, std::string_view key, std::string_view value) {
        const size_t h = findHeader(section);
        if (h == lines_.size()) {
            // Sets a new section apart with an empty line, unless the text is empty or already
            // ends in a blank line.
            if (!lines_.empty() && !trim(lines_.back().text).empty())
                insert(lines_.size(), "");
            insert(lines_.size(), "[" + std::string(section) + "]");
            insert(lines_.size(), std::string(key) + "=" + std::string(value));
            return true;
        }
        const size_t end = sectionEnd(h);
        // Starts at the header, so a section without entries gets its first key directly below it.
        // Otherwise a new key goes after the last entry, ahead of blank lines or comments that
        // trail the section.
        size_t lastEntry = h;
        for (size_t i = h + 1; i < end; ++i) {
            std::string_view k, v;
            if (!keyValue(lines_[i].text, &k, &v))
                continue;
            lastEntry = i;
            if (!sameName(k, key))
                continue;
            // Compared as a read would see them: a rewrite must change what is read.
            std::string_view t = trim(lines_[i].text);
            if (trim(t.substr(t.find('=') + 1)) == trim(value))
                return false;
            // Keeps the key's spelling from the file but drops blanks around it: setting "volume"
            // to 9 turns "  Volume = 7" into "Volume=9". The line keeps its own ending.
            lines_[i].text = own(std::string(k) + "=" + std::string(value));
            return true;
        }
        insert(lastEntry + 1, std::string(key) + "=" + std::string(value));
        return true;
    }

    bool deleteKey(std::string_view section, std::string_view key) {
        auto [begin, end] = sectionRange(section);
        bool changed = false;
        // Goes backwards because erasing a line shifts only those after it, which have been
        // checked already. The later copies must go too, or the next one would become the value
        // that is read.
        for (size_t i = end; i-- > begin;) {
            std::string_view k, v;
            if (keyValue(lines_[i].text, &k, &v) && sameName(k, key)) {
                lines_.erase(lines_.begin() + static_cast<ptrdiff_t>(i));
                changed = true;
            }
        }
        return changed;
    }

    bool deleteSection(std::string_view section) {
        bool changed = false;
        // After the erase, the line that followed the section sits at index h, so the search
        // resumes there and not one further; a duplicate section directly behind would otherwise
        // be missed.
        for (size_t h = findHeader(section); h < lines_.size(); h = findHeader(section, h)) {
            lines_.erase(lines_.begin() + static_cast<ptrdiff_t>(h),
                         lines_.begin() + static_cast<ptrdiff_t>(sectionEnd(h)));
            changed = true;
        }
        return changed;
    }

    // Stores the text for the document's lifetime and returns a view of it. Replaced strings stay
    // in the list until the document goes.
    std::string_view own(std::string text) { return owned_.emplace_back(std::move(text)); }

    std::string_view bom_;
    std::string_view eol_;
    std::vector<Line> lines_;
    std::list<std::string> owned_; // lines written by edits; a list never moves them
};

// ---- Files ---------------------------------------------------------------------------------

enum class ReadResult { Ok, Missing, Failed };

// Tells a file that is not there from one that cannot be read: a write starts from empty text in
// the first case and must stop in the second.
ReadResult readFile(const std::string& path, std::string* text) {
    text->clear();
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT || errno == ENOTDIR ? ReadResult::Missing : ReadResult::Failed;
    char buffer[8192];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        // A signal that interrupts the read is no failure; the same read is tried again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            close(fd);
            return ReadResult::Failed;
        }
        if (n == 0)
            break;
        text->append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    return ReadResult::Ok;
}

// Writers take turns on the file's folder, so that two programs changing different keys at the
// same moment do not lose one of the changes. Without the lock (a folder we cannot open) the
// write still goes ahead.
class FolderLock {
public:
    explicit FolderLock(const std::string& path) {
        // The lock is on the folder because a write puts a new file in place by renaming. A lock
        // on the file itself would stay with the replaced one, and a second writer could lock the
        // new one at the same time.
        fd_ = open(FolderOfTarget(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd_ >= 0)
            while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
            }
    }
    ~FolderLock() {
        if (fd_ >= 0)
            close(fd_); // releases the lock
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    int fd_ = -1;
};

// Replays the edits onto the text; true when it changed.
bool applyEdits(std::string* text, const std::vector<Profile::Edit>& edits) {
    // The document's views point into *text, so the new text is built in full before it is
    // assigned, and the document is not used after that.
    Document doc(*text);
    bool changed = false;
    for (const auto& e : edits)
        changed = doc.Apply(e) || changed;
    if (changed)
        *text = doc.Text();
    return changed;
}

// Re-reads the file under the lock, applies the edits and writes when anything changed.
bool applyEditsToFile(const std::string& path, const std::vector<Profile::Edit>& edits,
                      std::string* resultText) {
    // The lock must be taken before the read and held until the write is done. Otherwise another
    // writer could change the file in between and this write would undo that change.
    FolderLock lock(path);
    std::string text;
    if (readFile(path, &text) == ReadResult::Failed)
        return false; // never clobber what we can't read
    // A missing file counts as empty text here: setting a key creates the file, while deleting one
    // changes nothing and creates none.
    if (applyEdits(&text, edits) && !WriteFileAtomically(path, text))
        return false;
    if (resultText)
        *resultText = std::move(text);
    return true;
}

// Refuses what would not read back as the same entry: "]" would end a section name early, "="
// would cut a key short, a leading ";" or "[" would make the entry a comment or a header, and a
// line break would split the line. The key is checked only when the edit uses it, the value only
// for Set.
bool storable(std::string_view section, std::string_view key, std::string_view value,
              Profile::Edit::Kind kind) {
    section = trim(section);
    if (section.empty() || hasLineBreak(section) || section.find(']') != std::string_view::npos)
        return false;
    if (kind == Profile::Edit::DeleteSection)
        return true;
    key = trim(key);
    if (key.empty() || hasLineBreak(key) || key.find('=') != std::string_view::npos ||
        key.front() == ';' || key.front() == '[')
        return false;
    return kind != Profile::Edit::Set || !hasLineBreak(value);
}

// Names are stored trimmed, the way lines are parsed, so that they match when looked up. The value
// is kept as given, outer blanks and quotes included.
std::optional<Profile::Edit> makeEdit(Profile::Edit::Kind kind, std::string_view section,
                                      std::string_view key, std::string_view value) {
    if (!storable(section, key, value, kind))
        return std::nullopt;
    return Profile::Edit{kind, std::string(trim(section)), std::string(trim(key)),
                         std::string(value)};
}

// Cuts to size - 1 bytes to leave room for the zero. The cut goes by bytes, so it can fall inside
// a multi-byte character.
uint32_t copyOut(std::string_view s, char* buffer, uint32_t size) {
    if (!buffer || size == 0)
        return 0;
    const uint32_t n = static_cast<uint32_t>(std::min<size_t>(s.size(), size - 1));
    std::memcpy(buffer, s.data(), n);
    buffer[n] = '\0';
    return n;
}

// Names each followed by a zero, the list by one more.
uint32_t copyList(const std::vector<std::string>& names, char* buffer, uint32_t size) {
    if (!buffer || size == 0)
        return 0;
    std::string list;
    for (const auto& n : names)
        list += n + '\0';
    // The count returned includes the zero after each name but not the final one: "a" and "bc"
    // make 5 bytes and need a buffer of 6. An empty list writes a single zero and returns 0.
    if (list.size() + 1 <= size) {
        std::memcpy(buffer, list.data(), list.size());
        buffer[list.size()] = '\0';
        return static_cast<uint32_t>(list.size());
    }
    // One byte cannot hold the two closing zeros, and size - 2 would wrap to a huge unsigned
    // length below.
    if (size < 2) {
        buffer[0] = '\0';
        return 0;
    }
    // Cuts the list wherever the room ends and still closes it with two zeros. With "a" and "bc"
    // in 5 bytes, 3 bytes are copied, the last name reads "b", and 3 is returned.
    std::memcpy(buffer, list.data(), size - 2);
    buffer[size - 2] = '\0';
    buffer[size - 1] = '\0';
    return size - 2;
}

// The default stands in both for a missing key and for a value without leading digits, such as
// "on".
int intValue(const Document& doc, std::string_view section, std::string_view key,
             int defaultValue) {
    auto value = doc.Get(section, key);
    auto n = value ? parseInt(*value) : std::nullopt;
    return n ? *n : defaultValue;
}

// An unset or empty HOME falls back to the user's entry in the password database, then to /tmp.
std::string homeDirectory() {
    if (const char* home = getenv("HOME"); home && *home)
        return home;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir)
        return pw->pw_dir;
    return "/tmp";
}

// Creates each parent in turn, then the path itself: "/a/b" makes "/a", then "/a/b". The search
// starts at 1 to pass over the root slash. Results are ignored, as mkdir simply fails for folders
// that exist; a folder that could not be made shows up when a file in it is opened.
void makeDirectories(const std::string& path) {
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        mkdir(path.substr(0, slash).c_str(), 0777);
        if (slash == std::string::npos)
            break;
    }
}

} // namespace

std::string GetWindowsDirectory() {
    std::string dir;
    if (const char* w = getenv("QUAVERBOX_WINDIR"); w && *w) {
        dir = w;
    } else if (const char* x = getenv("XDG_CONFIG_HOME"); x && *x == '/') {
        dir = std::string(x) + "/quaverbox";
    } else {
        dir = homeDirectory() + "/.config/quaverbox";
    }
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    makeDirectories(dir);
    return dir;
}

unsigned GetWindowsDirectory(char* buffer, unsigned size) {
    const std::string dir = GetWindowsDirectory();
    // The two results can be told apart by comparing with `size`: for a 6-character path, a size
    // of 6 returns 7 and copies nothing, while 7 returns 6.
    if (!buffer || size < dir.size() + 1)
        return static_cast<unsigned>(dir.size() + 1);
    std::memcpy(buffer, dir.c_str(), dir.size() + 1);
    return static_cast<unsigned>(dir.size());
}

std::string ProfilePath(std::string_view file) {
    std::string path(file);
    // Must come before the test for "/", so that a name with only backslashes counts as a path and
    // not as a bare name.
    std::replace(path.begin(), path.end(), '\\', '/');
    if (path.find('/') == std::string::npos)
        path = GetWindowsDirectory() + "/" + path;
    return path;
}

uint32_t GetProfileStringInText(std::string_view text, const char* section, const char* key,
                                const char* defaultValue, char* buffer, uint32_t size) {
    Document doc(text);
    if (!section)
        return copyList(doc.Sections(), buffer, size);
    if (!key)
        return copyList(doc.Keys(section), buffer, size);
    auto value = doc.Get(section, key);
    // The view may point into the document, so it is copied out while `doc` is still alive. The
    // default goes out as given, with neither blanks nor quotes removed.
    return copyOut(value ? *value : std::string_view(defaultValue ? defaultValue : ""), buffer,
                   size);
}

int GetProfileIntInText(std::string_view text, const char* section, const char* key,
                        int defaultValue) {
    if (!section || !key)
        return defaultValue;
    Document doc(text);
    return intValue(doc, section, key, defaultValue);
}

uint32_t GetPrivateProfileString(const char* section, const char* key, const char* defaultValue,
                                 char* buffer, uint32_t size, const char* file) {
    std::string text;
    // With a null file the text stays empty, so a value lookup gives the default and a list comes
    // back empty. A missing file has the same effect.
    if (file)
        readFile(ProfilePath(file), &text);
    return GetProfileStringInText(text, section, key, defaultValue, buffer, size);
}

int GetPrivateProfileInt(const char* section, const char* key, int defaultValue, const char* file) {
    if (!section || !key || !file)
        return defaultValue;
    std::string text;
    readFile(ProfilePath(file), &text);
    return GetProfileIntInText(text, section, key, defaultValue);
}

namespace {

// The edit a write's arguments ask for (section non-null); none when it cannot be stored.
std::optional<Profile::Edit> editFor(const char* section, const char* key, const char* value) {
    if (!key)
        return makeEdit(Profile::Edit::DeleteSection, section, "", "");
    if (!value)
        return makeEdit(Profile::Edit::DeleteKey, section, key, "");
    return makeEdit(Profile::Edit::Set, section, key, value);
}

} // namespace

bool WriteProfileStringInText(std::string* text, const char* section, const char* key,
                              const char* value) {
    if (!section)
        return !key && !value; // the platform's "flush the cache": nothing to flush
    std::optional<Profile::Edit> edit = editFor(section, key, value);
    if (edit)
        applyEdits(text, {*edit});
    // True means the edit could be stored, not that the text changed; setting a value it already
    // has is a success too.
    return edit.has_value();
}

bool WritePrivateProfileString(const char* section, const char* key, const char* value,
                               const char* file) {
    if (!file)
        return false;
    if (!section)
        return !key && !value;
    std::optional<Profile::Edit> edit = editFor(section, key, value);
    return edit && applyEditsToFile(ProfilePath(file), {*edit}, nullptr);
}

// ---- Profile --------------------------------------------------------------------------------

// The text and its lines, parsed on the first read after a change: a program reads many keys
// from one Profile.
struct Profile::ParsedText {
    explicit ParsedText(std::string from) : text(std::move(from)), doc(text) {}
    // Must be declared before `doc`: members are initialised in the order of declaration, and
    // `doc` parses this string. Its address must not change afterwards, so the object is built in
    // place by make_shared and never copied.
    const std::string text;
    const Document doc; // views into `text`
};

Profile::Profile(std::string_view file) : path_(ProfilePath(file)) {
    readable_ = readFile(path_, &text_) != ReadResult::Failed;
}

// The returned reference, and views taken from it, last only until the next edit or flush resets
// parsed_. Since the const reads fill parsed_ without a lock, threads must not share a Profile.
const Profile::ParsedText& Profile::parsed() const {
    if (!parsed_)
        parsed_ = std::make_shared<const ParsedText>(text_);
    return *parsed_;
}

bool Profile::HasKey(std::string_view section, std::string_view key) const {
    return parsed().doc.Get(section, key).has_value();
}

std::string Profile::GetString(std::string_view section, std::string_view key,
                               std::string_view defaultValue) const {
    auto value = parsed().doc.Get(section, key);
    return std::string(value ? *value : defaultValue);
}

int Profile::GetInt(std::string_view section, std::string_view key, int defaultValue) const {
    return intValue(parsed().doc, section, key, defaultValue);
}

std::vector<std::string> Profile::Sections() const {
    return parsed().doc.Sections();
}

std::vector<std::string> Profile::Keys(std::string_view section) const {
    return parsed().doc.Keys(section);
}

void Profile::record(Edit edit) {
    Document doc(text_);
    if (doc.Apply(edit)) {
        // text_ and parsed_ change together; a parse left behind would keep answering reads with
        // the old values.
        text_ = doc.Text();
        parsed_.reset();
    }
    // Recorded even when this copy did not change: another program may have altered the key since
    // it was read, and the flush must still apply the edit there.
    pending_.push_back(std::move(edit));
}

bool Profile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    auto edit = makeEdit(Edit::Set, section, key, value);
    if (edit)
        record(std::move(*edit));
    return edit.has_value();
}

void Profile::DeleteKey(std::string_view section, std::string_view key) {
    if (auto edit = makeEdit(Edit::DeleteKey, section, key, ""))
        record(std::move(*edit));
}

void Profile::DeleteSection(std::string_view section) {
    if (auto edit = makeEdit(Edit::DeleteSection, section, "", ""))
        record(std::move(*edit));
}

Profile Profile::FromText(std::string text) {
    Profile p;
    p.text_ = std::move(text);
    return p;
}

// Takes over the merged text, so that later reads also see what other writers had changed, and
// forgets the edits, which are now part of it.
void Profile::flushed(std::string text) {
    text_ = std::move(text);
    parsed_.reset();
    readable_ = true;
    pending_.clear();
}

bool Profile::Flush() {
    if (pending_.empty())
        return true;
    std::string text;
    // On failure the pending edits and the text in memory stay as they are, so a later Flush can
    // try again.
    if (!applyEditsToFile(path_, pending_, &text))
        return false;
    flushed(std::move(text));
    return true;
}

bool Profile::FlushInto(std::string* text) {
    if (pending_.empty())
        return true;
    // Replays in the order of recording, as a later edit may build on an earlier one, such as a
    // key set again after its section was deleted.
    applyEdits(text, pending_);
    flushed(*text);
    return true;
}

} // namespace platform
