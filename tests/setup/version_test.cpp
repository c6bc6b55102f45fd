/*
 * Follows version information from built files to the lines shown to the user, and then to the
 * decisions made when files are installed. Most tests write small ELF or PE files into temporary
 * folders, call the listing or installing functions on them and compare the text, the result flags
 * and what is left on disk. The install tests work on real folders, links and permissions, and
 * those that search for earlier copies first redirect the environment so that the user's own data
 * is not touched.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>

#include "platform/progman/install_record.h"
#include "platform/version/version.h"
#include "setup/version_list.h"
#include "test_files.h"

using namespace platform;
using setup_test::Spec;
using setup_test::TempDir;
using setup_test::WriteFile;

namespace {

TEST(VersionInfo, ListsTheLinesOfASmallPeFile) {
    VersionSpec spec = MakeVersionSpec(3, 10, 2, 7, VFT_DRV);
    spec.fixed.fileSubtype = 9;
    // Two flags are set, so the flags line below holds two words, each followed by a blank; hence
    // the blank at its end.
    spec.fixed.fileFlags = 0x01 | 0x04;
    spec.fixed.fileOS = 0x00040004;
    spec.fixed.productVersionMS = (4u << 16) | 1;
    spec.fixed.productVersionLS = 0;
    spec.strings = {{"CompanyName", "Sound Works"},
                    {"FileDescription", "Synth driver \xC2\xA9"},
                    {"fileversion", "3.10"}};
    TempDir dir;
    WriteFile(dir / "SYNTH.DRV", setup_test::MakePe(spec));

    std::vector<std::string> lines;
    ASSERT_TRUE(setup::VersionListLines(dir / "SYNTH.DRV", lines));
    // Six lines come from the fixed part and the language, and twelve from the strings. A string
    // the file lacks still takes its line, as "Unknown", so positions in the list do not shift.
    // "File version" and "Product version" appear twice, first from the numbers and then from the
    // strings.
    const std::vector<std::string> expected = {
        "File version:\t3.10.2.7",
        "Product version:\t4.1.0.0",
        "File flags:\tDebug Patched ",
        "Operating sys:\tWindows-32 under Windows-NT",
        "File type:\tDevice driver (Sound)",
        "Language:\tEnglish (United States)",
        "Comments:\tUnknown",
        "Company:\tSound Works",
        "Description:\tSynth driver \xC2\xA9",
        "File version:\t3.10", // keys compare without regard to case
        "Internal name:\tUnknown",
        "Copyright:\tUnknown",
        "Trademarks:\tUnknown",
        "Original name:\tUnknown",
        "Private build:\tUnknown",
        "Product name:\tUnknown",
        "Product version:\tUnknown",
        "Special build:\tUnknown",
    };
    EXPECT_EQ(lines, expected);
}

TEST(VersionInfo, ReadsTheSectionOurBuildEmbeds) {
    std::vector<std::string> lines;
    ASSERT_TRUE(setup::VersionListLines(SETUP_BINARY, lines));
    // The indexes below rely on the fixed order of these 18 lines, which is spelled out in full in
    // the test above.
    ASSERT_EQ(lines.size(), 18u);
    EXPECT_EQ(lines[0], "File version:\t" QVBX_VERSION ".0");
    EXPECT_EQ(lines[2], "File flags:\tNo flags");
    EXPECT_EQ(lines[4], "File type:\tApplication");
    EXPECT_EQ(lines[5], "Language:\tEnglish (United States)");
    EXPECT_EQ(lines[8], "Description:\tQuaverbox Setup");
    EXPECT_EQ(lines[13], "Original name:\tsetup");
    EXPECT_EQ(lines[15], "Product name:\tQuaverbox");
}

TEST(VersionInfo, FilesWithoutInformation) {
    TempDir dir;
    WriteFile(dir / "plain.txt", std::string("no version here"));
    // Starts with an entry to show that a failed call empties the list rather than leaving old
    // lines in it.
    std::vector<std::string> lines{"left over"};
    EXPECT_FALSE(setup::VersionListLines(dir / "plain.txt", lines));
    EXPECT_TRUE(lines.empty());
    EXPECT_FALSE(setup::VersionListLines(dir / "missing", lines));

    // A tree whose root holds no fixed part.
    VersionSpec spec = Spec(1, 0);
    spec.fixed.signature = 0;
    WriteFile(dir / "nofixed", setup_test::MakeElf(spec));
    EXPECT_FALSE(setup::VersionListLines(dir / "nofixed", lines));
    // The call fails here too, but leaves a line to show. A false result therefore does not mean
    // an empty list.
    EXPECT_EQ(lines, std::vector<std::string>{"Version information is not available."});
}

TEST(VersionInfo, DamagedFilesAreReadSafely) {
    TempDir dir;
    for (auto bytes : {setup_test::MakePe(Spec(1, 2)), setup_test::MakeElf(Spec(1, 2))}) {
        // Cuts the file at every seventh length, beginning with an empty one. Either answer is
        // acceptable, so the result is not checked.
        for (size_t cut = 0; cut < bytes.size(); cut += 7) {
            WriteFile(dir / "cut", std::vector<uint8_t>(bytes.begin(), bytes.begin() + cut));
            std::vector<std::string> lines;
            setup::VersionListLines(dir / "cut", lines); // must not crash or read outside
        }
        for (size_t at = 0; at < bytes.size(); at += 3) {
            auto damaged = bytes;
            // Inverts every bit of one byte, so a 0 in a length or offset becomes 255 and points
            // far past the end of these small files.
            damaged[at] ^= 0xFF;
            WriteFile(dir / "flip", damaged);
            std::vector<std::string> lines;
            setup::VersionListLines(dir / "flip", lines);
        }
    }
}

// The subtype matters only for some types: drivers and fonts look it up, a virtual device shows it
// as a number, and the others ignore it. 0x10001 is type 1 with a higher bit set; it must stay
// unknown, which would fail if the type were cut to 16 bits.
TEST(VersionInfo, TypeFlagAndSystemTexts) {
    struct {
        unsigned type, subtype;
        const char* text;
    } types[] = {{1, 0, "Application"},
                 {2, 0, "Dynamic-link library"},
                 {3, 9, "Device driver (Sound)"},
                 {3, 1, "Device driver (Printer)"},
                 {3, 11, "Device driver (Unknown)"},
                 {4, 3, "Font (TrueType)"},
                 {4, 0, "Font (Unknown)"},
                 {5, 1234, "Virtual device (1234)"},
                 {7, 0, "Static-link library"},
                 {6, 0, "Unknown"},
                 {0x10001, 0, "Unknown"}};
    for (const auto& t : types)
        EXPECT_EQ(setup::FileTypeText(t.type, t.subtype), t.text);
    EXPECT_EQ(setup::FileFlagsText(0), "No flags");
    // All six flags together; each word brings its own blank, while "No flags" has none.
    EXPECT_EQ(setup::FileFlagsText(0x3F), "Debug Pre-release Patched Private Info Special ");
    EXPECT_EQ(setup::FileOsText(0x00010001), "Windows 3.0 or later under DOS");
    EXPECT_EQ(setup::FileOsText(0x00040000), "Windows NT");
    EXPECT_EQ(setup::FileOsText(0x00050000), "Unknown");
    char name[8];
    // The full name is "English (United States)". Eight bytes hold 7 characters and the closing
    // NUL, and the count returned leaves out the NUL.
    EXPECT_EQ(VerLanguageName(0x0409, name, sizeof name), 7u); // cut to fit
    EXPECT_STREQ(name, "English");
}

// The installer's answers for an existing copy against a new one.
TEST(VersionInstall, ComparesVersionsBothWays) {
    // `conflict` leaves out VIF_TEMPFILE, which the loop adds for every refused file.
    struct Case {
        const char* name;
        VersionSpec existing, incoming;
        uint32_t conflict; // 0: installed
    };
    // Takes the spec by value, so the original keeps its language and code page.
    auto lang = [](VersionSpec s, uint16_t l, uint16_t cp) {
        s.language = l;
        s.codePage = cp;
        return s;
    };
    const Case cases[] = {
        {"new file newer", Spec(1, 0), Spec(2, 0), 0},
        {"same version", Spec(1, 5), Spec(1, 5), 0},
        {"new file older", Spec(2, 0), Spec(1, 9), VIF_SRCOLD | VIF_MISMATCH},
        {"older in the low part", MakeVersionSpec(1, 0, 0, 2, VFT_APP),
         MakeVersionSpec(1, 0, 0, 1, VFT_APP), VIF_SRCOLD | VIF_MISMATCH},
        {"other type", Spec(1, 0, VFT_APP), Spec(1, 0, VFT_DLL), VIF_DIFFTYPE | VIF_MISMATCH},
        {"other language", Spec(1, 0), lang(Spec(1, 0), 0x0407, 1200), VIF_DIFFLANG | VIF_MISMATCH},
        {"other code page", Spec(1, 0), lang(Spec(1, 0), 0x0409, 1252),
         VIF_DIFFCODEPG | VIF_MISMATCH},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // New folders for each case, so the listings below see only what this case left behind.
        TempDir src, dst;
        const auto oldBytes = setup_test::MakeElf(c.existing),
                   newBytes = setup_test::MakeElf(c.incoming);
        WriteFile(src / "prog", newBytes);
        WriteFile(dst / "prog", oldBytes);
        // These carry the name of the temporary copy out of the first call and back into the
        // forced one, so they must not be reset in between.
        char temp[256] = "";
        unsigned tempLen = sizeof temp;
        uint32_t r = VerInstallFile(0, "prog", "prog", src.path().c_str(), dst.path().c_str(), "",
                                    temp, &tempLen);
        if (c.conflict == 0) {
            EXPECT_EQ(r, 0u);
            EXPECT_EQ(setup_test::ReadFile(dst / "prog"),
                      std::string(newBytes.begin(), newBytes.end()));
            // With "prog" alone in the folder, no temporary copy was left over.
            EXPECT_EQ(setup_test::ListFiles(dst.path()), std::vector<std::string>{"prog"});
            continue;
        }
        // After a conflict the old file is untouched and the new one waits beside it in the
        // destination folder, under the name put in `temp`.
        EXPECT_EQ(r, c.conflict | VIF_TEMPFILE);
        EXPECT_EQ(setup_test::ReadFile(dst / "prog"),
                  std::string(oldBytes.begin(), oldBytes.end()));
        ASSERT_TRUE(setup_test::Exists(dst / temp));
        EXPECT_EQ(setup_test::ReadFile(dst / temp), std::string(newBytes.begin(), newBytes.end()));
        // Forced, with the temporary copy handed back, it goes in.
        r = VerInstallFile(VIFF_FORCEINSTALL, "prog", "prog", src.path().c_str(),
                           dst.path().c_str(), "", temp, &tempLen);
        EXPECT_EQ(r, 0u);
        EXPECT_EQ(setup_test::ReadFile(dst / "prog"),
                  std::string(newBytes.begin(), newBytes.end()));
        // The forced call has used up the temporary copy, so nothing but the program remains.
        EXPECT_EQ(setup_test::ListFiles(dst.path()), std::vector<std::string>{"prog"});
    }
}

TEST(VersionInstall, UnversionedFilesAndFailures) {
    TempDir src, dst;
    char temp[256];
    unsigned tempLen;
    // Resets the buffer and its length before each call, since the call writes to them and a name
    // from an earlier refusal would otherwise be handed in again.
    auto install = [&](const char* name) {
        temp[0] = '\0';
        tempLen = sizeof temp;
        return VerInstallFile(0, name, name, src.path().c_str(), dst.path().c_str(), "", temp,
                              &tempLen);
    };
    // An unversioned existing file is replaced; a versioned one is not replaced by an unversioned
    // file.
    WriteFile(src / "data", std::string("new"));
    WriteFile(dst / "data", std::string("old"));
    EXPECT_EQ(install("data"), 0u);
    EXPECT_EQ(setup_test::ReadFile(dst / "data"), "new");
    WriteFile(dst / "prog", setup_test::MakeElf(Spec(1, 0)));
    WriteFile(src / "prog", std::string("plain"));
    // There is no version to compare, so the mismatch comes without a more exact reason. The
    // refused copy stays in the folder, and the test removes it by the name in `temp`.
    EXPECT_EQ(install("prog"), VIF_MISMATCH | VIF_TEMPFILE);
    ::unlink((dst / temp).c_str());

    // A source that cannot be read leaves the destination alone.
    EXPECT_EQ(install("missing"), VIF_CANNOTREADSRC);
    // A write-protected file stays.
    WriteFile(src / "ro", std::string("new"));
    WriteFile(dst / "ro", std::string("old"));
    ::chmod((dst / "ro").c_str(), 0444);
    // The result is this flag alone, without VIF_TEMPFILE, so no temporary copy is reported.
    EXPECT_EQ(install("ro"), VIF_WRITEPROT);
    EXPECT_EQ(setup_test::ReadFile(dst / "ro"), "old");
    // A destination folder that does not exist: nothing created.
    temp[0] = '\0';
    tempLen = sizeof temp;
    // Only this one bit is tested, so other flags may come with it.
    EXPECT_EQ(VerInstallFile(0, "data", "data", src.path().c_str(), (dst / "nowhere").c_str(), "",
                             temp, &tempLen) &
                  VIF_CANNOTCREATE,
              VIF_CANNOTCREATE);
    EXPECT_FALSE(setup_test::Exists(dst / "nowhere"));
    // A copy that cannot take the file's place is reported and leaves what was there.
    std::filesystem::create_directories(dst / "busy/inside");
    WriteFile(src / "busy", std::string("new"));
    // A file cannot be renamed over a folder. The copy had already been made by then, so it is
    // reported as a temporary file as well.
    EXPECT_EQ(install("busy"), VIF_CANNOTRENAME | VIF_TEMPFILE);
    EXPECT_TRUE(std::filesystem::is_directory(dst / "busy/inside"));
    // The copy keeps the source's mode (programs stay executable).
    WriteFile(src / "tool", std::string("#!/bin/sh\n"));
    ::chmod((src / "tool").c_str(), 0755);
    EXPECT_EQ(install("tool"), 0u);
    struct stat st;
    ASSERT_EQ(::stat((dst / "tool").c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0755u);
}

TEST(VersionInstall, FindsExistingCopiesOnlyInFoldersOfEarlierInstalls) {
    // The folders are declared before the environment settings, so the variables are put back
    // before the folders they name are removed.
    TempDir app, onPath, recorded, moved, data;
    setup_test::ScopedEnv home("XDG_DATA_HOME", data.path());
    setup_test::ScopedEnv path("PATH", onPath.path());
    for (const auto* dir : {&onPath, &recorded, &moved})
        WriteFile(*dir / "prog", std::string("x"));
    char cur[512], dest[512];
    unsigned curLen, destLen;
    // The lengths are set anew for each search because the call overwrites them with the sizes it
    // used or needs.
    auto find = [&] {
        curLen = sizeof cur, destLen = sizeof dest;
        return VerFindFile(0, "prog", nullptr, app.path().c_str(), cur, &curLen, dest, &destLen);
    };
    // A copy on the search path is somebody else's.
    EXPECT_EQ(find(), 0u);
    EXPECT_EQ(std::string(cur), "");

    ASSERT_TRUE(RecordInstallFolders({recorded.path(), moved / "sub"}));
    // The copy is found in a recorded folder other than the one asked for, and the flag reports
    // that difference; `dest` still names the application's folder.
    EXPECT_EQ(find(), unsigned{VFF_CURNEDEST});
    EXPECT_EQ(std::string(cur), recorded.path());
    EXPECT_EQ(std::string(dest), app.path());

    // A recorded folder replaced by a link to another place no longer counts; nor do damaged
    // lines of the record.
    std::filesystem::remove_all(recorded.path());
    // The link leads to a folder that does hold "prog", so a search that simply followed it would
    // report a copy.
    std::filesystem::create_directory_symlink(moved.path(), recorded.path());
    // The old record is read in full before the file is rewritten. Added to it are a relative
    // path, an empty line, a line with only a NUL, and a last line with no newline.
    WriteFile(InstallRecordPath(), setup_test::ReadFile(InstallRecordPath()) + "relative/path\n\n" +
                                       std::string(1, '\0') + "\n/cut");
    // The list is empty, so moved/sub, which was recorded but never created, is not in it either.
    EXPECT_EQ(RecordedInstallFolders(), std::vector<std::string>{});
    EXPECT_EQ(find(), 0u);

    // A copy in the application's own folder is found without any record, and the result is 0
    // because the current and the wanted folder are the same.
    WriteFile(app / "prog", std::string("y"));
    EXPECT_EQ(find(), 0u);
    EXPECT_EQ(std::string(cur), app.path());

    curLen = destLen = 4;
    EXPECT_EQ(VerFindFile(0, "prog", nullptr, app.path().c_str(), cur, &curLen, dest, &destLen),
              unsigned{VFF_BUFFTOOSMALL});
    // When the buffer is too small, the length comes back as the size needed, counting the closing
    // NUL, so a caller can make room and ask again.
    EXPECT_EQ(curLen, app.path().size() + 1);
}

TEST(VersionInstall, PathsResolveInsideOrOutside) {
    TempDir root, outside;
    std::filesystem::create_directories(root / "sub");
    WriteFile(root / "sub/file", std::string("x"));
    WriteFile(outside / "file", std::string("x"));
    std::filesystem::create_symlink(outside / "file", root / "out");
    std::filesystem::create_symlink(root / "sub/file", root / "in");
    std::filesystem::create_symlink(root / "nowhere", root / "dangling");
    std::filesystem::create_directory_symlink(outside.path(), root / "outdir");
    // Links are judged by where they lead: "in" stays inside the root, while "out" and "outdir"
    // lie in it but lead elsewhere. "dangling" is refused although its target would be inside,
    // because that target does not exist. "missing/new" is refused because its folder is not there
    // to decide, unlike "sub/new". "sub/../../x" climbs one level above the root.
    const struct {
        std::string path;
        bool inside;
    } cases[] = {
        {root.path(), true},           {root / "sub/file", true},
        {root / "sub/new", true}, // not there yet: its folder decides
        {root / "in", true},           {root / "sub/../sub/file", true},
        {root / "out", false},         {root / "outdir/file", false},
        {root / "outdir/new", false},  {root / "dangling", false},
        {root / "sub/../../x", false}, {root / "missing/new", false},
        {outside / "file", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ResolvesInside(c.path, root.path()), c.inside) << c.path;
}

} // namespace
