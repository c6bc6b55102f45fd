// The librarian's buffer: filter, load and save, clipboard text, and the parts it is sent in.
#include "sysex_test_support.h"

#include "editor/sysex/dump_buffer.h"
#include "platform/memory.h"

using namespace sysextest;
using editor::sysex::DumpBuffer;

namespace {

class SysexBuffer : public SysexTest {
protected:
    // The base class goes first because it installs the scripted user that collects the buffer's
    // error messages. A failed assertion here keeps the test body from running with a buffer that
    // has no memory.
    void SetUp() override {
        SysexTest::SetUp();
        ASSERT_TRUE(buffer.Allocate());
    }
    DumpBuffer buffer;
};

TEST_F(SysexBuffer, TakesTheLargestBlockItCanHave) {
    EXPECT_EQ(buffer.Capacity(), 65024u);
    EXPECT_EQ(buffer.Count(), 0);
    // Each refused allocation makes Allocate ask for 1024 bytes less, so three refusals leave
    // 65024 - 3072 = 61952. A hundred refusals outlast every size it can try, and it gives up.
    platform::GlobalFailNextAllocations(3);
    DumpBuffer smaller;
    ASSERT_TRUE(smaller.Allocate());
    EXPECT_EQ(smaller.Capacity(), 65024u - 3 * 1024);
    platform::GlobalFailNextAllocations(100);
    DumpBuffer none;
    EXPECT_FALSE(none.Allocate());
    // Takes back the refusals that were not used up, so that later allocations succeed again.
    platform::GlobalFailNextAllocations(0);
}

TEST_F(SysexBuffer, FilterKeepsOnlySystemExclusiveMessages) {
    // Two things go: the channel message 90 40 40 between the dumps, and F8, a real-time byte that
    // MIDI allows inside a System Exclusive message. Twelve bytes become eight.
    buffer.Replace({0xF0, 0x01, 0x02, 0xF7, 0x90, 0x40, 0x40, 0xF0, 0x03, 0xF8, 0x04, 0xF7});
    buffer.Filter();
    EXPECT_EQ(buffer.Contents(), (Bytes{0xF0, 0x01, 0x02, 0xF7, 0xF0, 0x03, 0x04, 0xF7}));
    EXPECT_EQ(buffer.CountText(), "8 bytes in buffer");
}

TEST_F(SysexBuffer, MessagesAreSentUpToEachF7) {
    // The result is the offset just past the next F7. F7 stands at 3 and 5, giving 4 and 6; from 6
    // none follows, so the end, 8, is returned, and 8 itself stays 8.
    buffer.Replace({0x01, 0xF0, 0x02, 0xF7, 0xF0, 0xF7, 0xF0, 0x05});
    EXPECT_EQ(buffer.NextMessageEnd(0), 4u) << "bytes before a message travel with it";
    EXPECT_EQ(buffer.NextMessageEnd(4), 6u);
    EXPECT_EQ(buffer.NextMessageEnd(6), 8u) << "the rest without an F7 goes in one piece";
    EXPECT_EQ(buffer.NextMessageEnd(8), 8u);
}

TEST_F(SysexBuffer, SavedAndLoadedByteForByte) {
    Bytes dump;
    // The mask keeps the inner bytes below 0x80, so the only F7 is the last byte.
    for (int i = 0; i < 300; ++i)
        dump.push_back(i == 0 ? 0xF0 : i == 299 ? 0xF7 : uint8_t(i & 0x7F));
    buffer.Replace(dump);
    // The file already exists, so Save has to replace its contents.
    WriteFile(Path("old.syx"), {1, 2, 3});
    ASSERT_EQ(buffer.Save(Path("old.syx")), 0);
    EXPECT_EQ(ReadFile(Path("old.syx")), dump);

    DumpBuffer other;
    ASSERT_TRUE(other.Allocate());
    ASSERT_EQ(other.Load(Path("old.syx")), 0);
    EXPECT_EQ(other.Contents(), dump);
    EXPECT_TRUE(ui.messages.empty());
}

TEST_F(SysexBuffer, FailedLoadsAndSavesKeepWhatWasThere) {
    buffer.Replace({0xF0, 0x7F, 0xF7});
    EXPECT_EQ(buffer.Load(Path("missing.syx")), 1);
    // One byte over the capacity is the smallest file that must be refused.
    WriteFile(Path("big.syx"), Bytes(buffer.Capacity() + 1, 0));
    EXPECT_EQ(buffer.Load(Path("big.syx")), 1);
    EXPECT_EQ(buffer.Save(Path("no/such/dir.syx")), 1);
    EXPECT_EQ(ui.messages,
              (std::vector<std::string>{"Cannot open file: " + Path("missing.syx"),
                                        "File " + Path("big.syx") + " is too big",
                                        "Cannot create file: " + Path("no/such/dir.syx")}));
    EXPECT_EQ(buffer.Contents(), (Bytes{0xF0, 0x7F, 0xF7}));

    // A file exactly the buffer's size fits.
    WriteFile(Path("full.syx"), Bytes(buffer.Capacity(), 0x11));
    EXPECT_EQ(buffer.Load(Path("full.syx")), 0);
    EXPECT_EQ(buffer.Count(), buffer.Capacity());
}

TEST_F(SysexBuffer, PasteReplacesTheDumpOnlyWithGoodText) {
    buffer.Replace({0xF0, 0x7F, 0xF7});
    // "F0 XX" yields a byte before the junk and is reported; "XX" yields none and is passed over
    // silently. In both cases the old dump stays.
    buffer.Paste("F0 XX");
    EXPECT_EQ(ui.messages, std::vector<std::string>{"Invalid data in clipboard"});
    buffer.Paste("XX");
    buffer.Paste("   ");
    EXPECT_EQ(ui.messages.size(), 1u) << "no message without a byte before the junk";
    EXPECT_EQ(buffer.Contents(), (Bytes{0xF0, 0x7F, 0xF7}));

    // The comment ends with its line, so reading goes on at 10. Lower case and tabs are accepted,
    // and the copy comes back in upper case with single spaces.
    buffer.Paste("f0 41 ; comment\r\n10\t16 12 f7\r\n");
    EXPECT_EQ(buffer.Contents(), (Bytes{0xF0, 0x41, 0x10, 0x16, 0x12, 0xF7}));
    EXPECT_EQ(buffer.CopyText(), "F0 41 10 16 12 F7\r\n");
}

TEST_F(SysexBuffer, CopyOfAFullBufferFitsItsText) {
    Bytes full(buffer.Capacity());
    // Since 7 is odd, i * 7 runs through all 256 byte values, so every one makes the trip through
    // text.
    for (size_t i = 0; i < full.size(); ++i)
        full[i] = uint8_t(i * 7);
    buffer.Replace(full);
    std::string text = buffer.CopyText();
    // Lines of 16 bytes: 3 characters a byte, and one more for each line's CR LF.
    EXPECT_EQ(text.size(), full.size() * 3 + full.size() / 16);
    DumpBuffer back;
    ASSERT_TRUE(back.Allocate());
    back.Paste(text);
    EXPECT_EQ(back.Contents(), full);
}

} // namespace
