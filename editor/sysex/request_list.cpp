/*
 * Keeps named dump requests in the settings file and in a sorted list for editing. Reading first
 * makes sure the section holds something, then builds the list from numbered keys; storing
 * rewrites the whole section. RequestList holds each request as one string, name and digits joined
 * by a tab, and keeps a current index that its editing methods move along with the entry.
 * Positions in the file count from 1, those in RequestList from 0.
 */
#include "editor/sysex/request_list.h"

#include "platform/profile.h"

#include <algorithm>
#include <cstdio>
#include <strings.h>

namespace editor::sysex {

namespace {

std::string KeyName(const char* prefix, int i) {
    char key[16];
    std::snprintf(key, sizeof key, "%s%03d", prefix, i);
    return key;
}

// The stored number is forced into range: -5 becomes 0, which makes EnsureRequests refill the
// section, and 5000 becomes 999, the last number three digits can name.
int StoredCount(const platform::Profile& profile) {
    int n = profile.GetInt(kRequestSection, "NumSysExec", 0);
    return std::clamp(n, 0, kMaxRequests);
}

} // namespace

bool IsFileExtension(const std::string& text) {
    // Only plain ASCII: a name made of it means the same file wherever it is typed.
    return !text.empty() && text.size() <= 3 && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    });
}

const std::vector<SysExRequest>& BuiltInRequests() {
    static const std::vector<SysExRequest> requests = {
        {"MT-32 Patch Memory", "F04110161105000003000078F7"},
        {"MT-32 Reset", "F0411016127F000001F7"},
        {"MT-32 System Area", "F04110161110000000001759F7"},
        {"MT-32 Timbre Area", "F04110161108000002000076F7"},
        {"SCC-1 Reset", "F04110421240007F0041F7"},
    };
    return requests;
}

int EnsureRequests(const std::string& settingsPath) {
    platform::Profile profile(settingsPath);
    int n = StoredCount(profile);
    if (n > 0)
        return n;
    StoreRequests(settingsPath, BuiltInRequests());
    return int(BuiltInRequests().size());
}

std::vector<SysExRequest> ReadRequests(const std::string& settingsPath) {
    EnsureRequests(settingsPath);
    // Opened after EnsureRequests, so that a section just filled with the built-in requests is
    // what gets read.
    platform::Profile profile(settingsPath);
    int n = StoredCount(profile);
    std::vector<SysExRequest> list;
    for (int i = 1; i <= n; ++i) {
        SysExRequest r;
        r.name = profile.GetString(kRequestSection, KeyName("Name", i), "?");
        r.bytes = profile.GetString(kRequestSection, KeyName("Send", i), "?");
        r.bytes = r.bytes.substr(0, kMaxEntryText);
        list.push_back(std::move(r));
    }
    return list;
}

bool StoreRequests(const std::string& settingsPath, const std::vector<SysExRequest>& list) {
    platform::Profile profile(settingsPath);
    // Keys left from a longer list would otherwise remain: storing 3 requests over 5 must not
    // leave Name004 and Name005 behind.
    profile.DeleteSection(kRequestSection);
    bool ok = profile.WriteString(kRequestSection, "NumSysExec", std::to_string(list.size()));
    for (size_t i = 0; i < list.size(); ++i) {
        ok &= profile.WriteString(kRequestSection, KeyName("Name", int(i + 1)), list[i].name);
        ok &= profile.WriteString(kRequestSection, KeyName("Send", int(i + 1)), list[i].bytes);
    }
    // Flush stands first so that it runs even when an earlier write failed.
    return profile.Flush() && ok;
}

Bytes RequestBytes(const std::string& settingsPath, int position) {
    char text[kMaxEntryText + 1] = {};
    platform::GetPrivateProfileString(kRequestSection, KeyName("Send", position).c_str(), "?", text,
                                      sizeof text, settingsPath.c_str());
    // The buffer holds 255 characters, which is at most 127 whole pairs. A missing key reads "?",
    // which is no digit, so the request comes back empty.
    return DecodeRequestPairs(text, 127);
}

void RequestList::Load(const std::vector<SysExRequest>& requests) {
    entries_.clear();
    for (const SysExRequest& r : requests) {
        // Name and digits share 255 characters: a name of 20 leaves 235 for the digits. The inner
        // min keeps the subtraction from wrapping when the name alone is longer.
        std::string bytes =
            r.bytes.substr(0, kMaxEntryText - std::min(kMaxEntryText, r.name.size()));
        Insert(MakeEntry(r.name, bytes));
    }
    current_ = 0;
}

std::vector<SysExRequest> RequestList::Requests() const {
    std::vector<SysExRequest> out;
    for (const std::string& e : entries_)
        out.push_back({NameOf(e), BytesOf(e)});
    return out;
}

int RequestList::Insert(std::string entry) {
    // The whole entry is compared, so equal names are ordered by their digits. An entry equal to
    // one already there goes after it.
    auto at = std::upper_bound(entries_.begin(), entries_.end(), entry,
                               [](const std::string& a, const std::string& b) {
                                   return strcasecmp(a.c_str(), b.c_str()) < 0;
                               });
    return int(entries_.insert(at, std::move(entry)) - entries_.begin());
}

int RequestList::Replace(const std::string& name, const Bytes& bytes) {
    // The tab is counted too: a name of 32 leaves 222 characters, which FormatCompact fills with
    // at most 111 whole bytes.
    size_t room = kMaxEntryText - std::min(kMaxEntryText, name.size() + 1);
    std::string entry = MakeEntry(name, FormatCompact(bytes, room));
    // The old entry goes before the new one is inserted, so the position returned is valid in the
    // finished list.
    if (current_ >= 0 && current_ < Count())
        entries_.erase(entries_.begin() + current_);
    current_ = Insert(std::move(entry));
    return current_;
}

int RequestList::AddEmpty() {
    // The entry is a lone tab, which compares lower than any printable first character.
    current_ = Insert(MakeEntry("", ""));
    return current_;
}

bool RequestList::DeleteCurrent() {
    if (current_ < 0 || current_ >= Count())
        return false;
    entries_.erase(entries_.begin() + current_);
    // Deleting the last of three entries moves the index from 2 to 1. Deleting the only entry
    // gives -1, which is set back to 0 so that AddEmpty and Replace start from a plain index.
    if (current_ >= Count())
        current_ = Count() - 1;
    if (current_ < 0)
        current_ = 0;
    return true;
}

std::string RequestList::NameOf(const std::string& entry) {
    // Without a tab, find gives npos and the whole entry is taken as the name, while BytesOf
    // returns nothing.
    return entry.substr(0, entry.find('\t'));
}

std::string RequestList::BytesOf(const std::string& entry) {
    size_t tab = entry.find('\t');
    return tab == std::string::npos ? std::string() : entry.substr(tab + 1);
}

std::string RequestList::MakeEntry(const std::string& name, const std::string& bytes) {
    return name + "\t" + bytes;
}

} // namespace editor::sysex
