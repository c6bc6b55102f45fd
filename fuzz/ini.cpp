// Settings files of any content: every read answers, and a key written reads back as written
// while every other key keeps its value. The text stays in memory: the file functions read the
// file and go through the same reading and writing code.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <strings.h>
#include <vector>

#include "platform/profile.h"

namespace {

struct Entry {
    std::string section, key, value;
};

// The keys the writes below change.
bool Touched(const std::string& section, const std::string& key) {
    auto same = [](const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; };
    return same(section, "Fuzz") || same(section, "Player") ||
           (same(section, "Editor") && same(key, "Timer"));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace platform;
    std::string text(reinterpret_cast<const char*>(data), size);
    const Profile read = Profile::FromText(text);

    char buffer[512];
    std::vector<Entry> entries;
    // The names of every section and of every key in them, and each value.
    uint32_t n = GetProfileStringInText(text, nullptr, nullptr, "", buffer, sizeof buffer);
    if (n >= sizeof buffer)
        std::abort();
    // A name holding zero bytes splits into several, most often into many empty ones: each name
    // is read once, as reading is the same every time.
    std::set<std::string> seen;
    std::string sections(buffer, n);
    for (size_t at = 0; at < sections.size();) {
        std::string section = sections.c_str() + at;
        at += section.size() + 1;
        if (!seen.insert(section).second)
            continue;
        char keys[512];
        uint32_t k = GetProfileStringInText(text, section.c_str(), nullptr, "", keys, sizeof keys);
        std::set<std::string> seenKeys;
        for (size_t ka = 0; ka < k;) {
            std::string key = keys + ka;
            ka += key.size() + 1;
            if (!seenKeys.insert(key).second)
                continue;
            // Cut to the buffer by the functions' own reading; the rest from the parsed profile.
            GetProfileStringInText(text, section.c_str(), key.c_str(), "", buffer, 7);
            read.GetInt(section, key, -1);
            if (!Touched(section, key))
                entries.push_back({section, key, read.GetString(section, key, "\x01")});
        }
    }
    GetProfileIntInText(text, "Editor", "Timer", 5);
    GetProfileStringInText(text, "Pulsark", "Config", "D0,0", buffer, 0);

    Profile profile = Profile::FromText(text);
    profile.Sections();
    profile.Keys("Player");
    if (profile.GetString("Player", "Path", ".").empty() && !profile.HasKey("Player", "Path"))
        std::abort(); // the default comes back for a missing key

    // A write keeps the rest and reads back.
    if (!WriteProfileStringInText(&text, "Fuzz", "Key", "value 1"))
        std::abort(); // a storable name and value
    n = GetProfileStringInText(text, "Fuzz", "Key", "", buffer, sizeof buffer);
    if (std::string(buffer, n) != "value 1")
        std::abort();
    // The profile read before that write replays its own edits onto the text as it is now.
    profile.WriteString("Player", "Loop", "1");
    profile.DeleteKey("Editor", "Timer");
    if (!profile.FlushInto(&text) || GetProfileIntInText(text, "Player", "Loop", 0) != 1 ||
        GetProfileIntInText(text, "Editor", "Timer", -7) != -7)
        std::abort();
    const Profile after = Profile::FromText(text);
    if (after.GetString("Fuzz", "Key", "") != "value 1")
        std::abort();
    for (const Entry& e : entries)
        if (after.GetString(e.section, e.key, "\x01") != e.value)
            std::abort();
    return 0;
}
