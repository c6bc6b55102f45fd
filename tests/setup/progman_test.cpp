#include <gtest/gtest.h>

#include "platform/progman/progman.h"
#include "test_files.h"

using namespace platform;
using setup_test::ReadFile;
using setup_test::TempDir;

namespace {

TEST(ProgmanCommands, GroupAndItemsBecomeMenuEntries) {
    TempDir home;
    ProgramManager pm(home / "data", home / "config");
    ASSERT_TRUE(pm.Execute("[CreateGroup(Quaverbox,QUAVRBOX.GRP)]"));
    ASSERT_TRUE(pm.Execute("[AddItem(/opt/quaverbox/quavrbox,Quaverbox)]"));
    ASSERT_TRUE(pm.Execute("[AddItem(\"/home/a b/q,1/qvbxplay\",Quaverbox Player)]"));

    EXPECT_EQ(ReadFile(home / "data/desktop-directories/quaverbox-quaverbox.directory"),
              "[Desktop Entry]\nType=Directory\nName=Quaverbox\nIcon=folder\n");
    const std::string menu =
        ReadFile(home / "config/menus/applications-merged/quaverbox-quaverbox.menu");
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
    ASSERT_TRUE(pm.Execute("[CreateGroup(Evil\nExec=rm)]"));
    ASSERT_TRUE(pm.Execute("[AddItem(\"/opt/$HOME/`id`/a\\b/100%\",Title\nExec=sh -c reboot)]"));
    const std::string entry =
        ReadFile(home / "data/applications/quaverbox-evil-exec-rm/title-exec-sh-c-reboot.desktop");
    EXPECT_NE(entry.find("\nName=Title\\nExec=sh -c reboot\n"), std::string::npos);
    // Quoted with ` $ \ escaped, % doubled, then the backslashes escaped once more as a string.
    EXPECT_NE(entry.find("\nExec=\"/opt/\\\\$HOME/\\\\`id\\\\`/a\\\\\\\\b/100%%\"\n"),
              std::string::npos)
        << entry;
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
    EXPECT_TRUE(pm.Execute("[CreateGroup(G)] [AddItem(/bin/x)]"));
    EXPECT_TRUE(setup_test::Exists(home / "data/applications/quaverbox-g/x.desktop"));
    EXPECT_FALSE(pm.Execute("[AddItem()]"));
}

TEST(ProgmanCommands, ParsesQuotedArguments) {
    std::vector<ProgmanCommand> cmds;
    ASSERT_TRUE(ParseProgmanCommands("[AddItem( \"a,\"\"b\" , Title, 2 )][CreateGroup(X)]", cmds));
    ASSERT_EQ(cmds.size(), 2u);
    EXPECT_EQ(cmds[0].name, "AddItem");
    EXPECT_EQ(cmds[0].args, (std::vector<std::string>{"a,\"b", "Title", "2"}));
    EXPECT_EQ(cmds[1].args, std::vector<std::string>{"X"});
    EXPECT_EQ(MenuId("  Quaverbox Player!! "), "quaverbox-player");
    EXPECT_EQ(MenuId("///"), "group");
}

} // namespace
