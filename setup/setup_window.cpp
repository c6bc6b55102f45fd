/*
 * Builds the installer's Qt windows and answers the install run's questions through them. The Make
 * functions only construct dialogs, with numbers as object names; the QtUi methods look controls
 * up by those names and show the dialog through Run, which blocks and then deletes it. Answers
 * therefore have to leave a dialog before Run returns, either as its result code or copied into a
 * local by an accepted handler. The progress dialog is the exception: it is modeless, lives as
 * long as QtUi, and its cancel flag is polled by CancelRequested, which also keeps the windows
 * alive. SaveScreenshots uses the same builders without any run.
 */
#include "setup/setup_window.h"

#include <QApplication>
#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include "setup/meter_widget.h"
#include "setup/setup_messages.h"
#include "setup/version_list.h"

namespace setup {
namespace {

// Without an id the label gets no object name, which suits fixed text that no code has to find
// again.
QLabel* Label(const QString& text, QWidget* parent, const char* id = nullptr) {
    auto* l = new QLabel(text, parent);
    l->setWordWrap(true);
    if (id)
        l->setObjectName(id);
    return l;
}

// The number becomes the object name, so a dialog's OK button can later be found as "1". The
// dialog is the parent and so owns the button.
QPushButton* Button(const QString& text, int id, QDialog* d) {
    auto* b = new QPushButton(text, d);
    b->setObjectName(QString::number(id));
    return b;
}

// Ok (1) and Cancel (2) in a row at the bottom.
QHBoxLayout* OkCancel(QDialog* d, bool cancel = true) {
    auto* row = new QHBoxLayout;
    row->addStretch();
    auto* ok = Button("OK", 1, d);
    // Enter in a line edit then presses OK.
    ok->setDefault(true);
    QObject::connect(ok, &QPushButton::clicked, d, &QDialog::accept);
    row->addWidget(ok);
    // Without the Cancel button the dialog can still be rejected by Escape or by closing its
    // window, so callers need an answer for that case too.
    if (cancel) {
        auto* c = Button("Cancel", 2, d);
        QObject::connect(c, &QPushButton::clicked, d, &QDialog::reject);
        row->addWidget(c);
    }
    return row;
}

// Radio choices numbered as their controls; the chosen one is the dialog's "choice".
void Choices(QDialog* d, QVBoxLayout* v, const std::vector<std::pair<int, QString>>& choices,
             int preset) {
    // The group keeps the choices exclusive and reports a click by the id given to addButton, so
    // the ids can be the answer constants themselves.
    auto* group = new QButtonGroup(d);
    for (const auto& [id, text] : choices) {
        auto* r = new QRadioButton(text, d);
        r->setObjectName(QString::number(id));
        group->addButton(r, id);
        v->addWidget(r);
        if (id == preset)
            r->setChecked(true);
    }
    // Set before any click, because checking the preset button from code does not emit idClicked.
    // A dialog accepted untouched then still yields the preset.
    d->setProperty("choice", preset);
    QObject::connect(group, &QButtonGroup::idClicked, d,
                     [d](int id) { d->setProperty("choice", id); });
}

// Draws "label:\tvalue" lines with the values lined up at one tab stop.
class TabStopDelegate : public QStyledItemDelegate {
public:
    TabStopDelegate(int tabStop, QObject* parent)
        : QStyledItemDelegate(parent), tabStop_(tabStop) {}

    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        // The work is split in two: the style draws the item with its text removed, which gives
        // the background, selection and focus, and the text is then drawn here in two parts.
        QStyleOptionViewItem o = option;
        initStyleOption(&o, index);
        const QString text = o.text;
        o.text.clear();
        o.widget->style()->drawControl(QStyle::CE_ItemViewItem, &o, p, o.widget);
        const int tab = text.indexOf('\t');
        const QRect r = o.rect.adjusted(4, 0, 0, 0);
        // The painter is shared with the other items of the list, so the pen set here must not
        // leak out.
        p->save();
        p->setPen(o.palette.color(o.state & QStyle::State_Selected ? QPalette::HighlightedText
                                                                   : QPalette::Text));
        // A line without a tab, such as the notice that no version information is available, is
        // drawn whole at the left edge.
        p->drawText(r, Qt::AlignVCenter | Qt::AlignLeft, text.left(tab < 0 ? text.size() : tab));
        if (tab >= 0)
            p->drawText(r.adjusted(tabStop_, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
                        text.mid(tab + 1));
        p->restore();
    }

private:
    int tabStop_;
};

// Adds the lines and measures the part before the tab, or the whole line when there is none. With
// a widest label of 90 pixels and an average character of 6, the values start at 90 + 6 * 3 / 2 =
// 99. Each list gets its own tab stop. The delegate is made a child of the list because
// setItemDelegate does not take ownership.
void FillList(QListWidget* list, const std::vector<std::string>& lines) {
    int widest = 0;
    for (const auto& l : lines) {
        QString line = QString::fromStdString(l);
        list->addItem(line);
        widest = std::max(widest, list->fontMetrics().horizontalAdvance(line.section('\t', 0, 0)));
    }
    // Just right of the widest label.
    list->setItemDelegate(
        new TabStopDelegate(widest + list->fontMetrics().averageCharWidth() * 3 / 2, list));
}

} // namespace

// The grey is filled in by Qt from the palette before paintEvent runs, so paintEvent has only the
// name to draw.
BackgroundWindow::BackgroundWindow() {
    setObjectName("SetupMainClass");
    setWindowTitle("Quaverbox Setup");
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor(192, 192, 192));
    setPalette(p);
    setAutoFillBackground(true);
}

