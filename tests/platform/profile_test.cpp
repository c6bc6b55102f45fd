/*
 * Exercises the reading and writing of INI-style settings through file paths, through text held in
 * memory, and through Profile objects built on either. Table-driven tests push the same rows
 * through these routes and require the same result from each. The other tests cover replacement
 * and failure of the file on disk, buffer limits, deferred edits, concurrent writers and the
 * lookup of bare names. They share a fixture that gives each test an empty temporary directory, so
 * a settings file exists only once the test puts or writes one.
 */
#include "platform/profile.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace platform;

namespace {

class PlatformProfile : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the six X characters in place, so this must be a writable array and
        // not a pointer to a literal.
        char tmpl[] = "/tmp/qvbx-profile-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        path = dir + "/quavrbox.ini";
    }
    // Removing the whole directory also clears what single tests add beside the settings file,
    // such as folder.ini and win/dows.
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }

    // Binary mode keeps CR and LF bytes exactly as the case gives them. The temporary stream is
    // destroyed at the end of the statement, so the text is on file before the caller goes on.
    void put(const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
    // Returns the raw bytes for exact comparison. A file that cannot be opened gives an empty
    // string, the same as an empty file.
    std::string get() const {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Identifies the file behind the path, or gives 0 if there is none. Comparing the number
    // before and after a write tells a replaced file from one left alone, which comparing contents
    // cannot do.
    ino_t inode() const {
        struct stat st;
        return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
    }
    // Goes through the buffer interface and copies the result out, so it suits values of up to 255
    // characters; the default "dflt" marks a key that was not found.
    std::string read(const char* section, const char* key, const char* def = "dflt") {
        char buffer[256];
        GetPrivateProfileString(section, key, def, buffer, sizeof buffer, path.c_str());
        return buffer;
    }

    std::string dir, path;
};

// An expected number of 7 is the default coming back, which shows that the text held no usable
// integer even where the string itself was found.
TEST_F(PlatformProfile, ReadsByThePlatformRules) {
    struct Case {
        const char* file;
        const char* section;
        const char* key;
        const char* text; // expected string
        int number;       // expected integer, default 7
    };
    // Digits are read up to the first character that is not one: "+15abc" gives 15 and "0x10"
    // gives 0, while "abc" and "- 5" have no leading number and give 7. 4294967295 wraps to -1 in
    // an int. Of duplicate sections or keys the first wins, whatever the case of the name. Quotes
    // are stripped only as a matching pair, so 'a keeps its quote, and a line without an equals
    // sign is not a key.
    const Case cases[] = {
        {"[Editor]\nThru=1\n", "editor", "THRU", "1", 1},
        {"  [ Editor ]  \r\n  Thru  =  0  \r\n", "Editor", "Thru", "0", 0},
        {"[A]\rx=5\r[B]\rx=6\r", "B", "x", "6", 6},
        {"[A]\nx=5\n", "A", "y", "dflt", 7},
        {"[A]\nx=5\n", "Z", "x", "dflt", 7},
        {"[A]\nk=\"quoted value\"\n", "A", "k", "quoted value", 7},
        {"[A]\nk='1'\n", "A", "k", "1", 1},
        {"[A]\nk='a\n", "A", "k", "'a", 7},
        {"[A]\nk=  -2\n", "A", "k", "-2", -2},
        {"[A]\nk=+15abc\n", "A", "k", "+15abc", 15},
        {"[A]\nk=0x10\n", "A", "k", "0x10", 0},
        {"[A]\nk=abc\n", "A", "k", "abc", 7},
        {"[A]\nk=\n", "A", "k", "", 7},
        {"[A]\nk=- 5\n", "A", "k", "- 5", 7},
        {"[A]\nk=65534\n", "A", "k", "65534", 65534},
        {"[A]\nk=4294967295\n", "A", "k", "4294967295", -1},
        {"[A]\n;k=1\nk=2\n", "A", "k", "2", 2},
        {"[A]\nk=1\n[a]\nk=2\n", "A", "k", "1", 1},
        {"[A]\nk=1\nK=2\n", "A", "k", "1", 1},
        {"k=1\n[A]\n", "A", "k", "dflt", 7},
        {"[A]\nk=1\n[B]\n", "B", "k", "dflt", 7},
        {"\xEF\xBB\xBF[A]\nk=1", "A", "k", "1", 1},
        {"[A]\nk=a=b\n", "A", "k", "a=b", 7},
        {"[A]\nk\n", "A", "k", "dflt", 7},
    };
    for (const Case& c : cases) {
        put(c.file);
        EXPECT_EQ(read(c.section, c.key), c.text) << c.file;
        EXPECT_EQ(GetPrivateProfileInt(c.section, c.key, 7, path.c_str()), c.number) << c.file;
        // Built after put, and anew for each row, so that nothing read from the previous row's
        // file can answer for this one.
        Profile p(path);
        EXPECT_EQ(p.GetString(c.section, c.key, "dflt"), c.text) << c.file;
        EXPECT_EQ(p.GetInt(c.section, c.key, 7), c.number) << c.file;
        // The same text held in memory reads the same.
        char buffer[256];
        GetProfileStringInText(c.file, c.section, c.key, "dflt", buffer, sizeof buffer);
        EXPECT_STREQ(buffer, c.text) << c.file;
        EXPECT_EQ(GetProfileIntInText(c.file, c.section, c.key, 7), c.number) << c.file;
        EXPECT_EQ(Profile::FromText(c.file).GetString(c.section, c.key, "dflt"), c.text);
    }
    // A missing file gives the defaults.
    unlink(path.c_str());
    EXPECT_EQ(read("A", "k"), "dflt");
    // A negative default must come back unchanged.
    EXPECT_EQ(GetPrivateProfileInt("A", "k", -1, path.c_str()), -1);
}

// The whole text is compared, so a change to comments, blank lines, line endings or neighbouring
// keys fails the row as surely as a wrong value.
TEST_F(PlatformProfile, WritesChangeOnlyTheirLine) {
    struct Case {
        const char* before; // nullptr: no file
        const char* section;
        const char* key;   // nullptr: delete the section
        const char* value; // nullptr: delete the key
        const char* after;
    };
    // A new key goes after the last entry of its section and before the blank lines that follow:
    // K=3 lands under x=1, not next to [B]. A new section is set off by a blank line, and a last
    // line without an end gets one first. Added lines use the file's own line ending. A changed
    // key keeps its spelling but loses the spaces around the equals sign, so "X = 1" becomes
    // "X=2". Deleting a section removes its duplicates too, here both [A] and [a].
    const Case cases[] = {
        {nullptr, "A", "k", "v", "[A]\nk=v\n"},
        {"[A]\nx=1\n\n[B]\ny=2\n", "a", "K", "3", "[A]\nx=1\nK=3\n\n[B]\ny=2\n"},
        {"; top\n[A]\r\nX = 1\r\n", "A", "x", "2", "; top\n[A]\r\nX=2\r\n"},
        {"[A]\nx=1\ny=2\n", "A", "X", nullptr, "[A]\ny=2\n"},
        {"[A]\nx=1\n\n[B]\ny=2\n[a]\nz=3\n", "A", nullptr, nullptr, "[B]\ny=2\n"},
        {"[A]\nx=1", "B", "y", "2", "[A]\nx=1\n\n[B]\ny=2\n"},
        {"[A]\n\n; about B\n[B]\n", "A", "k", "1", "[A]\nk=1\n\n; about B\n[B]\n"},
        {"[A]\rx=1\r", "A", "y", "2", "[A]\rx=1\ry=2\r"},
        {"[Editor]\nPath=C:\\OLD\n", "Editor", "Path", "/home/me/songs",
         "[Editor]\nPath=/home/me/songs\n"},
        {"[A]\nx=1\n", " A ", " k ", "v w", "[A]\nx=1\nk=v w\n"},
    };
    for (const Case& c : cases) {
        // Rows without a starting text must remove the file left by the row before, so that the
        // write has to create it.
        if (c.before)
            put(c.before);
        else
            unlink(path.c_str());
        EXPECT_TRUE(WritePrivateProfileString(c.section, c.key, c.value, path.c_str()))
            << (c.before ? c.before : "(none)");
        EXPECT_EQ(get(), c.after) << (c.before ? c.before : "(none)");
        // A missing file and an empty text count as the same start, so one expected result serves
        // both.
        std::string text = c.before ? c.before : "";
        EXPECT_TRUE(WriteProfileStringInText(&text, c.section, c.key, c.value));
        EXPECT_EQ(text, c.after) << "in memory: " << (c.before ? c.before : "(none)");
    }
}

// Setting the value already held, or deleting a key or section that is not there, succeeds without
// a write. The spaces in "x = 1" survive as well, since the line is not rewritten in the "x=1"
// form.
TEST_F(PlatformProfile, WriteThatChangesNothingLeavesTheFileAlone) {
    put("[A]\nx = 1\n");
    const ino_t before = inode();
    EXPECT_TRUE(WritePrivateProfileString("a", "X", "1", path.c_str()));
    EXPECT_TRUE(WritePrivateProfileString("A", "missing", nullptr, path.c_str()));
    EXPECT_TRUE(WritePrivateProfileString("Missing", nullptr, nullptr, path.c_str()));
    EXPECT_EQ(inode(), before);
    EXPECT_EQ(get(), "[A]\nx = 1\n");
    EXPECT_TRUE(WritePrivateProfileString("A", "x", "2", path.c_str()));
    EXPECT_NE(inode(), before); // a real change replaces the file
}

TEST_F(PlatformProfile, RefusesWhatWouldBreakTheFile) {
    put("[A]\nx=1\n");
    struct Case {
        const char *section, *key, *value;
    };
    // Each row would read back as something else: a line break starts a new line, an equals sign
    // moves the end of the key, a closing bracket ends the section name early, a leading semicolon
    // makes a comment and "[k]" a section header. Names that are empty or all spaces are refused
    // too.
    const Case cases[] = {
        {"A", "k", "line\nbreak"}, {"A", "k", "cr\r"}, {"A", "a=b", "1"}, {"A", "", "1"},
        {"A", "  ", "1"},          {"A]x", "k", "1"},  {"", "k", "1"},    {"A\n", "k", "1"},
        {"A", ";k", "1"},          {"A", "[k]", "1"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(WritePrivateProfileString(c.section, c.key, c.value, path.c_str()))
            << c.section << "/" << c.key;
        Profile p(path);
        // The Profile refuses when the edit is made, without waiting for a flush.
        EXPECT_FALSE(p.WriteString(c.section, c.key, c.value));
        std::string text = "[A]\nx=1\n";
        EXPECT_FALSE(WriteProfileStringInText(&text, c.section, c.key, c.value));
        EXPECT_EQ(text, "[A]\nx=1\n");
    }
    // Checked after the loop, when every Profile has been destroyed too, so a late write from one
    // of them would also show here.
    EXPECT_EQ(get(), "[A]\nx=1\n");
}

TEST_F(PlatformProfile, FailedWriteKeepsTheOldFile) {
    put("[A]\nx=1\n");
    // A file-size limit makes writing the replacement fail, even for root.
    struct rlimit old;
    getrlimit(RLIMIT_FSIZE, &old);
    // Passing the limit raises SIGXFSZ, which by default ends the process. With the signal
    // ignored, the write returns an error instead.
    auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    struct rlimit tiny = old;
    // The new text "[A]\nx=2\n" takes 8 bytes, so it cannot fit in 4. Only the soft limit is
    // lowered, which lets the old one be restored without privileges.
    tiny.rlim_cur = 4;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tiny), 0);
    // The result is kept until the limit is lifted, because a failed check would print, and that
    // output may itself go to a file.
    const bool written = WritePrivateProfileString("A", "x", "2", path.c_str());
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(written);
    EXPECT_EQ(get(), "[A]\nx=1\n");
    // No temporary file is left behind.
    EXPECT_EQ(std::system(("test $(ls -A '" + dir + "' | wc -l) -eq 1").c_str()), 0);

    // A settings "file" that cannot be read is never overwritten.
    const std::string folder = dir + "/folder.ini";
    // A directory cannot be read as a file even by root, so this holds whoever runs the test.
    mkdir(folder.c_str(), 0755);
    EXPECT_FALSE(WritePrivateProfileString("A", "x", "2", folder.c_str()));
}

