/*
 * Feeds whole installer scripts to the parser and checks both the result code and the fields it
 * fills in. One valid sample serves as the base: the first tests read it as it stands and with
 * other line ends, and the table of cases then alters it, mostly one piece at a time, so that a
 * failure points to one rule. The last two tests cover the limits on list length and on file size.
 */
#include <gtest/gtest.h>

#include <functional>

#include "setup/setup_script.h"
#include "test_files.h"

using namespace setup;

namespace {

// Valid as a whole, though it holds much that the parser must pass over: a comment, a stray line
// before the first section, an unknown key, blanks and a tab around commas, and text after [End].
// The cases below find their place in it by exact text, so a change here can leave them altering
// nothing.
const char* const kScript = "; a comment before any section\n"
                            "stray line before the first section\n"
                            "[App]\n"
                            "AppName=Quaverbox Setup\n"
                            "DefDir=~/quaverbox\n"
                            "SpaceNeeded=70000\n"
                            "DefPMGroup= QUAVRBOX.GRP ,\t Quaverbox \n"
                            "ShowSubDirCreateStats=y\n"
                            "Unknown=ignored\n"
                            "\n"
                            "[Disks]\n"
                            "1=Quaverbox Disk 1\n"
                            "[SrcDirs]\n"
                            "1=.\n"
                            "[DstDirs]\n"
                            "1=.\n"
                            "2=help\n"
                            "[Files]\n"
                            "Player program, 1-1:QVBXPLAY.EXE, 1:QVBXPLAY.EXE, N\n"
                            "Driver library,1-1:libpulsark.so,1:libpulsark.so,Y\n"
                            "[PM Info]\n"
                            "QVBXPLAY.EXE, Quaverbox Player\n"
                            "[End]\n"
                            "anything after the end is not read [Bogus]\n";

// Changes the first match only and returns the text as it was when there is none. The first match
// may not be the obvious one: "1:QVBXPLAY.EXE" is first found inside "1-1:QVBXPLAY.EXE", so the
// case with the long file name changes the source name, not the destination.
std::string Replace(std::string s, const std::string& from, const std::string& to) {
    size_t at = s.find(from);
    if (at != std::string::npos)
        s.replace(at, from.size(), to);
    return s;
}

// Expects text whose lines end in a bare newline, as in kScript; each newline becomes `eol` and
// other characters stay.
std::string Ends(std::string s, const std::string& eol) {
    std::string out;
    for (char c : s)
        out += c == '\n' ? eol : std::string(1, c);
    return out;
}

TEST(SetupScript, ReadsEverySection) {
    SetupScript s;
    ASSERT_EQ(ParseSetupScript(kScript, s), kScriptOk);
    EXPECT_EQ(s.appName, "Quaverbox Setup");
    EXPECT_EQ(s.defDir, "~/quaverbox");
    EXPECT_EQ(s.spaceNeeded, 70000u); // no 16-bit wrap
    // The blanks and the tab around the comma belong to neither part.
    EXPECT_EQ(s.groupFile, "QUAVRBOX.GRP");
    EXPECT_EQ(s.groupName, "Quaverbox");
    EXPECT_TRUE(s.showSubDirCreateStats);
    ASSERT_EQ(s.disks.size(), 1u);
    EXPECT_EQ(s.Disk(1)->text, "Quaverbox Disk 1");
    ASSERT_EQ(s.dstDirs.size(), 2u);
    // Folders are asked for by the number the script gives them, here "2=help", while the files
    // below are indexed from 0 in script order.
    EXPECT_EQ(s.DstDir(2)->text, "help");
    ASSERT_EQ(s.files.size(), 2u);
    const FileEntry& f = s.files[0];
    EXPECT_EQ(f.title, "Player program");
    EXPECT_EQ(f.disk, 1u);
    EXPECT_EQ(f.srcDir, 1u);
    EXPECT_EQ(f.srcFile, "QVBXPLAY.EXE");
    EXPECT_EQ(f.dstDir, 1u);
    EXPECT_EQ(f.dstFile, "QVBXPLAY.EXE");
    EXPECT_FALSE(f.shared);
    EXPECT_TRUE(s.files[1].shared);
    ASSERT_EQ(s.items.size(), 1u);
    EXPECT_EQ(s.items[0].file, "QVBXPLAY.EXE");
    EXPECT_EQ(s.items[0].title, "Quaverbox Player");
    EXPECT_EQ(s.items[0].icon, 0u);
    // The name matches without regard to case, and the result points into s.files, so it holds
    // only as long as that vector is not changed.
    EXPECT_EQ(s.FileByDestName("qvbxplay.exe"), &s.files[0]);
}

TEST(SetupScript, LineEndsOfEveryKindReadAlike) {
    for (const char* eol : {"\r\n", "\n", "\r"}) {
        SCOPED_TRACE(testing::PrintToString(eol));
        SetupScript s;
        ASSERT_EQ(ParseSetupScript(Ends(kScript, eol), s), kScriptOk);
        EXPECT_EQ(s.files.size(), 2u);
        EXPECT_EQ(s.items.size(), 1u);
        EXPECT_EQ(s.groupName, "Quaverbox");
    }
}

// One script and what must come of it. `check` looks at the parsed fields and may be left out, as
// the refused scripts do.
struct Case {
    const char* name;
    std::string text;
    ScriptResult result;
    std::function<void(const SetupScript&)> check = nullptr;
};

TEST(SetupScript, TableOfCases) {
    const std::string ok = kScript;
    // The first script names disks and folders before the sections that list them, so such
    // references can be judged only once everything is read. Line length is tested at its edge:
    // "Unknown=" is 8 characters, so 91 more make 99, which is accepted, and 92 make 100, which is
    // refused. 4294967296 is 2 to the power 32, one more than 32 bits hold. "a/../../help" starts
    // inside the target but climbs out of it, so looking at the first part of a path is not
    // enough.
    const Case cases[] = {
        {"sections in any order, repeated sections add",
         "[PM Info]\nQVBXPLAY.EXE, Player\n[Files]\nA, 1-1:A, 1:A, N\n[App]\nDefPMGroup=G.GRP,G\n"
         "[Disks]\n1=D\n[Files]\nB, 1-1:B, 1:B, N\n[SrcDirs]\n1=.\n[DstDirs]\n1=.\n[End]\n",
         kScriptOk,
         [](const SetupScript& s) {
             EXPECT_EQ(s.files.size(), 2u);
             EXPECT_EQ(s.files[1].dstFile, "B");
         }},
        {"section names without regard to case", Replace(ok, "[PM Info]", "[pm info]"), kScriptOk,
         [](const SetupScript& s) { EXPECT_EQ(s.items.size(), 1u); }},
        {"program item title keeps a further comma; icon after it",
         Replace(ok, "QVBXPLAY.EXE, Quaverbox Player", "QVBXPLAY.EXE, Player , 3"), kScriptOk,
         [](const SetupScript& s) {
             // All that follows the first comma is the title, trimmed at its ends, and the number
             // after the further comma is read as the icon as well.
             EXPECT_EQ(s.items[0].title, "Player , 3");
             EXPECT_EQ(s.items[0].icon, 3u);
         }},
        {"numbers read as leading digits", Replace(ok, "SpaceNeeded=70000", "SpaceNeeded=12K"),
         kScriptOk, [](const SetupScript& s) { EXPECT_EQ(s.spaceNeeded, 12u); }},
        {"no digits read as 0", Replace(ok, "SpaceNeeded=70000", "SpaceNeeded=lots"), kScriptOk,
         [](const SetupScript& s) { EXPECT_EQ(s.spaceNeeded, 0u); }},
        {"a line of 99 characters",
         Replace(ok, "Unknown=ignored", "Unknown=" + std::string(91, 'x')), kScriptOk},
        {"backslashes in folders", Replace(ok, "2=help", "2=help\\books"), kScriptOk,
         [](const SetupScript& s) { EXPECT_EQ(s.DstDir(2)->text, "help/books"); }},
        {"unknown section", Replace(ok, "[Disks]", "[Diskettes]"), kScriptSyntax},
        {"no [End]", ok.substr(0, ok.find("[End]")), kScriptSyntax},
        {"empty script", "", kScriptSyntax},
        {"a line of 100 characters",
         Replace(ok, "Unknown=ignored", "Unknown=" + std::string(92, 'x')), kScriptSyntax},
        {"files line without -", Replace(ok, "1-1:QVBXPLAY", "1 1:QVBXPLAY"), kScriptSyntax},
        {"files line without :", Replace(ok, "1-1:QVBXPLAY.EXE", "1-1 QVBXPLAY.EXE"),
         kScriptSyntax},
        {"files line without the last ,", Replace(ok, "1:QVBXPLAY.EXE, N", "1:QVBXPLAY.EXE N"),
         kScriptSyntax},
        {"files line with the title alone",
         Replace(ok, "Player program, 1-1:QVBXPLAY.EXE, 1:QVBXPLAY.EXE, N", "Player program"),
         kScriptSyntax},
        {"file name too long", Replace(ok, "1:QVBXPLAY.EXE", "1:" + std::string(64, 'q')),
         kScriptSyntax},
        {"title too long", Replace(ok, "Player program", std::string(30, 't')), kScriptSyntax},
        {"AppName too long",
         Replace(ok, "AppName=Quaverbox Setup", "AppName=" + std::string(40, 'a')), kScriptSyntax},
        {"SpaceNeeded beyond 32 bits", Replace(ok, "SpaceNeeded=70000", "SpaceNeeded=4294967296"),
         kScriptSyntax},
        {"App line without =", Replace(ok, "Unknown=ignored", "Unknown"), kScriptSyntax},
        {"DefPMGroup without comma",
         Replace(ok, "DefPMGroup= QUAVRBOX.GRP ,", "DefPMGroup= QUAVRBOX.GRP "), kScriptSyntax},
        {"file on an unlisted disk", Replace(ok, "1-1:libpulsark", "2-1:libpulsark"),
         kScriptSyntax},
        {"file into an unlisted folder", Replace(ok, "1:libpulsark.so,Y", "7:libpulsark.so,Y"),
         kScriptSyntax},
        {"destination folder going up", Replace(ok, "2=help", "2=../help"), kScriptSyntax},
        {"destination folder going up inside", Replace(ok, "2=help", "2=a/../../help"),
         kScriptSyntax},
        {"absolute destination folder", Replace(ok, "2=help", "2=/etc"), kScriptSyntax},
        {"destination file naming a folder",
         Replace(ok, "1:libpulsark.so,Y", "1:../libpulsark.so,Y"), kScriptSyntax},
        {"a NUL byte", Replace(ok, "Unknown", std::string("Unk\0own", 7)), kScriptSyntax},
        {"program item without comma",
         Replace(ok, "QVBXPLAY.EXE, Quaverbox Player", "QVBXPLAY.EXE"), kScriptSyntax},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetupScript s;
        ScriptError error;
        // A wrong result ends the whole test here, because the checks index into lists that may be
        // empty after a refused script; later cases then do not run.
        ASSERT_EQ(ParseSetupScript(c.text, s, &error), c.result) << error.reason;
        if (c.result != kScriptOk) {
            // A refusal has to come with a reason.
            EXPECT_FALSE(error.reason.empty());
        }
        if (c.check)
            c.check(s);
    }
}

TEST(SetupScript, ListsBeyondTheirSizeAreRefused) {
    std::string disks = "[Disks]\n";
    // Sixteen disks are one too many. Cutting the text at "16=Disk" leaves fifteen, which must
    // pass.
    for (int i = 1; i <= 16; ++i)
        disks += std::to_string(i) + "=Disk\n";
    SetupScript s;
    EXPECT_EQ(ParseSetupScript(disks + "[End]\n", s), kScriptSyntax);
    disks = disks.substr(0, disks.rfind("16=Disk"));
    EXPECT_EQ(ParseSetupScript(disks + "[End]\n", s), kScriptOk);
    // The same object took the refused script before, so a count of 15 also shows that nothing of
    // that attempt stayed in the list.
    EXPECT_EQ(s.disks.size(), 15u);
}

TEST(SetupScript, ReadsFilesAndRefusesOnesLongerThanTheBuffer) {
    setup_test::TempDir dir;
    SetupScript s;
    EXPECT_EQ(ReadSetupScript(dir / "missing.inf", s), kScriptCannotOpen);

    setup_test::WriteFile(dir / "SETUP.INF", std::string(kScript));
    EXPECT_EQ(ReadSetupScript(dir / "SETUP.INF", s), kScriptOk);

    // Padding of comments up to just past the buffer: the [End] would be cut off.
    std::string big = std::string(kScript);
    std::string pad;
    // Each padding line is 62 bytes with its newline, so the file ends up at most 62 bytes over
    // the buffer size. At 61 characters the lines stay below the 99 allowed, so their length
    // cannot be the cause of the refusal.
    while (pad.size() + big.size() <= kScriptBufferSize)
        pad += ";" + std::string(60, 'c') + "\n";
    setup_test::WriteFile(dir / "BIG.INF", pad + big);
    ScriptError error;
    EXPECT_EQ(ReadSetupScript(dir / "BIG.INF", s, &error), kScriptSyntax);
    // The reason must give the size limit, which tells this refusal from one for a missing [End].
    EXPECT_NE(error.reason.find("20480"), std::string::npos);
}

} // namespace