// Shared by NameBottom and paintEvent: the space kept free for the name is right only while both
// measure the same font.
QFont BackgroundWindow::NameFont() const {
    QFont f("Times New Roman");
    f.setPointSize(80);
    f.setBold(true);
    f.setItalic(true);
    f.setUnderline(true);
    return f;
}

// The name is drawn from h/8 down to h/8 + h, and this adds another h/8 of space. For a font
// height of 160 the name's rectangle spans 20 to 180 and dialogs start at 200.
int BackgroundWindow::NameBottom() const {
    return QFontMetrics(NameFont()).height() * 5 / 4;
}

// Draws the name twice, white first and then black moved up and left by h/16, so the white shows
// as an edge at the lower right. Swapping the two would put the white on top.
void BackgroundWindow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setFont(NameFont());
    const int h = QFontMetrics(NameFont()).height();
    QRect r(0, h / 8, width(), h);
    p.setPen(Qt::white);
    p.drawText(r, Qt::AlignHCenter | Qt::AlignTop, kProductName);
    p.setPen(Qt::black);
    p.drawText(r.translated(-h / 16, -h / 16), Qt::AlignHCenter | Qt::AlignTop, kProductName);
}

// Only lays out the controls. The Cancel button does nothing until QtUi connects it, since asking
// for confirmation is QtUi's task.
ProgressDialog::ProgressDialog(QWidget* parent) : QDialog(parent) {
    setObjectName("5");
    auto* v = new QVBoxLayout(this);
    text103 = Label("", this, "103");
    text104 = Label("", this, "104");
    meter = new MeterWidget(this);
    meter->setMinimumWidth(360);
    cancel = Button("Cancel", 2, this);
    v->addWidget(text103);
    v->addWidget(text104);
    v->addWidget(meter);
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(cancel);
    row->addStretch();
    v->addLayout(row);
    // The dialog is shown while the run goes on working, so it must not wait for an answer as the
    // others do.
    setModal(false);
}

// Has no buttons and collects no answer.
QDialog* MakeStartupNotice(QWidget* parent) {
    auto* d = new QDialog(parent);
    d->setObjectName("1");
    auto* v = new QVBoxLayout(d);
    v->addWidget(Label("Initializing Setup\nPlease wait...", d));
    return d;
}

QDialog* MakeWelcomeDialog(QWidget* parent) {
    auto* d = new QDialog(parent);
    d->setObjectName("2");
    auto* v = new QVBoxLayout(d);
    v->addWidget(Label("Welcome to Quaverbox Setup!", d));
    v->addWidget(Label("Setup will install Quaverbox onto your disk.  A program group will also be "
                       "created for you.",
                       d));
    v->addLayout(OkCancel(d));
    return d;
}