TEST_F(PlatformProfile, ListsSectionsAndKeysCutToTheBuffer) {
    put("[A]\nx=1\ny=2\nX=3\n[B]\n[a]\nz=1\n");
    char buffer[16];
    // A null section lists the section names, each ended by a NUL, with one more NUL closing the
    // list. The count of 4 covers "A\0B\0" without the closing one; [a] repeats [A] and is left
    // out.
    EXPECT_EQ(GetPrivateProfileString(nullptr, nullptr, "", buffer, sizeof buffer, path.c_str()),
              4u);
    // The length is given because a plain C string would stop at the first NUL.
    EXPECT_EQ(std::string(buffer, 5), std::string("A\0B\0\0", 5));
    EXPECT_EQ(GetPrivateProfileString("a", nullptr, "", buffer, sizeof buffer, path.c_str()), 4u);
    EXPECT_EQ(std::string(buffer, 5), std::string("x\0y\0\0", 5));
    // A list is cut to size - 2 characters to leave room for two NULs: with 4 bytes, "x\0" remains
    // and 2 is returned.
    EXPECT_EQ(GetPrivateProfileString("a", nullptr, "", buffer, 4, path.c_str()), 2u);
    EXPECT_EQ(std::string(buffer, 4), std::string("x\0\0\0", 4));
    // A value is cut to size - 1 characters.
    put("[A]\nk=abcdef\n");
    EXPECT_EQ(GetPrivateProfileString("A", "k", "", buffer, 4, path.c_str()), 3u);
    EXPECT_STREQ(buffer, "abc");
    // A null default acts as an empty string.
    EXPECT_EQ(GetPrivateProfileString("A", "none", nullptr, buffer, 4, path.c_str()), 0u);
    EXPECT_STREQ(buffer, "");
}

