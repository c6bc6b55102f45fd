// setup: installs Quaverbox from the distribution folder it lies in, by that folder's SETUP.INF.
//   setup                                 the dialogs
//   setup --target DIR --unattended       no questions: defaults, progress and conflicts as text
//   setup --screenshots [DIR]             PNGs of the installer's windows ($QVBX_SCREENSHOT_DIR)
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/progman/progman.h"
#include "setup/setup_messages.h"
#include "setup/setup_run.h"
#include "setup/setup_window.h"
#include "setup/suite_desktop.h"
#include "setup/text_ui.h"

namespace {

// The version this platform reports to programs that ask which system they run on.
constexpr unsigned kSystemMajor = 3, kSystemMinor = 10;

// Finds the folder of the running program, with its final slash: "/mnt/q/setup" gives "/mnt/q/".
// The working directory plays no part unless the link cannot be read, when "./" is used.
std::string ProgramDir() {
    char buf[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return "./";
    // readlink writes no terminating zero, so the length has to come from its result.
    std::string p(buf, static_cast<size_t>(n));
    return p.substr(0, p.find_last_of('/') + 1);
}

// A second copy ends at once: the lock is held for the life of the process.
bool FirstCopy() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string dir = runtime && *runtime ? std::string(runtime) + "/quaverbox"
                                          : "/tmp/quaverbox-" + std::to_string(::getuid());
    ::mkdir(dir.c_str(), 0700);
    // The descriptor is deliberately not closed on success, since closing it would drop the lock.
    // The kernel releases it when the process ends, even after a crash, so a leftover lock file
    // does no harm.
    int fd = ::open((dir + "/setup.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    return fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) == 0;
}

// A variable that is set but empty counts as missing. QT_QPA_PLATFORM is accepted too, because a
// Qt platform such as offscreen needs no display server.
bool HaveDisplay() {
    auto set = [](const char* v) { return std::getenv(v) && *std::getenv(v); };
    return set("DISPLAY") || set("WAYLAND_DISPLAY") || set("QT_QPA_PLATFORM");
}

// The group service, knowing the suite's programs so that their items get icons and file types.
platform::ProgramManager SuiteProgramManager() {
    platform::ProgramManager progman;
    for (auto& program : setup::SuiteDesktopPrograms())
        progman.AddDesktopProgram(std::move(program));
    return progman;
}

int Usage() {
    std::fprintf(stderr, "usage: setup [--target DIR] [--unattended] | --screenshots [DIR]\n");
    return 2;
}

} // namespace

// Exit codes: 0 installed or pictures saved, 1 failed, cancelled or not started, 2 wrong
// arguments, 3 installed but without the program group.
int main(int argc, char** argv) {
    std::string target, shots;
    bool unattended = false, screenshots = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--unattended")
            unattended = true;
        else if (a == "--target" && i + 1 < argc)
            target = argv[++i];
        else if (a == "--screenshots") {
            screenshots = true;
            // The folder is optional, so a following word that starts with '-' is left to be read
            // as the next option.
            if (i + 1 < argc && argv[i + 1][0] != '-')
                shots = argv[++i];
        } else
            return Usage();
    }

    if (screenshots) {
        if (shots.empty() && std::getenv("QVBX_SCREENSHOT_DIR"))
            shots = std::getenv("QVBX_SCREENSHOT_DIR");
        if (shots.empty())
            return Usage();
        // Has to be set before QApplication is constructed, which is when Qt picks its platform
        // plugin.
        if (!HaveDisplay())
            ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        QApplication app(argc, argv);
        std::string self = ProgramDir() + "setup";
        return setup::SaveScreenshots(QString::fromStdString(shots), QString::fromStdString(self))
                   ? 0
                   : 1;
    }

    if (!FirstCopy()) {
        std::fprintf(stderr, "setup: another copy of Setup is running.\n");
        return 1;
    }
    if (unattended) {
        if (!setup::SystemVersionSupported(kSystemMajor, kSystemMinor)) {
            std::printf("Setup: %s\n", setup::SetupText(1027));
            return 1;
        }
        setup::TextUi ui(target, stdout);
        platform::ProgramManager progman = SuiteProgramManager();
        switch (setup::RunSetup(ui, ProgramDir(), progman)) {
        case setup::SetupOutcome::Installed:
            return 0;
        case setup::SetupOutcome::InstalledWithoutGroup:
            return 3;
        default:
            return 1;
        }
    }

    // Checked before QApplication, which ends the process itself when it cannot connect to a
    // display.
    if (!HaveDisplay()) {
        std::fprintf(stderr, "setup: no display here; to install without one, run: setup --target "
                             "DIR --unattended\n");
        return 1;
    }
    QApplication app(argc, argv);
    if (!setup::SystemVersionSupported(kSystemMajor, kSystemMinor)) {
        QMessageBox::critical(nullptr, setup::kSetupCaption, setup::SetupText(1027));
        return 1;
    }
    setup::BackgroundWindow background;
    background.showFullScreen();
    // Stays at failure unless RunSetup reports otherwise, so leaving the event loop by another way
    // is not taken for success.
    int code = 1;
    // The installation starts from a zero timer so that it runs inside app.exec(). Called before
    // exec, app.quit() would have no effect and the loop would never end.
    QTimer::singleShot(0, &background, [&] {
        QDialog* notice = setup::MakeStartupNotice(&background);
        notice->setWindowTitle(setup::kSetupCaption);
        notice->show();
        // Lets the notice be drawn now, as control does not return to the event loop before the
        // work below.
        QCoreApplication::processEvents();
        setup::QtUi ui(&background, QString::fromStdString(target));
        platform::ProgramManager progman = SuiteProgramManager();
        delete notice;
        switch (setup::RunSetup(ui, ProgramDir(), progman)) {
        case setup::SetupOutcome::Installed:
            code = 0;
            break;
        case setup::SetupOutcome::InstalledWithoutGroup:
            code = 3;
            break;
        default:
            code = 1;
        }
        background.close();
        app.quit();
    });
    app.exec();
    return code;
}
