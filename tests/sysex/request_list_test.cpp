// The request list in section "SysExecs": the built-in requests, writing and reading back, and
// the customise dialog's working list.
#include "sysex_test_support.h"

#include "editor/sysex/request_list.h"
#include "platform/profile.h"

using namespace sysextest;
using editor::sysex::RequestList;
using editor::sysex::SysExRequest;

namespace {

class SysexRequests : public SysexTest {
protected:
    // Reading is not passive: ReadRequests writes the built-in requests into an empty section. A
    // test that looks at stored keys has to call this, or ReadRequests, first.
    std::vector<std::string> Names() {
        std::vector<std::string> out;
        for (const auto& r : editor::sysex::ReadRequests(settings))
            out.push_back(r.name);
        return out;
    }
    // A missing key and an empty value both come back as an empty string.
    std::string Stored(const char* key) {
        char text[300] = {};
        platform::GetPrivateProfileString("SysExecs", key, "", text, sizeof text, settings.c_str());
        return text;
    }
};

TEST_F(SysexRequests, AnEmptySectionIsFilledWithTheBuiltInRequests) {
    EXPECT_EQ(Names(),
              (std::vector<std::string>{"MT-32 Patch Memory", "MT-32 Reset", "MT-32 System Area",
                                        "MT-32 Timbre Area", "SCC-1 Reset"}));
    EXPECT_EQ(Stored("NumSysExec"), "5");
    // Keys are numbered from 001, so the fifth request is stored under Name005 and Send005.
    EXPECT_EQ(Stored("Send005"), "F04110421240007F0041F7");
    EXPECT_EQ(editor::sysex::RequestBytes(settings, 2),
              (Bytes{0xF0, 0x41, 0x10, 0x16, 0x12, 0x7F, 0x00, 0x00, 0x01, 0xF7}));
}

TEST_F(SysexRequests, AListIsWrittenAndReadBack) {
    // The second name contains an equals sign, which must not be taken for the one between key and
    // value.
    std::vector<SysExRequest> list = {{"Dump all", "F07E7F0601F7"}, {"Odd = name", "F0F7"}};
    ASSERT_TRUE(editor::sysex::StoreRequests(settings, list));
    auto back = editor::sysex::ReadRequests(settings);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].name, "Dump all");
    EXPECT_EQ(back[0].bytes, "F07E7F0601F7");
    EXPECT_EQ(back[1].name, "Odd = name");
    EXPECT_EQ(Stored("Name002"), "Odd = name");

    // Missing keys read "?"; a damaged count is bounded.
    platform::WritePrivateProfileString("SysExecs", "NumSysExec", "3", settings.c_str());
    EXPECT_EQ(editor::sysex::ReadRequests(settings).back().name, "?");
    // The missing bytes also read as "?", which is no pair of digits and so decodes to nothing.
    EXPECT_EQ(editor::sysex::RequestBytes(settings, 3), Bytes{});
    platform::WritePrivateProfileString("SysExecs", "NumSysExec", "99999999", settings.c_str());
    // The bound of 999 is also the highest number that the three digits of a key can hold.
    EXPECT_EQ(editor::sysex::ReadRequests(settings).size(), 999u);
    platform::WritePrivateProfileString("SysExecs", "NumSysExec", "-4", settings.c_str());
    // A negative count is treated like an empty section, although Name001 and Name002 are still
    // there.
    EXPECT_EQ(editor::sysex::ReadRequests(settings).size(), 5u) << "refilled with the built-ins";
}

TEST_F(SysexRequests, TheWorkingListKeepsItsEntriesSorted) {
    RequestList list;
    list.Load(editor::sysex::ReadRequests(settings));
    ASSERT_EQ(list.Count(), 5);
    // Rename "MT-32 Reset" so that it sorts first: it is stored under Name001.
    list.SetCurrent(1);
    auto spaced = editor::sysex::ParseHexText("F0 41 10 16 11 05 00 00 03 00 00 78 F7", 128);
    // The return value is the entry's index after sorting: "A Reset" comes before "MT-32", so it
    // moves from 1 to 0.
    EXPECT_EQ(list.Replace("A Reset", spaced.bytes), 0);
    EXPECT_EQ(list.Entry(0), "A Reset\tF04110161105000003000078F7");
    ASSERT_TRUE(editor::sysex::StoreRequests(settings, list.Requests()));
    EXPECT_EQ(Stored("Name001"), "A Reset");
    EXPECT_EQ(Stored("Send001"), "F04110161105000003000078F7");

    // An empty name sorts before all others, so the new entry lands at 0. Its text is just the tab
    // that separates name and bytes.
    EXPECT_EQ(list.AddEmpty(), 0);
    EXPECT_EQ(list.Entry(0), "\t");

    // Deleting the last entry makes the one before it current; deleting all empties the list.
    list.SetCurrent(list.Count() - 1);
    // Six entries are left after the addition, so the current index falls from 5 to 4 and stays
    // valid.
    ASSERT_TRUE(list.DeleteCurrent());
    EXPECT_EQ(list.Current(), list.Count() - 1);
    // DeleteCurrent returns false once the list is empty, which ends the loop.
    while (list.DeleteCurrent()) {
    }
    EXPECT_EQ(list.Count(), 0);
    ASSERT_TRUE(editor::sysex::StoreRequests(settings, list.Requests()));
    EXPECT_EQ(Stored("NumSysExec"), "0");
    // A stored count of 0 reads as an empty section, so an emptied list does not survive the next
    // read.
    EXPECT_EQ(Names().size(), 5u) << "the next opening writes the built-ins again";
}

} // namespace