TEST_F(PlatformProfile, ProfileFlushesOnceAndKeepsOtherWritersKeys) {
    put("[Editor]\nThru=1\n[Pulsark]\nIOBase=220\nIRQ=5\n");
    Profile p(path);
    EXPECT_EQ(p.GetInt("editor", "thru", 0), 1);
    // Edits stay in the object, where its own reads see them, until Flush applies them to the
    // file.
    p.DeleteKey("Pulsark", "IOBase");
    p.DeleteKey("Pulsark", "IRQ");
    p.WriteString("Editor", "Thru", "0");
    EXPECT_FALSE(p.HasKey("Pulsark", "IRQ"));
    EXPECT_EQ(p.GetInt("Editor", "Thru", 1), 0);
    EXPECT_EQ(get(), "[Editor]\nThru=1\n[Pulsark]\nIOBase=220\nIRQ=5\n"); // nothing written yet

    // Another program writes meanwhile.
    EXPECT_TRUE(WritePrivateProfileString("Player", "Loop", "1", path.c_str()));
    EXPECT_TRUE(p.Flush());
    // Flush applies the edits to the file as it stands now, not to the copy read earlier, so Loop
    // survives. The [Pulsark] header stays after its last key goes, and the blank line came with
    // the new [Player] section.
    EXPECT_EQ(get(), "[Editor]\nThru=0\n[Pulsark]\n\n[Player]\nLoop=1\n");
    EXPECT_EQ(p.GetInt("Player", "Loop", 0), 1);

    const ino_t before = inode();
    // Writing the value already on file must not replace the file, even through an explicit flush.
    p.WriteString("Editor", "Thru", "0");
    EXPECT_TRUE(p.Flush());
    EXPECT_EQ(inode(), before);
}