// OK is enabled only while the field holds text, so an accepted dialog never returns an empty
// directory.
QDialog* MakeDestinationDialog(QWidget* parent, const QString& dir) {
    auto* d = new QDialog(parent);
    d->setObjectName("3");
    auto* v = new QVBoxLayout(d);
    v->addWidget(Label("Setup will install Quaverbox in the following directory.", d));
    auto* row = new QHBoxLayout;
    row->addWidget(Label("Directory:", d));
    auto* edit = new QLineEdit(dir, d);
    edit->setObjectName("101");
    edit->setMinimumWidth(320);
    row->addWidget(edit);
    v->addLayout(row);
    v->addLayout(OkCancel(d));
    // Found by the name that OkCancel gave it, so this has to come after the row is built.
    auto* ok = d->findChild<QPushButton*>("1");
    auto enable = [ok, edit] { ok->setEnabled(!edit->text().isEmpty()); };
    QObject::connect(edit, &QLineEdit::textChanged, d, enable);
    // textChanged does not fire for the text passed to the constructor; this call sets the
    // button's first state, disabled when dir is empty.
    enable();
    return d;
}

// Field 105 starts with the root last tried. OK stays enabled whatever the field holds, so the
// caller gets the text as typed.
QDialog* MakeDiskDialog(QWidget* parent, const QString& label, const QString& root) {
    auto* d = new QDialog(parent);
    d->setObjectName("4");
    auto* v = new QVBoxLayout(d);
    v->addWidget(Label("Setup needs the following disk:", d));
    v->addWidget(Label(label, d, "102"));
    auto* edit = new QLineEdit(root, d);
    edit->setObjectName("105");
    edit->setMinimumWidth(320);
    v->addWidget(edit);
    v->addLayout(OkCancel(d));
    return d;
}

// The radio ids are the kElsewhere constants, so the "choice" property can be returned to the run
// without translation. The preselected value has to be one of them for a button to start checked.
QDialog* MakeElsewhereDialog(QWidget* parent, const QString& file, const QString& dest,
                             const QString& existing, int preselected) {
    auto* d = new QDialog(parent);
    d->setObjectName("6");
    auto* v = new QVBoxLayout(d);
    v->addWidget(Label("Attempted to install the file:", d));
    v->addWidget(Label(file, d, "100"));
    v->addWidget(Label("in this directory:", d));
    v->addWidget(Label(dest, d, "101"));
    v->addWidget(Label("but, it currently exists in:", d));
    v->addWidget(Label(existing, d, "102"));
    Choices(d, v,
            {{kElsewhereDelete, "Install the new file and &delete the existing file"},
             {kElsewhereKeep, "Install the new file and &keep the existing file"},
             {kElsewhereReplace, "&Replace existing file with new file"},
             {kElsewhereSkip, "Do &not install the new file"},
             {kElsewhereAbort, "&Abort the installation"}},
            preselected);
    v->addLayout(OkCancel(d, false));
    return d;
}

// Retry is preset here, and AskInUse falls back to the same value when the dialog is closed
// without OK.
QDialog* MakeInUseDialog(QWidget* parent, const QString& path) {
    auto* d = new QDialog(parent);
    d->setObjectName("7");
    auto* v = new QVBoxLayout(d);
    v->addWidget(Label("Setup cannot install the following file because it is in use:", d));
    v->addWidget(Label(path, d, "100"));
    Choices(d, v,
            {{kInUseRetry, "A&ttempt to install the file again."},
             {kInUseSkip, "&Do not install this file"},
             {kInUseAbort, "&Abort Setup."}},
            kInUseRetry);
    v->addWidget(Label(
        "Close the program that uses the file before trying again; a file not installed can be "
        "installed by running Setup again.",
        d));
    v->addLayout(OkCancel(d, false));
    return d;
}

