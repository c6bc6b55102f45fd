/*
 * Drives the setup dialogs without a person: a timer waits for a modal dialog, records its name
 * and presses a button while the call under test is blocked. Dialogs, buttons and lists are found
 * by their object names, which are numbers. Each test creates its QApplication first, since
 * widgets and timers depend on it, and the timer helper has to be running before a blocking call
 * is made. One test goes through a whole installation, the others check the answers of single
 * dialogs and the screenshots.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <functional>

#include "platform/progman/progman.h"
#include "setup/setup_window.h"
#include "test_files.h"

using namespace setup;
using setup_test::TempDir;
using setup_test::WriteFile;

namespace {

// Answers each modal dialog as it comes up with `answer`, recording its object name.
class DialogRobot {
public:
    explicit DialogRobot(std::function<void(QWidget*)> answer) : answer_(std::move(answer)) {
        // A modal dialog runs its own event loop, so the timer keeps firing although the test is
        // waiting inside the call that opened it.
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            QWidget* w = QApplication::activeModalWidget();
            // An open dialog is met again on later ticks; comparing with the last one makes sure
            // it is answered once.
            if (!w || w == last_)
                return;
            last_ = w;
            seen.push_back(qobject_cast<QMessageBox*>(w) ? "box" : w->objectName());
            answer_(w);
        });
        timer_.start(10);
    }
    std::vector<QString> seen;

private:
    std::function<void(QWidget*)> answer_;
    QTimer timer_;
    QPointer<QWidget> last_; // cleared when the dialog goes, so a new one at its address counts
};

// Does nothing if the dialog has no button of that name. The dialog then stays open, so the ids
// used here must match those the dialogs set.
void Click(QWidget* w, const char* id) {
    if (auto* b = w->findChild<QPushButton*>(id))
        b->click();
}

// QApplication keeps references to argc and argv, so they are declared before it and outlive it.
struct App {
    int argc = 1;
    char name[8] = "test";
    char* argv[2] = {name, nullptr};
    QApplication app{argc, argv};
};

TEST(SetupDialogs, AnInstallThroughTheDialogs) {
    App app;
    TempDir root, target, xdg;
    // DefDir names the folder q, but the robot types another one, so the final check shows that
    // the typed folder is the one used.
    WriteFile(root / "SETUP.INF", "[App]\nAppName=Test Setup\nDefDir=" + target.path() +
                                      "/q\nDefPMGroup=T.GRP,T\n[Disks]\n1=D\n"
                                      "[SrcDirs]\n1=.\n[DstDirs]\n1=.\n[Files]\nProgram, 1-1:prog, "
                                      "1:prog, N\n[PM Info]\nprog, Program\n[End]\n");
    WriteFile(root / "prog", setup_test::MakeElf(setup_test::Spec(1, 0)));
    BackgroundWindow background;
    background.resize(1024, 768);
    background.show();
    QtUi ui(&background, QString());
    platform::ProgramManager progman(xdg / "data", xdg / "config");
    // The record of installs follows this variable, while progman was given its folders directly.
    // It has to be set before RunSetup starts.
    setup_test::ScopedEnv dataHome("XDG_DATA_HOME", xdg / "data");
    QString caption;
    DialogRobot robot([&](QWidget* w) {
        caption = w->windowTitle();
        if (w->objectName() == "3") {
            auto* edit = w->findChild<QLineEdit*>("101");
            auto* ok = w->findChild<QPushButton*>("1");
            edit->clear();
            EXPECT_FALSE(ok->isEnabled()); // Ok only with a folder named
            edit->setText(QString::fromStdString(target / "chosen"));
        }
        Click(w, "1");
    });
    EXPECT_EQ(RunSetup(ui, root.path(), progman), SetupOutcome::Installed);
    // A question, error or message box would add an entry of its own, so this also shows that the
    // run asked nothing else.
    EXPECT_EQ(robot.seen, (std::vector<QString>{"2", "3", "9"}));
    EXPECT_EQ(caption, "Test Setup");
    EXPECT_TRUE(setup_test::Exists(target / "chosen/prog"));
}

TEST(SetupDialogs, ConflictDialogAnswersAndLists) {
    App app;
    BackgroundWindow background;
    background.resize(1024, 768);
    QtUi ui(&background, QString());
    for (auto [button, expected] :
         {std::pair{"6", kConflictInstall}, std::pair{"7", kConflictKeep}}) {
        int rows = 0;
        // The explicit copy is needed because C++17 does not let a lambda capture a structured
        // binding by name.
        DialogRobot robot([&, button = button](QWidget* w) {
            rows = w->findChild<QListWidget*>("101")->count() +
                   w->findChild<QListWidget*>("102")->count();
            Click(w, button);
        });
        EXPECT_EQ(ui.AskConflict(1023, "The new file is older than the existing file.",
                                 {"File version:\t2.0.0.0"},
                                 {"File version:\t1.0.0.0", "File type:\tApplication"}),
                  expected);
        // One line for the existing file and two for the new one, so both lists must have been
        // filled.
        EXPECT_EQ(rows, 3);
    }
    // Abort asks 1009; answered Yes.
    DialogRobot robot([](QWidget* w) {
        if (auto* box = qobject_cast<QMessageBox*>(w))
            box->button(QMessageBox::Yes)->click();
        else
            Click(w, "3");
    });
    EXPECT_EQ(ui.AskConflict(1023, "x", {}, {}), kConflictAbort);
    EXPECT_TRUE(ui.ConfirmCancel());
}

// OK answers the choice the dialog starts with; closing it answers the same.
TEST(SetupDialogs, FileElsewhereAnswersItsPreselectedChoice) {
    App app;
    BackgroundWindow background;
    background.resize(1024, 768);
    QtUi ui(&background, QString());
    for (int preselected : {int{kElsewhereDelete}, int{kElsewhereKeep}}) {
        for (bool close : {false, true}) {
            // A new robot for each call starts with no remembered dialog. Rejecting is what Escape
            // does, and it must give the preselected answer, not a cancel value.
            DialogRobot robot([close](QWidget* w) {
                if (close)
                    static_cast<QDialog*>(w)->reject();
                else
                    Click(w, "1");
            });
            EXPECT_EQ(ui.AskFileElsewhere("prog", "/new", "/old", preselected), preselected);
        }
    }
}

TEST(SetupDialogs, ScreenshotsOfEveryDialog) {
    App app;
    TempDir dir;
    ASSERT_TRUE(SaveScreenshots(QString::fromStdString(dir.path()), SETUP_BINARY));
    // The count has to be adjusted when SaveScreenshots writes more or fewer pictures.
    EXPECT_EQ(setup_test::ListFiles(dir.path()).size(), 9u);
}

} // namespace