TEST_F(PlatformProfile, TextProfileReplaysItsEditsOntoTheTextAsItIsNow) {
    std::string text = "[Editor]\nThru=1\nTimer=5\n";
    // The edits below do not reach the string until FlushInto is called with it.
    Profile p = Profile::FromText(text);
    EXPECT_EQ(p.Keys("editor"), (std::vector<std::string>{"Thru", "Timer"}));
    p.WriteString("Editor", "Thru", "0");
    p.DeleteKey("Editor", "Timer");
    EXPECT_EQ(p.GetInt("Editor", "Thru", 1), 0); // reads see the edits at once
    EXPECT_FALSE(p.HasKey("Editor", "Timer"));

    EXPECT_TRUE(WriteProfileStringInText(&text, "Player", "Loop", "1")); // another writer
    EXPECT_TRUE(p.FlushInto(&text));
    EXPECT_EQ(text, "[Editor]\nThru=0\n\n[Player]\nLoop=1\n");
    // Flushing also brings the profile's own view up to date, so it now sees the other writer's
    // key.
    EXPECT_EQ(p.GetInt("Player", "Loop", 0), 1);
    EXPECT_TRUE(p.FlushInto(&text)); // nothing left to write
    EXPECT_EQ(text, "[Editor]\nThru=0\n\n[Player]\nLoop=1\n");
}