// Shows the two files' version lines one above the other. Here the buttons are the answers
// themselves: each ends the dialog with its own constant as the result, so there is no "choice"
// property and no OK.
QDialog* MakeConflictDialog(QWidget* parent, const QString& reason,
                            const std::vector<std::string>& existing,
                            const std::vector<std::string>& incoming) {
    auto* d = new QDialog(parent);
    d->setObjectName("8");
    auto* v = new QVBoxLayout(d);
    v->addWidget(Label(reason, d, "100"));
    auto* a = new QListWidget(d);
    a->setObjectName("101");
    auto* b = new QListWidget(d);
    b->setObjectName("102");
    auto* la = Label("&Existing file information:", d);
    // A label's shortcut letter works only through a buddy: Alt+E moves to the first list and
    // Alt+N to the second.
    la->setBuddy(a);
    auto* lb = Label("&New file information:", d);
    lb->setBuddy(b);
    FillList(a, existing);
    FillList(b, incoming);
    for (auto* list : {a, b}) {
        list->setMinimumSize(480, 160);
        list->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    }
    // The two lists scroll together.
    QObject::connect(a->verticalScrollBar(), &QScrollBar::valueChanged, b->verticalScrollBar(),
                     &QScrollBar::setValue);
    // The two connections do not chase each other forever: a scroll bar emits valueChanged only
    // when its value really changes, so setting the value it already has ends the exchange.
    QObject::connect(b->verticalScrollBar(), &QScrollBar::valueChanged, a->verticalScrollBar(),
                     &QScrollBar::setValue);
    v->addWidget(la);
    v->addWidget(a);
    v->addWidget(lb);
    v->addWidget(b);
    auto* row = new QHBoxLayout;
    row->addStretch();
    for (auto [id, text] : {std::pair{kConflictInstall, "&Install new file"},
                            std::pair{kConflictKeep, "&Keep existing file"},
                            std::pair{kConflictAbort, "&Abort Setup"}}) {
        auto* button = Button(text, id, d);
        // The id is copied into a new capture because a structured binding cannot be captured
        // directly before C++20.
        QObject::connect(button, &QPushButton::clicked, d, [d, id = id] { d->done(id); });
        row->addWidget(button);
    }
    v->addLayout(row);
    return d;
}

// Has OK only, as there is nothing left to decide; Final ignores how it was closed.
QDialog* MakeFinalDialog(QWidget* parent, const QString& outcome) {
    auto* d = new QDialog(parent);
    d->setObjectName("9");
    auto* v = new QVBoxLayout(d);
    v->addWidget(Label(outcome, d, "103"));
    v->addWidget(Label(
        "Quaverbox now needs to be configured for your MIDI devices.  The Help Quick Start topic "
        "will help you through this process.",
        d));
    v->addWidget(Label("Enjoy!", d));
    v->addLayout(OkCancel(d, false));
    d->setMinimumWidth(420);
    return d;
}

// The background must outlive this object. It is the parent of the progress dialog and would
// otherwise delete it first, leaving the destructor with a dead pointer.
QtUi::QtUi(BackgroundWindow* background, QString target)
    : background_(background), target_(std::move(target)),
      progress_(new ProgressDialog(background)) {
    // The click only records the wish to stop; the run sees it at its next CancelRequested. After
    // a Yes the button is disabled so that the question is not put again, while after a No
    // everything stays as it was.
    QObject::connect(progress_->cancel, &QPushButton::clicked, progress_, [this] {
        if (ConfirmCancel()) {
            progress_->cancelConfirmed = true;
            progress_->cancel->setEnabled(false);
        }
    });
}

QtUi::~QtUi() {
    delete progress_;
}

// Takes ownership of the dialog and returns its result code. Neither the dialog nor a control
// inside it may be touched after this call.
int QtUi::Run(QDialog* d) {
    d->setWindowTitle(caption_);
    // The placement below needs the final size, so this comes first.
    d->adjustSize();
    // Centred, but below the painted name when it fits there.
    QRect screen = background_->geometry();
    // With a background of 1024 by 768 at the origin and the name ending at 200, a dialog of 400
    // by 300 goes to (312, 200). One 600 high would end at 800, past the bottom at 767, so it is
    // centred over the name instead, at y = 84.
    int x = screen.left() + (screen.width() - d->width()) / 2;
    int y = screen.top() + background_->NameBottom();
    if (y + d->height() > screen.bottom())
        y = screen.top() + (screen.height() - d->height()) / 2;
    d->move(x, y);
    int r = d->exec();
    // Handlers of accepted have already run by now, since that signal is emitted before exec
    // returns.
    delete d;
    return r;
}

// An empty name leaves the caption as it was, "Setup" at first. The progress dialog is retitled
// here because it never goes through Run, which titles the others as they are shown.
void QtUi::SetCaption(const std::string& appName) {
    if (!appName.empty())
        caption_ = QString::fromStdString(appName);
    progress_->setWindowTitle(caption_);
}

