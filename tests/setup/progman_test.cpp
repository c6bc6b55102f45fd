/*
 * Feeds bracketed command strings to a ProgramManager that works in a temporary data and config
 * folder, then compares the files that appear there with the expected text. A group has to be
 * created before items can be added, and the group's title decides the folder, category and file
 * names under which the items are found. The command parser and MenuId are also checked on their
 * own, since the paths in the other tests rest on them. The desktop tests first register the
 * suite's programs, so that an added item takes over the fuller entry, icons and file type of the
 * program it starts.
 */
#include <gtest/gtest.h>

#include <map>

#include "platform/progman/progman.h"
#include "setup/suite_desktop.h"
#include "test_files.h"

using namespace platform;
using setup_test::ReadFile;
using setup_test::TempDir;

namespace {

TEST(ProgmanCommands, GroupAndItemsBecomeMenuEntries) {
    TempDir home;
    // Both roots lie under the temporary home: the first receives entries, directory files and
    // icons, the second the merged menu file.
    ProgramManager pm(home / "data", home / "config");
    ASSERT_TRUE(pm.Execute("[CreateGroup(Quaverbox,QUAVRBOX.GRP)]"));
    ASSERT_TRUE(pm.Execute("[AddItem(/opt/quaverbox/quavrbox,Quaverbox)]"));
    // The quotes keep the comma in "q,1" inside the path. Without them the argument would end
    // there and "1/qvbxplay" would be read as the title.
    ASSERT_TRUE(pm.Execute("[AddItem(\"/home/a b/q,1/qvbxplay\",Quaverbox Player)]"));

    // The id is "quaverbox-" plus the MenuId of the group's title, so the group Quaverbox gives
    // quaverbox-quaverbox. The name QUAVRBOX.GRP plays no part in it.
    EXPECT_EQ(ReadFile(home / "data/desktop-directories/quaverbox-quaverbox.directory"),
              "[Desktop Entry]\nType=Directory\nName=Quaverbox\nIcon=folder\n");
    const std::string menu =
        ReadFile(home / "config/menus/applications-merged/quaverbox-quaverbox.menu");
    // The menu file joins the parts by name: it refers to the directory file for the title and
    // selects items by the category that each entry carries. If one of these names changed alone,
    // the group would lose its title or its items.
    EXPECT_NE(menu.find("<Directory>quaverbox-quaverbox.directory</Directory>"), std::string::npos);
    EXPECT_NE(menu.find("<Category>X-quaverbox-quaverbox</Category>"), std::string::npos);
    EXPECT_EQ(ReadFile(home / "data/applications/quaverbox-quaverbox/quaverbox.desktop"),
              "[Desktop Entry]\nType=Application\nVersion=1.0\nName=Quaverbox\n"
              "Exec=\"/opt/quaverbox/quavrbox\"\nTryExec=/opt/quaverbox/quavrbox\nTerminal=false\n"
              "Categories=AudioVideo;Audio;X-quaverbox-quaverbox;\n");
    const std::string player =
        ReadFile(home / "data/applications/quaverbox-quaverbox/quaverbox-player.desktop");
    EXPECT_NE(player.find("\nExec=\"/home/a b/q,1/qvbxplay\"\n"), std::string::npos);
}

TEST(ProgmanCommands, TextFromTheScriptCannotAddKeysOrChangeTheCommand) {
    TempDir home;
    ProgramManager pm(home / "data", home / "config");
    // The line break is a real one. In the id, the run of characters that are neither letters nor
    // digits becomes one hyphen, which gives evil-exec-rm.
    ASSERT_TRUE(pm.Execute("[CreateGroup(Evil\nExec=rm)]"));
    // The path holds a single backslash between a and b. Quoting makes it two and string escaping
    // four, which the C++ literal below has to write as eight.
    ASSERT_TRUE(pm.Execute("[AddItem(\"/opt/$HOME/`id`/a\\b/100%\",Title\nExec=sh -c reboot)]"));
    const std::string entry =
        ReadFile(home / "data/applications/quaverbox-evil-exec-rm/title-exec-sh-c-reboot.desktop");
    // The line break in the title comes out as a backslash and an n, so the text after it stays
    // part of the Name value.
    EXPECT_NE(entry.find("\nName=Title\\nExec=sh -c reboot\n"), std::string::npos);
    // Quoted with ` $ \ escaped, % doubled, then the backslashes escaped once more as a string.
    EXPECT_NE(entry.find("\nExec=\"/opt/\\\\$HOME/\\\\`id\\\\`/a\\\\\\\\b/100%%\"\n"),
              std::string::npos)
        << entry;
    // Counts the lines that begin with Exec=. The one inside the title has no line break before it
    // and is not counted; the + 1 moves the search past the last match.
    size_t execs = 0;
    for (size_t at = entry.find("\nExec="); at != std::string::npos;
         at = entry.find("\nExec=", at + 1))
        ++execs;
    EXPECT_EQ(execs, 1u);
    EXPECT_EQ(
        ReadFile(home / "data/desktop-directories/quaverbox-evil-exec-rm.directory").find("\nExec"),
        std::string::npos);
}

TEST(ProgmanCommands, RefusedCommands) {
    TempDir home;
    ProgramManager pm(home / "data", home / "config");
    // The first string fails only because no group exists yet, so it must run before a group is
    // made. The others fail on a missing bracket, parenthesis or quote, an empty group name or a
    // command that is not supported.
    const char* refused[] = {
        "[AddItem(/bin/x,Before any group)]", // no group yet
        "",
        "CreateGroup(G)",
        "[CreateGroup(G)",
        "[CreateGroup(G]",
        "[CreateGroup()]",
        "[ShowGroup(G,1)]",
        "[CreateGroup(\"unterminated)]",
    };
    for (const char* c : refused)
        EXPECT_FALSE(pm.Execute(c)) << c;
    // One string may hold several commands with blanks between them. An item without a title is
    // named after the last part of its path, so /bin/x gives x.desktop.
    EXPECT_TRUE(pm.Execute("[CreateGroup(G)] [AddItem(/bin/x)]"));
    EXPECT_TRUE(setup_test::Exists(home / "data/applications/quaverbox-g/x.desktop"));
    // The group exists by now, so it is the empty command that is refused here.
    EXPECT_FALSE(pm.Execute("[AddItem()]"));
}

TEST(ProgmanCommands, ParsesQuotedArguments) {
    std::vector<ProgmanCommand> cmds;
    // Blanks around arguments are dropped, a comma inside quotes does not split, and a doubled
    // quote stands for one. The number 2 stays text.
    ASSERT_TRUE(ParseProgmanCommands("[AddItem( \"a,\"\"b\" , Title, 2 )][CreateGroup(X)]", cmds));
    ASSERT_EQ(cmds.size(), 2u);
    EXPECT_EQ(cmds[0].name, "AddItem");
    EXPECT_EQ(cmds[0].args, (std::vector<std::string>{"a,\"b", "Title", "2"}));
    EXPECT_EQ(cmds[1].args, std::vector<std::string>{"X"});
    // Punctuation at either end leaves no hyphen. A title with nothing usable in it would give an
    // empty file name, so the id falls back to "group".
    EXPECT_EQ(MenuId("  Quaverbox Player!! "), "quaverbox-player");
    EXPECT_EQ(MenuId("///"), "group");
}

ProgramManager SuiteProgramManager(const TempDir& home) {
    ProgramManager pm(home / "data", home / "config");
    for (auto& program : setup::SuiteDesktopPrograms())
        pm.AddDesktopProgram(std::move(program));
    return pm;
}

// The editor's and the player's items are the entries a standard install puts in
// applications/, with the item's title and command and the group's category; their icons and
// the album type land in the data folder, and the type database knows *.abm.
TEST(ProgmanDesktop, SuiteProgramsGetTheirOwnEntryIconAndFileType) {
    TempDir home;
    ProgramManager pm = SuiteProgramManager(home);
    ASSERT_TRUE(pm.Execute("[CreateGroup(Quaverbox,QUAVRBOX.GRP)]"));
    // The title differs from the program's own name, so it is the file name in the command that
    // leads to the registered program.
    ASSERT_TRUE(pm.Execute("[AddItem(\"/opt/q 1/quavrbox\",Song editor)]"));
    ASSERT_TRUE(pm.Execute("[AddItem(\"/opt/q 1/qvbxplay\",Quaverbox Player)]"));
    const std::string apps = home / "data/applications/quaverbox-quaverbox/";
    // Keyed by the text before the equals sign. A line of the shipped entry whose key is not
    // listed must arrive unchanged; %f stays outside the quotes around the path.
    const std::map<std::string, std::string> changed = {
        {"Name", "Name=Song editor"},
        {"Exec", "Exec=\"/opt/q 1/quavrbox\" %f"},
        {"TryExec", "TryExec=/opt/q 1/quavrbox"},
        {"Categories", "Categories=AudioVideo;Audio;Midi;Sequencer;X-quaverbox-quaverbox;"},
    };
    const std::string entry = ReadFile(apps + "song-editor.desktop");
    const std::string own =
        ReadFile(std::string(QVBX_SOURCE_DIR_FOR_TESTS) + "/editor/resources/quavrbox.desktop");
    // With an empty text the loop below would compare nothing and the test would pass.
    ASSERT_FALSE(own.empty());
    for (size_t at = 0, end; (end = own.find('\n', at)) != std::string::npos; at = end + 1) {
        const std::string line = own.substr(at, end - at);
        // A line without an equals sign, such as the group header, is looked up whole, is not
        // found in the map and so is expected as it stands.
        auto it = changed.find(line.substr(0, line.find('=')));
        const std::string expected = it == changed.end() ? line : it->second;
        EXPECT_NE(entry.find(expected + "\n"), std::string::npos) << expected << "\n" << entry;
    }
    EXPECT_NE(entry.find("\nIcon=quavrbox\n"), std::string::npos);
    const std::string player = ReadFile(apps + "quaverbox-player.desktop");
    EXPECT_NE(player.find("\nExec=\"/opt/q 1/qvbxplay\" %f\n"), std::string::npos) << player;
    EXPECT_NE(player.find("\nMimeType=audio/x-quaverbox-album;\n"), std::string::npos);
    EXPECT_EQ(setup_test::DesktopFileRemarks(
                  {apps + "song-editor.desktop", apps + "quaverbox-player.desktop"}),
              "");

    for (const auto& program : setup::SuiteDesktopPrograms())
        for (const auto& [rel, contents] : program.dataFiles)
            EXPECT_EQ(ReadFile(home / "data/" + rel), contents) << rel;
    // A globs2 line starts with a weight. The search begins at the colon after it, so the test
    // does not depend on that number.
    EXPECT_NE(ReadFile(home / "data/mime/globs2").find(":audio/x-quaverbox-album:*.abm"),
              std::string::npos);
}

// Nothing of anyone else is replaced or removed; what the service wrote, it may write again.
TEST(ProgmanDesktop, ReplacesOnlyTheFilesItWrote) {
    TempDir home;
    // The first path carries the icon name that the suite uses too, so the name alone must not
    // count as proof of ownership.
    const std::map<std::string, std::string> theirs = {
        {home / "data/icons/hicolor/48x48/apps/quavrbox.png", "someone else's icon"},
        {home / "data/mime/packages/other.xml", "someone else's types"},
        {home / "data/applications/other.desktop", "someone else's entry"},
    };
    for (const auto& [path, text] : theirs)
        setup_test::WriteFile(path, text);
    const std::string ours = home / "data/icons/hicolor/16x16/apps/quavrbox.png";
    for (int run = 0; run < 2; ++run) {
        // Each run has a new ProgramManager, so what it knows about its own files must come from
        // the disk and not from memory.
        ProgramManager pm = SuiteProgramManager(home);
        ASSERT_TRUE(pm.Execute("[CreateGroup(Quaverbox)][AddItem(/opt/q/quavrbox,Quaverbox)]"));
        for (const auto& [path, text] : theirs)
            EXPECT_EQ(ReadFile(path), text) << path;
        // This check matters on the second run: the file no longer holds what the service wrote,
        // yet must still be recognised as its own and replaced.
        EXPECT_NE(ReadFile(ours), "stale");
        setup_test::WriteFile(ours, std::string("stale")); // replaced on the second run
    }
}

} // namespace