// Each write reads the file, changes one key and puts the whole text back. If two writers could
// overlap, the later one would drop the other's key, so all 80 keys must be there at the end. The
// file does not exist at first, which puts its creation in the race too.
TEST_F(PlatformProfile, ConcurrentWritersLoseNothing) {
    constexpr int kKeys = 40;
    auto writer = [this](const char* section) {
        for (int i = 0; i < kKeys; ++i)
            WritePrivateProfileString(section, ("K" + std::to_string(i)).c_str(),
                                      std::to_string(i).c_str(), path.c_str());
    };
    std::thread a(writer, "A"), b(writer, "B");
    a.join();
    b.join();
    Profile p(path);
    for (const char* section : {"A", "B"})
        for (int i = 0; i < kKeys; ++i)
            EXPECT_EQ(p.GetInt(section, "K" + std::to_string(i), -1), i) << section << i;
}

TEST_F(PlatformProfile, WindowsDirectoryAndBareNames) {
    const char* saved = getenv("QUAVERBOX_WINDIR");
    // Copied because a later setenv may invalidate the pointer that getenv returned.
    std::string keep = saved ? saved : "";
    const std::string windir = dir + "/win/dows";
    // The trailing slash must not appear in the result, and neither folder level exists yet.
    setenv("QUAVERBOX_WINDIR", (windir + "/").c_str(), 1);
    EXPECT_EQ(GetWindowsDirectory(), windir);
    struct stat st;
    EXPECT_EQ(stat(windir.c_str(), &st), 0); // created
    char small[4];
    // A buffer that is too small yields the size needed, counting the closing NUL.
    EXPECT_EQ(GetWindowsDirectory(small, sizeof small), windir.size() + 1);

    EXPECT_TRUE(WritePrivateProfileString("A", "k", "1", "quavrbox.ini"));
    // The bare name was written into the Windows directory; reading it back by full path also
    // shows that a backslash works as a separator.
    EXPECT_EQ(GetPrivateProfileInt("A", "k", 0, (windir + "\\quavrbox.ini").c_str()), 1);
    EXPECT_EQ(ProfilePath("quavrbox.ini"), windir + "/quavrbox.ini");

    unsetenv("QUAVERBOX_WINDIR");
    setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    EXPECT_EQ(GetWindowsDirectory(), dir + "/quaverbox");
    unsetenv("XDG_CONFIG_HOME");
    if (saved)
        setenv("QUAVERBOX_WINDIR", keep.c_str(), 1);
}

} // namespace