// Blocks until the user closes the box. The id is not used; the text arrives ready to show.
void QtUi::Message(int id, const std::string& text) {
    QMessageBox::information(background_, kSetupCaption, QString::fromStdString(text));
}

// Cancel, Escape and closing the window all count as no.
bool QtUi::Welcome() {
    return Run(MakeWelcomeDialog(background_)) == QDialog::Accepted;
}

// The preset target replaces the suggested directory on the first call only. When the run asks
// again, the field shows the directory it passed in. On cancel dir is left unchanged.
bool QtUi::AskDestination(std::string& dir) {
    QString start = QString::fromStdString(dir);
    if (!target_.isEmpty())
        start = target_;
    target_.clear();
    auto* d = MakeDestinationDialog(background_, start);
    auto* edit = d->findChild<QLineEdit*>("101");
    QString chosen;
    // Copies the text while the field still exists. Capturing locals by reference works because
    // Run does not return until the dialog is finished.
    QObject::connect(d, &QDialog::accepted, d, [&] { chosen = edit->text(); });
    if (Run(d) != QDialog::Accepted)
        return false;
    dir = chosen.toStdString();
    return true;
}

// Follows the pattern of AskDestination: the field is copied out on accept, and sourceRoot changes
// only when the user pressed OK.
bool QtUi::AskDisk(const std::string& label, std::string& sourceRoot) {
    QApplication::beep();
    auto* d = MakeDiskDialog(background_, QString::fromStdString(label),
                             QString::fromStdString(sourceRoot));
    auto* edit = d->findChild<QLineEdit*>("105");
    QString root;
    QObject::connect(d, &QDialog::accepted, d, [&] { root = edit->text(); });
    if (Run(d) != QDialog::Accepted)
        return false;
    sourceRoot = root.toStdString();
    return true;
}

int QtUi::AskFileElsewhere(const std::string& file, const std::string& destDir,
                           const std::string& existingDir, int preselected) {
    QApplication::beep();
    auto* d = MakeElsewhereDialog(background_, QString::fromStdString(file),
                                  QString::fromStdString(destDir),
                                  QString::fromStdString(existingDir), preselected);
    // Stays in force when the dialog is closed without OK, so the preselected answer is returned
    // even if another button had been clicked.
    int choice = preselected;
    QObject::connect(d, &QDialog::accepted, d, [&] { choice = d->property("choice").toInt(); });
    Run(d);
    return choice;
}

// Closing the dialog without OK means another attempt, so the run may come straight back here
// while the file remains in use.
int QtUi::AskInUse(const std::string& path) {
    QApplication::beep();
    auto* d = MakeInUseDialog(background_, QString::fromStdString(path));
    int choice = kInUseRetry;
    QObject::connect(d, &QDialog::accepted, d, [&] { choice = d->property("choice").toInt(); });
    Run(d);
    return choice;
}

// The reason number is not used, as the text already states it. The result code is checked against
// the known answers because closing the window yields a code that is not one of the buttons'.
int QtUi::AskConflict(int, const std::string& text, const std::vector<std::string>& existing,
                      const std::vector<std::string>& incoming) {
    QApplication::beep();
    int r = Run(MakeConflictDialog(background_, QString::fromStdString(text), existing, incoming));
    // Closing the dialog keeps the existing file.
    return r == kConflictInstall || r == kConflictAbort ? r : kConflictKeep;
}

// The path stands in its own paragraph above the text. A result other than Retry or Ignore is
// taken as abort.
int QtUi::AskError(const std::string& path, const std::string& text) {
    QMessageBox box(QMessageBox::Question, kSetupCaption,
                    QString::fromStdString(path + "\n\n" + text),
                    QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore, background_);
    switch (box.exec()) {
    case QMessageBox::Retry:
        return kErrorRetry;
    case QMessageBox::Ignore:
        return kErrorIgnore;
    default:
        return kErrorAbort;
    }
}

