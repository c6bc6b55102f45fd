/*
 * Runs whole installations without a screen and checks the files left on disk, the questions asked
 * and the outcome returned. A SetupUi subclass answers from queues that a test fills beforehand
 * and writes down what it was asked, while a small distribution supplies the script, the files and
 * separate target and user folders. Several tests run setup more than once over the same folders
 * on purpose, because later runs must meet the files and the record of the earlier ones. The tests
 * of unattended setup start the built installer as a process of its own, and a few others call the
 * helpers for group commands and system versions directly.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>

#include "platform/progman/progman.h"
#include "setup/setup_run.h"
#include "setup/version_list.h"
#include "test_files.h"

using namespace setup;
using setup_test::ReadFile;
using setup_test::Spec;
using setup_test::TempDir;
using setup_test::WriteFile;

namespace {

// Answers every question from its queue (or the given default) and records what was asked.
class ScriptedUi : public SetupUi {
public:
    // Once this queue is empty the destination question is cancelled. A run that rejects its only
    // folder and asks again therefore ends as Cancelled.
    std::deque<std::string> destinations;
    // When empty, these fall back to the preselected choice, to keeping the existing file and to
    // aborting, in that order.
    std::deque<int> elsewhere, conflicts, errors;
    std::deque<std::string> disks; // new source roots; empty string = Cancel
    bool confirmCancel = true;
    bool cancelNow = false;

    // Collects message ids, conflict reasons and the final id in the order they come, so a test
    // can compare the whole course of a run.
    std::vector<int> messages;
    // Message and error texts are mixed with "disk" and "elsewhere" entries in order of arrival,
    // so an index here counts all of these together.
    std::vector<std::string> asked;
    // Two entries for each conflict: the existing file's lines first, then those of the new file.
    std::vector<std::vector<std::string>> conflictLists;
    std::vector<std::pair<unsigned, unsigned>> meter;

    void Message(int id, const std::string& text) override {
        messages.push_back(id);
        asked.push_back(text);
    }
    bool Welcome() override { return true; }
    bool AskDestination(std::string& dir) override {
        if (destinations.empty())
            return false;
        dir = destinations.front();
        destinations.pop_front();
        return true;
    }
    bool AskDisk(const std::string& label, std::string& root) override {
        asked.push_back("disk " + label);
        std::string next = Pop(disks, std::string());
        if (next.empty())
            return false;
        root = next;
        return true;
    }
    int AskFileElsewhere(const std::string& file, const std::string&, const std::string& existing,
                         int preselected) override {
        asked.push_back("elsewhere " + file + " in " + existing + " (" +
                        std::to_string(preselected) + ")");
        return Pop(elsewhere, preselected);
    }
    int AskInUse(const std::string&) override { return kInUseSkip; }
    int AskConflict(int reason, const std::string&, const std::vector<std::string>& existing,
                    const std::vector<std::string>& incoming) override {
        messages.push_back(reason);
        conflictLists.push_back(existing);
        conflictLists.push_back(incoming);
        return Pop(conflicts, int{kConflictKeep});
    }
    int AskError(const std::string&, const std::string& text) override {
        asked.push_back(text);
        return Pop(errors, int{kErrorAbort});
    }
    bool ConfirmCancel() override { return confirmCancel; }
    void ShowProgress(bool) override {}
    void SetProgressText(int, const std::string&) override {}
    void SetMeter(unsigned range, unsigned position) override {
        meter.push_back({range, position});
    }
    bool CancelRequested() override { return cancelNow; }
    void Final(int id, const std::string&) override { messages.push_back(id); }

private:
    // T is deduced from both arguments and must come out the same, which is why callers turn an
    // enumerator into an int first.
    template <typename T> static T Pop(std::deque<T>& q, T fallback) {
        if (q.empty())
            return fallback;
        T v = q.front();
        q.pop_front();
        return v;
    }
};

// A small distribution: a program, a library and a help page on one disk.
struct Distribution {
    TempDir root;
    TempDir target;
    // Declared before the two members below, because their initializers use its path and members
    // are initialized in order of declaration.
    TempDir xdg;
    setup_test::ScopedEnv dataHome{"XDG_DATA_HOME", xdg / "data"}; // the record of installs
    platform::ProgramManager progman{xdg / "data", xdg / "config"};

    explicit Distribution(const std::string& extraApp = "",
                          const std::string& dstDirs = "1=.\n2=help\n") {
        // The extra text lands at the end of the [App] section and must end with a line break. In
        // a file line, "1-2:index.html, 2:index.html" means disk 1, source folder 2 (the root
        // itself) and target folder 2 (help).
        WriteFile(root / "SETUP.INF",
                  "[App]\nAppName=Test Setup\nDefDir=" + target.path() +
                      "/q\nSpaceNeeded=10\n"
                      "DefPMGroup=TEST.GRP,Test Group\n" +
                      extraApp + "[Disks]\n1=Test Disk 1\n[SrcDirs]\n1=bin\n2=.\n[DstDirs]\n" +
                      dstDirs +
                      "[Files]\nThe program, 1-1:prog, 1:prog, N\nThe library, 1-1:libx.so, "
                      "1:libx.so, Y\n"
                      "Help page, 1-2:index.html, 2:index.html, N\n"
                      "[PM Info]\nprog, Test Program\nlibx.so, Library\n[End]\n");
        WriteFile(root / "bin/prog", setup_test::MakeElf(Spec(1, 0)));
        WriteFile(root / "bin/libx.so", setup_test::MakeElf(Spec(1, 0, platform::VFT_DLL)));
        WriteFile(root / "index.html", std::string("<html></html>"));
    }
    std::string dest() const { return target / "q"; }
    // Queues a destination only if the test has not done so; with an empty queue the run would be
    // cancelled at that question. The answer is used up, so each run needs a new one.
    SetupOutcome Run(ScriptedUi& ui, const std::string& into = {}) {
        if (ui.destinations.empty())
            ui.destinations.push_back(into.empty() ? dest() : into);
        return RunSetup(ui, root.path(), progman);
    }
};

// Runs `dist`/setup unattended into `target` with the user's folders in `work` and the given
// $PATH; the exit code, and what it printed in `output`.
int RunUnattended(const std::string& dist, const std::string& target, const TempDir& work,
                  const std::string& path, std::string& output) {
    // The variables are set for the installer's process alone. Starting in / keeps it from finding
    // anything relative to the test's own folder, and both output streams go into the same text.
    std::string c = "cd / && XDG_DATA_HOME=" + work.path() +
                    "/data XDG_CONFIG_HOME=" + work.path() +
                    "/config XDG_RUNTIME_DIR=" + work.path() + " PATH=" + path + " " + dist +
                    "/setup --target " + target + " --unattended 2>&1";
    FILE* p = popen(c.c_str(), "r");
    char buf[512];
    output.clear();
    // Reads until the output ends, so that pclose can collect the exit code. A line longer than
    // the buffer arrives in pieces and is joined again; a pipe that could not be opened gives -1.
    while (p && fgets(buf, sizeof buf, p))
        output += buf;
    return p ? WEXITSTATUS(pclose(p)) : -1;
}

TEST(SetupInstall, InstallsEveryFileAndTheGroup) {
    Distribution d;
    ScriptedUi ui;
    ASSERT_EQ(d.Run(ui), SetupOutcome::Installed);
    EXPECT_EQ(ui.messages, std::vector<int>{1006});
    EXPECT_EQ(ReadFile(d.dest() + "/prog"), ReadFile(d.root / "bin/prog"));
    EXPECT_EQ(ReadFile(d.dest() + "/libx.so"), ReadFile(d.root / "bin/libx.so"));
    EXPECT_EQ(ReadFile(d.dest() + "/help/index.html"), "<html></html>");
    EXPECT_EQ(setup_test::ListFiles(d.dest()),
              (std::vector<std::string>{"help", "libx.so", "prog"}));
    // The file names come from the item titles, not from the programs: "Test Program" gives
    // test-program.desktop.
    auto entries = setup_test::ListFiles(d.xdg / "data/applications/quaverbox-test-group");
    EXPECT_EQ(entries, (std::vector<std::string>{"library.desktop", "test-program.desktop"}));
    // The meter ended full for each phase.
    EXPECT_NE(std::find(ui.meter.begin(), ui.meter.end(), std::pair<unsigned, unsigned>{3, 3}),
              ui.meter.end());
}

TEST(SetupInstall, SecondRunAsksAboutANewerInstalledFile) {
    Distribution d;
    ScriptedUi first;
    ASSERT_EQ(d.Run(first), SetupOutcome::Installed);

    // Same versions again: no question.
    ScriptedUi same;
    ASSERT_EQ(d.Run(same), SetupOutcome::Installed);
    EXPECT_EQ(same.messages, std::vector<int>{1006});

    // A newer program is installed by now: kept on "Keep existing file", and its item is not added.
    const auto newer = setup_test::MakeElf(Spec(2, 0));
    WriteFile(d.dest() + "/prog", newer);
    // Clears the entries of the earlier runs. Otherwise the old test-program.desktop would still
    // be there and hide that this run adds no item for the file it kept.
    std::filesystem::remove_all(d.xdg / "data/applications");
    ScriptedUi keep;
    keep.conflicts = {kConflictKeep};
    ASSERT_EQ(d.Run(keep), SetupOutcome::Installed);
    EXPECT_EQ(keep.messages, (std::vector<int>{1023, 1006}));
    ASSERT_EQ(keep.conflictLists.size(), 2u);
    // Index 0 is the installed file with version 2, index 1 the one from the disk with version 1.
    EXPECT_EQ(keep.conflictLists[0][0], "File version:\t2.0.0.0");
    EXPECT_EQ(keep.conflictLists[1][0], "File version:\t1.0.0.0");
    EXPECT_EQ(ReadFile(d.dest() + "/prog"), std::string(newer.begin(), newer.end()));
    EXPECT_EQ(setup_test::ListFiles(d.dest()),
              (std::vector<std::string>{"help", "libx.so", "prog"})); // no copy left
    EXPECT_EQ(setup_test::ListFiles(d.xdg / "data/applications/quaverbox-test-group"),
              std::vector<std::string>{"library.desktop"});

    // "Install new file" replaces it.
    ScriptedUi install;
    install.conflicts = {kConflictInstall};
    ASSERT_EQ(d.Run(install), SetupOutcome::Installed);
    EXPECT_EQ(ReadFile(d.dest() + "/prog"), ReadFile(d.root / "bin/prog"));

    // "Abort Setup" (confirmed) fails the run with 1005; answered No, the dialog comes back.
    WriteFile(d.dest() + "/prog", newer);
    ScriptedUi abort;
    // ConfirmCancel answers yes by default, so a single conflict question is enough to end the
    // run.
    abort.conflicts = {kConflictAbort};
    EXPECT_EQ(d.Run(abort), SetupOutcome::Failed);
    EXPECT_EQ(abort.messages, (std::vector<int>{1023, 1005}));
    // Relies on the newer program still being in place after the aborted run. The first answer is
    // Abort, which is then not confirmed, so the same conflict is asked again and takes Keep: 1023
    // twice, then 1006.
    ScriptedUi undecided;
    undecided.confirmCancel = false;
    undecided.conflicts = {kConflictAbort, kConflictKeep};
    EXPECT_EQ(d.Run(undecided), SetupOutcome::Installed);
    EXPECT_EQ(undecided.messages, (std::vector<int>{1023, 1023, 1006}));
}

TEST(SetupInstall, AGroupThatCannotBeMadeIsReported) {
    Distribution d;
    // No folder can be created below a plain file, whatever rights the user running the test has.
    WriteFile(d.xdg / "data", std::string("a file where the menu folders would go"));
    ScriptedUi ui;
    // A failed group does not undo the copying: the files stay, and the outcome and the final
    // message tell the two cases apart.
    EXPECT_EQ(d.Run(ui), SetupOutcome::InstalledWithoutGroup);
    EXPECT_EQ(ui.messages, std::vector<int>{1007});
    EXPECT_TRUE(setup_test::Exists(d.dest() + "/prog"));
}

TEST(SetupInstall, NotEnoughSpaceAsksForAnotherFolder) {
    // Added after SpaceNeeded=10 in the same section, and the later value counts. It is the
    // largest unsigned 32-bit number and, in K, just under 4 TiB; the test needs less than that to
    // be free.
    Distribution d("SpaceNeeded=4294967295\n");
    ScriptedUi ui;
    // The only queued folder is used up by the refusal, so the next question is cancelled.
    EXPECT_EQ(d.Run(ui), SetupOutcome::Cancelled);
    ASSERT_EQ(ui.messages, std::vector<int>{1004});
    EXPECT_NE(ui.asked[0].find("4294967295K"), std::string::npos);
    // The space is checked before the folder is created, so a refusal leaves nothing behind.
    EXPECT_FALSE(setup_test::Exists(d.dest()));
}

TEST(SetupInstall, AMissingFileAsksForItsDisk) {
    Distribution d;
    TempDir disk2;
    // This text is no valid script, yet the run succeeds: the script read from the first root
    // stays in force after the change of disk.
    WriteFile(disk2 / "SETUP.INF", std::string("unused"));
    // Must come before the library is removed below, so that the second disk still has it. Without
    // options the copy takes only the files directly in the folder, which is enough here.
    std::filesystem::copy(d.root / "bin", disk2 / "bin");
    WriteFile(disk2 / "index.html", std::string("disk 2"));
    std::filesystem::remove(d.root / "bin/libx.so");
    ScriptedUi ui;
    ui.disks = {disk2.path()};
    ASSERT_EQ(d.Run(ui), SetupOutcome::Installed);
    EXPECT_NE(std::find(ui.asked.begin(), ui.asked.end(), "disk Test Disk 1"), ui.asked.end());
    // The new root holds for the files after it too.
    EXPECT_EQ(ReadFile(d.dest() + "/help/index.html"), "disk 2");

    std::filesystem::remove(disk2 / "bin/libx.so");
    // No disk is queued, so the request is cancelled. At this stage that counts as Failed with
    // 1005, not as Cancelled.
    ScriptedUi cancel;
    EXPECT_EQ(d.Run(cancel), SetupOutcome::Failed);
    EXPECT_EQ(cancel.messages.back(), 1005);
}

// Installs into a second folder while a first install is recorded: the copies there are
// offered, and each choice writes and deletes only in the two folders. A copy of the same name
// in a folder on the search path is never offered and never touched.
TEST(SetupInstall, ACopyInTheFolderOfAnEarlierInstallIsOffered) {
    const auto newProg = setup_test::MakeElf(Spec(1, 0));
    const std::string fresh(newProg.begin(), newProg.end());
    // The empty string stands for a file that no longer exists; the checks at the end turn it into
    // an expected absence. The cases refer to these strings, so they must be declared first.
    const std::string kept = "old copy", gone;
    // Delete and Keep both write to the second folder and differ in what becomes of the old copy.
    // Replace puts the new file in the old copy's place and Skip writes nothing, so neither leaves
    // one in the second folder.
    const struct {
        int choice;
        const std::string& first; // what the first install's folder holds afterwards
        bool secondWritten;
    } cases[] = {
        {kElsewhereDelete, gone, true},
        {kElsewhereKeep, kept, true},
        {kElsewhereReplace, fresh, false},
        {kElsewhereSkip, kept, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.choice);
        Distribution d;
        TempDir onPath;
        WriteFile(onPath / "prog", std::string("somebody else's"));
        // The search path consists of this folder alone, so an installer that looked there would
        // be sure to meet the copy.
        setup_test::ScopedEnv path("PATH", onPath.path());
        ScriptedUi first;
        ASSERT_EQ(d.Run(first), SetupOutcome::Installed);
        EXPECT_EQ(first.asked, std::vector<std::string>{}); // nothing asked about $PATH
        // Text that differs from the distributed file, so the checks can tell an untouched copy
        // from a replaced one.
        WriteFile(d.dest() + "/prog", kept);

        const std::string second = d.target / "second";
        ScriptedUi ui;
        // One answer for each file in the order of the script. Only the program's varies; the
        // library and the help page are kept.
        ui.elsewhere = {c.choice, kElsewhereKeep, kElsewhereKeep};
        EXPECT_EQ(d.Run(ui, second), SetupOutcome::Installed);
        ASSERT_EQ(ui.asked.size(), 3u);
        // The number in brackets is the preselected choice that setup handed to the dialog.
        EXPECT_EQ(ui.asked[0], "elsewhere prog in " + d.dest() + " (103)");
        // The copy is looked for in the matching subfolder of the earlier install, not just at its
        // top.
        EXPECT_EQ(ui.asked[2], "elsewhere index.html in " + d.dest() + "/help (103)");
        EXPECT_EQ(setup_test::Exists(d.dest() + "/prog"), !c.first.empty());
        EXPECT_EQ(ReadFile(d.dest() + "/prog"), c.first);
        EXPECT_EQ(setup_test::Exists(second + "/prog"), c.secondWritten);
        EXPECT_EQ(ReadFile(onPath / "prog"), "somebody else's");
    }
}

// The reproduction: the installer itself, unattended, with a file of the script's name in a
// folder on $PATH; and a second install beside a first one, which keeps the first one's copies.
TEST(SetupInstall, UnattendedKeepsCopiesElsewhereAndNeverTouchesThePath) {
    TempDir work;
    const std::string dist = work / "dist";
    // DefDir points to a folder that does not exist, so the run can only succeed if --target takes
    // its place.
    WriteFile(dist + "/SETUP.INF",
              std::string("[App]\nAppName=T\nDefDir=/nonexistent\nSpaceNeeded=1\n"
                          "DefPMGroup=T.GRP,T\n[Disks]\n1=D\n[SrcDirs]\n1=.\n[DstDirs]\n1=.\n"
                          "[Files]\nVictim, 1-1:victim, 1:victim, N\n[PM Info]\n[End]\n"));
    WriteFile(dist + "/victim", std::string("new"));
    // The installer is given no source folder and starts in /, so it has to find the script beside
    // its own program file.
    std::filesystem::copy_file(SETUP_BINARY, dist + "/setup");
    WriteFile(work / "onpath/victim", std::string("precious"));
    // Both runs share the user folders in work. That is how the second one learns of the first
    // one's folder.
    auto run = [&](const std::string& target, std::string& output) {
        return RunUnattended(dist, target, work, work / "onpath", output);
    };
    std::string out;
    ASSERT_EQ(run(work / "first", out), 0) << out;
    EXPECT_EQ(ReadFile(work / "onpath/victim"), "precious") << out;
    EXPECT_EQ(ReadFile(work / "first/victim"), "new");

    // Marks the first copy, so that both replacing it and deleting it would show.
    WriteFile(work / "first/victim", std::string("first install"));
    ASSERT_EQ(run(work / "second", out), 0) << out;
    EXPECT_NE(out.find("victim: a copy exists in " + work.path() +
                       "/first; installing the new file into " + work.path() +
                       "/second and keeping the existing one"),
              std::string::npos)
        << out;
    EXPECT_EQ(ReadFile(work / "first/victim"), "first install");
    EXPECT_EQ(ReadFile(work / "second/victim"), "new");
    EXPECT_EQ(ReadFile(work / "onpath/victim"), "precious");
}

// A link in the folder of an earlier install that leads out of it: deleting or replacing
// through it is refused with a message and nothing is touched; keeping it installs as usual.
TEST(SetupInstall, ALinkOutOfARecordedFolderIsRefused) {
    // Replace is refused like Delete, since both would change the existing path. Keep leaves that
    // path alone and needs no refusal.
    const struct {
        int choice;
        bool refused;
    } cases[] = {
        {kElsewhereDelete, true},
        {kElsewhereReplace, true},
        {kElsewhereKeep, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.choice);
        Distribution d;
        TempDir outside;
        ScriptedUi first;
        ASSERT_EQ(d.Run(first), SetupOutcome::Installed);
        WriteFile(outside / "prog", std::string("not ours"));
        // The first install has to run before this, so that its folder is on record; the plain
        // file then makes room for a link of the same name.
        std::filesystem::remove(d.dest() + "/prog");
        std::filesystem::create_symlink(outside / "prog", d.dest() + "/prog");

        const std::string second = d.target / "second";
        ScriptedUi ui;
        ui.elsewhere = {c.choice, kElsewhereKeep, kElsewhereKeep};
        EXPECT_EQ(d.Run(ui, second), SetupOutcome::Installed);
        ASSERT_FALSE(ui.asked.empty());
        EXPECT_EQ(ui.asked[0], "elsewhere prog in " + d.dest() + " (104)"); // keeping comes first
        EXPECT_EQ(ReadFile(outside / "prog"), "not ours");
        EXPECT_TRUE(std::filesystem::is_symlink(d.dest() + "/prog"));
        // A refusal also skips the file: it does not fall back to installing into the second
        // folder.
        EXPECT_EQ(setup_test::Exists(second + "/prog"), !c.refused);
        if (c.refused) {
            // The refusal does not end the run. The other two files are still handled, and setup
            // finishes with the usual 1006.
            EXPECT_EQ(ui.messages, (std::vector<int>{kOutsideMessage, 1006}));
            // Entry 0 is the question about the copy; the text of the message that follows its
            // answer is entry 1.
            EXPECT_NE(ui.asked[1].find("Setup will not change " + d.dest() + "/prog"),
                      std::string::npos);
        } else {
            EXPECT_EQ(ui.messages, std::vector<int>{1006});
        }
    }
}

TEST(SetupInstall, NothingIsWrittenThroughALinkOutOfTheFolder) {
    Distribution d;
    TempDir outside;
    std::filesystem::create_directories(d.dest());
    // The script sends the help page to this subfolder, so the link would lead a write out of the
    // destination although the destination itself is a real folder.
    std::filesystem::create_directory_symlink(outside.path(), d.dest() + "/help");
    ScriptedUi ui;
    ui.destinations = {d.dest()};
    EXPECT_EQ(d.Run(ui), SetupOutcome::Cancelled); // asked again after 1008, then cancelled
    EXPECT_EQ(ui.messages, std::vector<int>{1008});
    // The refusal comes before any copying, so the folder behind the link stays empty.
    EXPECT_TRUE(setup_test::ListFiles(outside.path()).empty());
}

TEST(SetupInstall, ErrorsAreAnsweredPerFile) {
    Distribution d;
    ScriptedUi first;
    ASSERT_EQ(d.Run(first), SetupOutcome::Installed);
    ::chmod((d.dest() + "/libx.so").c_str(), 0444);
    ScriptedUi ignore;
    ignore.errors = {kErrorIgnore};
    EXPECT_EQ(d.Run(ignore), SetupOutcome::Installed);
    // A single entry: the other two files are installed again without a question.
    EXPECT_EQ(ignore.asked, std::vector<std::string>{"The existing file is write protected."});
    // With no answer queued the error is answered with Abort, which is confirmed by default and so
    // fails the run.
    ScriptedUi abort;
    EXPECT_EQ(d.Run(abort), SetupOutcome::Failed);
    EXPECT_EQ(abort.messages, std::vector<int>{1005});
}

TEST(SetupInstall, CancelFailsTheCopy) {
    Distribution d;
    ScriptedUi ui;
    // Set before the run begins, so setup already sees the request the first time it asks.
    ui.cancelNow = true;
    EXPECT_EQ(d.Run(ui), SetupOutcome::Cancelled); // cancelled while the folders were made
    EXPECT_EQ(setup_test::ListFiles(d.dest()), std::vector<std::string>{});
}

TEST(SetupInstall, DamagedOrMissingScript) {
    TempDir root;
    platform::ProgramManager progman(root / "data", root / "config");
    ScriptedUi ui;
    EXPECT_EQ(RunSetup(ui, root.path(), progman), SetupOutcome::Failed);
    // The file can be found this time but lacks the other sections. Both cases end with the same
    // message id.
    WriteFile(root / "SETUP.INF", std::string("[App]\nAppName=x\n"));
    EXPECT_EQ(RunSetup(ui, root.path(), progman), SetupOutcome::Failed);
    EXPECT_EQ(ui.messages, (std::vector<int>{1003, 1003}));
    // A search backwards from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(ui.asked[0].rfind("The " + root.path() + "/SETUP.INF file cannot be found.", 0), 0u);
}

TEST(SetupInstall, GroupCommandTexts) {
    SetupState s;
    s.script.groupName = "Quaverbox";
    s.script.groupFile = "QUAVRBOX.GRP";
    // The last field is the folder the file was installed into. It is empty for a file that was
    // not installed, and an item for such a file gets no command.
    s.script.files.push_back({"t", 1, 1, "prog", 1, "prog", false, "/opt/q, 1"});
    s.script.files.push_back({"t", 1, 1, "skipped", 1, "skipped", false, ""});
    // "PROG" must find the file "prog", so the match ignores case; the command then uses the
    // file's own spelling.
    s.script.items = {{"PROG", "Editor", 0}, {"skipped", "Skipped", 0}};
    // The folder contains a comma, so the path has to be quoted or the command parser would split
    // it there.
    EXPECT_EQ(GroupCommands(s), (std::vector<std::string>{"[CreateGroup(Quaverbox,QUAVRBOX.GRP)]",
                                                          "[AddItem(\"/opt/q, 1/prog\",Editor)]"}));
    // Without a group file its comma goes too, leaving a command with one argument.
    s.script.groupFile.clear();
    EXPECT_EQ(GroupCommands(s)[0], "[CreateGroup(Quaverbox)]");
}

// The major number decides first and the minor only counts when the majors are equal. So 2.99 is
// refused despite its high minor, and 4.0 is accepted although 3.0 is not.
TEST(SetupInstall, SystemVersionIsComparedAsAPair) {
    EXPECT_FALSE(SystemVersionSupported(3, 0));
    EXPECT_FALSE(SystemVersionSupported(2, 99));
    EXPECT_TRUE(SystemVersionSupported(3, 10));
    EXPECT_TRUE(SystemVersionSupported(3, 95));
    EXPECT_TRUE(SystemVersionSupported(4, 0)); // minor 0 is no reason to refuse
}

// The real suite: make-dist over this build, then the installer itself, unattended.
TEST(SetupInstall, InstallsTheRealDistributionUnattended) {
    TempDir work;
    std::string dist = work / "dist";
    std::string cmd = std::string(QVBX_SOURCE_DIR_FOR_TESTS "/scripts/make-dist ") +
                      QVBX_BUILD_DIR + " " + dist + " 2>/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    SetupScript script;
    ASSERT_EQ(ReadSetupScript(dist + "/SETUP.INF", script), kScriptOk);
    // An empty list would let the loops below pass without checking a single file, so the test is
    // reported as skipped.
    if (script.files.empty())
        GTEST_SKIP() << "this build has made none of the suite's files";

    // The search path names a folder that does not exist, so nothing can be found through it.
    auto run = [&](std::string& output) {
        return RunUnattended(dist, work / "inst", work, "/nonexistent", output);
    };
    std::string out;
    ASSERT_EQ(run(out), 0) << out;
    EXPECT_NE(
        out.find("Quaverbox has been installed successfully and added to the Program Manager."),
        std::string::npos);
    for (const FileEntry& f : script.files) {
        SCOPED_TRACE(f.dstFile);
        // The script refers to folders by number; the lookup gives the folder text that belongs
        // between the root and the file name.
        std::string installed =
            work.path() + "/inst/" + script.DstDir(f.dstDir)->text + "/" + f.dstFile;
        std::string source = dist + "/" + script.SrcDir(f.srcDir)->text + "/" + f.srcFile;
        ASSERT_TRUE(setup_test::Exists(installed));
        EXPECT_EQ(ReadFile(installed), ReadFile(source));
        std::vector<std::string> a, b;
        // Compares both the result and the lines for the two files, so version details must
        // survive the installation unchanged.
        EXPECT_EQ(VersionListLines(installed, a), VersionListLines(source, b));
        EXPECT_EQ(a, b);
    }
    // Each item a menu entry the desktop accepts; the editor and the player with their icons.
    std::vector<std::string> entries;
    for (const ProgramItem& item : script.items) {
        // Builds the name with the same MenuId function that the menu service is tested with, so
        // titles in the script can change without touching this test.
        entries.push_back(work.path() + "/data/applications/quaverbox-quaverbox/" +
                          platform::MenuId(item.title) + ".desktop");
        EXPECT_TRUE(setup_test::Exists(entries.back()));
        const std::string icon =
            work.path() + "/data/icons/hicolor/scalable/apps/" + item.file + ".svg";
        // Icons are required for these two programs only; other items may do without one.
        if (item.file == "quavrbox" || item.file == "qvbxplay") {
            EXPECT_TRUE(setup_test::Exists(icon)) << icon;
        }
    }
    if (!entries.empty()) {
        EXPECT_EQ(setup_test::DesktopFileRemarks(entries), "");
    }
    // Again over the installed copy: same versions, no conflict.
    ASSERT_EQ(run(out), 0) << out;
    // RunUnattended clears the text at the start, so it holds the output of the second run alone.
    EXPECT_EQ(out.find("Version conflict"), std::string::npos);
}

} // namespace
