/*
 * Builds one dialog in three variants and runs it modally. The mode picks the object name, the
 * title and the text lines, while the icon, heading, version and Ok button are common to all.
 * CreateAboutBox only builds, so a caller can also show the box itself; ShowAbout and ShowWelcome
 * build it, run it and destroy it.
 */
#include "editor/shell/about_box.h"

#include "editor/base/library_session.h"
#include "editor/base/message_box.h"
#include "editor/base/settings.h"
#include "editor/resources/dlg.h"
#include "editor/resources/icons.h"
#include "song/song_ui.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace editor {
namespace {

// Plain text keeps Qt from reading markup into strings such as the driver's name. An id of 0 means
// the label gets no control id.
QLabel* Line(QWidget* parent, int id, const QString& text) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    if (id)
        SetControlId(label, id);
    return label;
}

} // namespace

QDialog* CreateAboutBox(QWidget* parent, AboutMode mode) {
    auto* dialog = new QDialog(parent);
    const bool about = mode == AboutMode::About;
    dialog->setObjectName(about ? "AboutBox" : "WelcomeBox");
    dialog->setWindowTitle(about ? "About Quaverbox" : "Welcome to Quaverbox");

    auto* icon = new QLabel(dialog);
    icon->setPixmap(ProgramIcon().pixmap(48, 48));
    icon->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    auto* title = Line(dialog, 0, "Quaverbox");
    QFont big = title->font();
    big.setPointSizeF(big.pointSizeF() * 1.6);
    big.setBold(true);
    title->setFont(big);
    auto* version = Line(dialog, 0, "Version 2.24, January 15, 1993");

    // These are the first-run words; the other two modes overwrite them below.
    QString l1 = "Welcome to Quaverbox.  I hope you enjoy it.";
    QString l2 = "Try the Quick Start option on the Help";
    QString l3 = "menu to get up and running quickly.";
    if (mode == AboutMode::About) {
        const LibraryInfo info = FetchLibraryInfo();
        // The high part and the low byte are printed in hexadecimal, the latter padded to two
        // digits: 0x0205 shows as "2.05".
        l1 = QString::fromStdString(
            song::Format("PULSARK.DLL Version: %x.%02x", info.version >> 8, info.version & 0xFF));
        l2 = QString::fromStdString(song::Format(
            "%s, %s", info.driver.c_str(), info.portCount ? "Configured" : "Unconfigured"));
    } else if (mode == AboutMode::NewVersion) {
        l1 = "Welcome to the new version of Quaverbox.";
        l2 = "Changes from previous versions are";
        l3 = "summarized in the WHATSNEW file.  Enjoy!";
    }

    auto* text = new QVBoxLayout;
    text->setSizeConstraint(QLayout::SetMinimumSize);
    text->addWidget(title);
    text->addWidget(version);
    text->addSpacing(10);
    text->addWidget(Line(dialog, dlg::kLine1, l1));
    text->addWidget(Line(dialog, dlg::kLine2, l2));
    // The About text has two lines, so its box has no kLine3 control at all.
    if (!about)
        text->addWidget(Line(dialog, dlg::kLine3, l3));

    auto* buttons = new QDialogButtonBox(dialog);
    QPushButton* ok = buttons->addButton("Ok", QDialogButtonBox::AcceptRole);
    SetControlId(ok, dlg::kOk);
    ok->setDefault(true);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);

    auto* grid = new QGridLayout(dialog);
    grid->setHorizontalSpacing(18);
    grid->addWidget(icon, 0, 0);
    grid->addLayout(text, 0, 1);
    grid->addWidget(buttons, 1, 0, 1, 2);
    // The box takes the size its contents ask for and the user cannot resize it; the minimum width
    // set on the text column still counts.
    grid->setSizeConstraint(QLayout::SetFixedSize);
    grid->setColumnMinimumWidth(1, 280);
    CenterDialog(dialog);
    return dialog;
}

// The unique_ptr deletes the box as soon as it closes, rather than leaving it to `parent` until
// that goes.
void ShowAbout(QWidget* parent) {
    std::unique_ptr<QDialog> box(CreateAboutBox(parent, AboutMode::About));
    ExecModal(*box);
}

// A first run is tested before the version, so a new user gets the greeting and not the upgrade
// note. When the stored version equals the program's, nothing is shown.
void ShowWelcome(QWidget* parent) {
    const EditorSettings& s = Settings();
    AboutMode mode;
    if (s.firstRun)
        mode = AboutMode::FirstRun;
    else if (s.version != kProgramVersion)
        mode = AboutMode::NewVersion;
    else
        return;
    std::unique_ptr<QDialog> box(CreateAboutBox(parent, mode));
    ExecModal(*box);
}

} // namespace editor