// Serves both the run and the progress dialog's Cancel button. Only an explicit Yes confirms;
// closing the box does not.
bool QtUi::ConfirmCancel() {
    return QMessageBox::question(background_, kSetupCaption, SetupText(1009),
                                 QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

// Puts the dialog just below the painted name, without the fallback to the centre that Run has.
// Events are processed at the end so that it appears or vanishes at once, as the run may not
// return to the event loop for some time.
void QtUi::ShowProgress(bool shown) {
    if (shown) {
        progress_->adjustSize();
        QRect screen = background_->geometry();
        progress_->move(screen.left() + (screen.width() - progress_->width()) / 2,
                        screen.top() + background_->NameBottom());
        progress_->show();
    } else {
        progress_->hide();
    }
    QCoreApplication::processEvents();
}

// Control 103 is the upper line; every other number goes to the lower one. The new text is painted
// when events are next processed.
void QtUi::SetProgressText(int control, const std::string& text) {
    (control == 103 ? progress_->text103 : progress_->text104)
        ->setText(QString::fromStdString(text));
}

// No events are processed here either; the run has to call CancelRequested for that.
void QtUi::SetMeter(unsigned range, unsigned position) {
    progress_->meter->setRange(range);
    progress_->meter->setPosition(position);
}

// Clicks and repaints are delivered here, so the run must call this regularly to keep the windows
// responsive. A click on Cancel opens its question inside this call, which then returns only after
// the answer. Once true, the flag is not reset.
bool QtUi::CancelRequested() {
    QCoreApplication::processEvents();
    return progress_->cancelConfirmed;
}

void QtUi::Final(int, const std::string& text) {
    Run(MakeFinalDialog(background_, QString::fromStdString(text)));
}

// Needs a running QApplication but no QtUi. A picture that cannot be saved does not stop the rest.
bool SaveScreenshots(const QString& dir, const QString& sampleVersionFile) {
    QDir().mkpath(dir);
    bool ok = true;
    auto save = [&](QWidget* w, const QString& name) {
        w->adjustSize();
        w->show();
        QCoreApplication::processEvents();
        // The save stands before "&& ok" so that it is carried out even after an earlier one
        // failed.
        ok = w->grab().save(dir + "/" + name + ".png") && ok;
        w->hide();
    };
    BackgroundWindow background;
    background.resize(1024, 480);
    save(&background, "setup-background");

    // Changing the first line gives the conflict dialog two lists that differ in file version.
    // When the sample file cannot be read, both lists are empty and the picture is taken all the
    // same.
    std::vector<std::string> lines;
    VersionListLines(sampleVersionFile.toStdString(), lines);
    std::vector<std::string> older = lines;
    if (!older.empty())
        older[0] = "File version:\t0.9.0.0";

    // Built without a parent, so the unique_ptrs are their only owners.
    std::unique_ptr<QDialog> dialogs[] = {
        std::unique_ptr<QDialog>(MakeWelcomeDialog(nullptr)),
        std::unique_ptr<QDialog>(MakeDestinationDialog(nullptr, QDir::homePath() + "/quaverbox")),
        std::unique_ptr<QDialog>(
            MakeDiskDialog(nullptr, "Quaverbox Disk 2", "/media/cdrom/disk2/")),
        std::unique_ptr<QDialog>(MakeElsewhereDialog(
            nullptr, "qvbxplay", QDir::homePath() + "/quaverbox", "/usr/local/bin")),
        std::unique_ptr<QDialog>(
            MakeInUseDialog(nullptr, QDir::homePath() + "/quaverbox/libpulsark.so")),
        std::unique_ptr<QDialog>(MakeConflictDialog(nullptr, SetupText(1023), lines, older)),
        std::unique_ptr<QDialog>(MakeFinalDialog(nullptr, SetupText(1006))),
    };
    // Each name belongs to the dialog at the same index. Both arrays must keep the same order and
    // length, as the loop counts by this one.
    const char* names[] = {"setup-welcome",        "setup-destination", "setup-disk",
                           "setup-file-elsewhere", "setup-file-in-use", "setup-version-conflict",
                           "setup-final"};
    for (size_t i = 0; i < std::size(names); ++i) {
        dialogs[i]->setWindowTitle("Quaverbox Setup");
        save(dialogs[i].get(), names[i]);
    }
    // Sample values: a meter at 3 of 8, in the middle of copying.
    ProgressDialog progress(nullptr);
    progress.setWindowTitle("Quaverbox Setup");
    progress.text103->setText("Copying files...");
    progress.text104->setText("Player program");
    progress.meter->setRange(8);
    progress.meter->setPosition(3);
    save(&progress, "setup-progress");
    return ok;
}

} // namespace setup
