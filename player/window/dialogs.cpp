/*
 * Builds the player's dialogs in code and tags their controls with the numbers from dlg.h. The
 * delay and advanced dialogs take values in, check them with the helpers in settings.cpp and hold
 * the result for the caller; the about and welcome boxes only show text under a shared banner. The
 * Add Song dialog works on the album directly while it is open. Its name field is the centre: the
 * lists write into it, and Process reads it to decide between listing a folder and adding a song.
 */
#include "player/window/dialogs.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "player/resources/dlg.h"

namespace player {
namespace {

const char* const kVersionText = "Version 2.24, January 15, 1993";

// Returns the widget itself, so that creating, tagging and storing it fit in one expression.
template <class W> W* Tag(W* w, int id) {
    w->setProperty("id", id);
    return w;
}

QDialogButtonBox* OkCancel(QDialog* d, bool cancel = true) {
    auto* box = new QDialogButtonBox(d);
    Tag(box->addButton("Ok", QDialogButtonBox::AcceptRole), dlg::kOk)->setDefault(true);
    if (cancel)
        Tag(box->addButton("Cancel", QDialogButtonBox::RejectRole), dlg::kCancel);
    // QDialog::accept is virtual, so in the advanced dialog this reaches the override that checks
    // the fields before closing.
    QObject::connect(box, &QDialogButtonBox::accepted, d, &QDialog::accept);
    QObject::connect(box, &QDialogButtonBox::rejected, d, &QDialog::reject);
    return box;
}

QLabel* Centred(const QString& text, int id = -1) {
    auto* l = Tag(new QLabel(text), id);
    l->setAlignment(Qt::AlignCenter);
    return l;
}

// The boxes with the program's name, version and icon above their own lines.
QVBoxLayout* Banner(QDialog* d) {
    auto* v = new QVBoxLayout(d);
    auto* top = new QHBoxLayout;
    auto* icon = new QLabel;
    icon->setPixmap(PlayerIcon().pixmap(32, 32));
    top->addWidget(icon);
    auto* names = new QVBoxLayout;
    names->addWidget(Centred("Quaverbox Player"));
    names->addWidget(Centred(kVersionText));
    top->addLayout(names, 1);
    v->addLayout(top);
    return v;
}

} // namespace

// Draws the icon at run time, so no image file is needed, but a QPixmap requires the application
// object to exist first.
QIcon PlayerIcon() {
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(40, 60, 140));
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(1, 1, 30, 30, 6, 6);
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(7, 19, 9, 7));
    p.drawEllipse(QRectF(17, 16, 9, 7));
    p.setPen(QPen(Qt::white, 2));
    // The stems stand half a pixel inside the right edges of the note heads (7 + 9 = 16 and 17 + 9
    // = 26), so that they join them.
    p.drawLine(QPointF(15.5, 22), QPointF(15.5, 7));
    p.drawLine(QPointF(25.5, 19), QPointF(25.5, 5));
    p.drawLine(QPointF(15.5, 7), QPointF(25.5, 5));
    return QIcon(pm);
}

DelayDialog::DelayDialog(QWidget* parent, int delay) : QDialog(parent) {
    setWindowTitle("Options Delay");
    auto* v = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    field_ = Tag(new QLineEdit(QString::number(delay)), dlg::kDelayField);
    auto* label = new QLabel("&Delay between songs (sec):");
    label->setBuddy(field_);
    row->addWidget(label);
    row->addWidget(field_);
    v->addLayout(row);
    v->addWidget(OkCancel(this));
}

// Reads the field at the time of the call; an entry that is no number from 0 to 300 gives nothing.
std::optional<int> DelayDialog::Delay() const {
    return ParseDelay(field_->text().toStdString());
}

// Edits a copy of the settings. The port limit is at least 1, so that the range 1 to ports_ is not
// empty when no port is reported.
AdvancedDialog::AdvancedDialog(QWidget* parent, const PlayerSettings& settings, int portCount,
                               Prompts& prompts)
    : QDialog(parent), copy_(settings), prompts_(prompts), ports_(portCount > 0 ? portCount : 1) {
    setWindowTitle("Advanced Options");
    auto* v = new QVBoxLayout(this);

    auto* ports = new QGroupBox("Select the &Port for:");
    auto* pf = new QFormLayout(ports);
    // Ports are stored from 0 but shown from 1: a stored 0 appears as 1, and accept subtracts the
    // 1 again.
    thruPort_ = Tag(new QLineEdit(QString::number(copy_.thruPort + 1)), dlg::kThruPort);
    rtPort_ = Tag(new QLineEdit(QString::number(copy_.rtPort + 1)), dlg::kRtPort);
    pf->addRow("Thru Events:", thruPort_);
    pf->addRow("Real Time Events:", rtPort_);
    v->addWidget(ports);

    auto* messages = new QGroupBox("&MIDI Messages:");
    auto* mv = new QVBoxLayout(messages);
    auto check = [&](const char* text, int id, int16_t& value) {
        auto* box = Tag(new QCheckBox(text), id);
        box->setChecked(value != 0);
        // The handler keeps a reference to the value, which must therefore be a member of copy_
        // and not a local. A box changes copy_ at once, even if the dialog is later cancelled, so
        // copy_ counts only after acceptance.
        connect(box, &QCheckBox::toggled, this, [&value](bool on) { value = on ? 1 : 0; });
        mv->addWidget(box);
    };
    check("Thru Mode", dlg::kThruMode, copy_.thru);
    check("Send MIDI Clocks", dlg::kSendClk, copy_.sendClk);
    check("Send MIDI Start/Stop", dlg::kSendRt, copy_.sendRt);
    v->addWidget(messages);

    auto* tf = new QFormLayout;
    timer_ = Tag(new QLineEdit(QString::number(copy_.timer)), dlg::kTimer);
    auto* timerLabel = new QLabel("&Timer Resolution (msec):");
    timerLabel->setBuddy(timer_);
    tf->addRow(timerLabel, timer_);
    v->addLayout(tf);
    v->addWidget(OkCancel(this));

    // A changed field is checked as soon as it loses the focus.
    for (auto [field, hi] : {std::pair{thruPort_, ports_}, {rtPort_, ports_}, {timer_, 10}}) {
        // Copied into plain variables because a C++17 lambda cannot capture structured bindings.
        QLineEdit* f = field;
        int top = hi;
        connect(f, &QLineEdit::editingFinished, this, [this, f, top] {
            // Only the user's typing sets the modified flag, so leaving an untouched field brings
            // up no message.
            if (f->isModified())
                Validate(f, 1, top);
            f->setModified(false);
        });
    }
}

int AdvancedDialog::Validate(QLineEdit* field, int lo, int hi) {
    RangedInt r = GetRangedInt(field->text().toStdString(), lo, hi);
    if (r.clamped) {
        // setText also clears the modified flag, and it does so before the message appears, so a
        // further editingFinished meanwhile does not check the field again.
        field->setText(QString::number(r.value));
        prompts_.Inform(RangeMessage(lo, hi));
    }
    return r.value;
}

// Checks all three fields again, since one the user never touched may be out of range. A stored
// port 4 shows as 5; with two ports it is clamped to 2 and stored as 1. The dialog closes even
// after clamping.
void AdvancedDialog::accept() {
    copy_.thruPort = int16_t(Validate(thruPort_, 1, ports_) - 1);
    copy_.rtPort = int16_t(Validate(rtPort_, 1, ports_) - 1);
    copy_.timer = int16_t(Validate(timer_, 1, 10));
    QDialog::accept();
}

AboutBox::AboutBox(QWidget* parent, const LibraryInfo& info) : QDialog(parent) {
    setWindowTitle("About Quaverbox Player");
    QVBoxLayout* v = Banner(this);
    v->addWidget(Centred(QString::fromStdString(LibraryVersionText(info)), dlg::kAboutVersion));
    v->addWidget(Centred(QString::fromStdString(LibraryStateText(info)), dlg::kAboutDriver));
    // There is nothing to undo here, so the box gets no Cancel button.
    v->addWidget(OkCancel(this, false));
}

WelcomeBox::WelcomeBox(QWidget* parent, Welcome kind) : QDialog(parent) {
    setWindowTitle("Welcome to Quaverbox Player");
    QVBoxLayout* v = Banner(this);
    const bool first = kind == Welcome::FirstRun;
    v->addWidget(Centred(first ? "Welcome to Quaverbox.  I hope you enjoy it."
                               : "Welcome to the new version!",
                         dlg::kWelcome1));
    // This label and the next share one sentence, so their texts must be changed together.
    v->addWidget(Centred(first ? "Try the Quick Start option on the Help"
                               : "Changes from previous versions are",
                         dlg::kWelcome2));
    v->addWidget(Centred(first ? "menu to get up and running quickly."
                               : "summarized in the WHATSNEW file.  Enjoy!",
                         dlg::kWelcome3));
    v->addWidget(OkCancel(this, false));
}

// Songs go into the album as they are chosen, and the callback runs after each one added. The
// signals are connected before the first pattern is set, so the opening list is filled by the same
// path as later ones.
AddSongDialog::AddSongDialog(QWidget* parent, Album& album, Prompts& prompts,
                             std::function<void()> added)
    : QDialog(parent), album_(album), prompts_(prompts), added_(std::move(added)) {
    setWindowTitle("Add Song");
    auto* g = new QGridLayout(this);
    name_ = Tag(new QLineEdit, dlg::kFileName);
    auto* nameLabel = new QLabel("File &Name:");
    nameLabel->setBuddy(name_);
    currentDir_ = Tag(new QLabel, dlg::kCurrentDir);
    files_ = Tag(new QListWidget, dlg::kFiles);
    dirs_ = Tag(new QListWidget, dlg::kDirectories);
    auto* filesLabel = new QLabel("&Files");
    filesLabel->setBuddy(files_);
    auto* dirsLabel = new QLabel("&Directories");
    dirsLabel->setBuddy(dirs_);
    add_ = Tag(new QPushButton("Add"), dlg::kOk);
    add_->setDefault(true);
    auto* addAll = Tag(new QPushButton("&Add All"), dlg::kAddAll);
    auto* done = Tag(new QPushButton("Done"), dlg::kCancel);

    g->addWidget(nameLabel, 0, 0);
    g->addWidget(name_, 0, 1, 1, 2);
    g->addWidget(currentDir_, 1, 0, 1, 3);
    g->addWidget(filesLabel, 2, 0);
    g->addWidget(dirsLabel, 2, 1);
    g->addWidget(files_, 3, 0);
    g->addWidget(dirs_, 3, 1);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(add_);
    buttons->addWidget(addAll);
    buttons->addWidget(done);
    buttons->addStretch();
    g->addLayout(buttons, 3, 2);

    connect(add_, &QPushButton::clicked, this, &AddSongDialog::Process);
    // Done has nothing left to apply or take back, as the songs are already in the album.
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    connect(addAll, &QPushButton::clicked, this, [this] {
        for (int i = 0; i < files_->count(); ++i)
            AddName(files_->item(i)->text());
    });
    connect(name_, &QLineEdit::textChanged, this,
            [this](const QString& t) { add_->setEnabled(!t.isEmpty()); });
    connect(files_, &QListWidget::currentTextChanged, this, [this](const QString& t) {
        // The text is empty when the list loses its current row, as when it is refilled; the name
        // field must then keep its content.
        if (!t.isEmpty())
            name_->setText(t);
    });
    connect(dirs_, &QListWidget::itemSelectionChanged, this, &AddSongDialog::DirectoryChosen);
    // The first click of the pair has already put the row's name in the field, so Process can act
    // on the field alone.
    connect(files_, &QListWidget::itemDoubleClicked, this, &AddSongDialog::Process);
    connect(dirs_, &QListWidget::itemDoubleClicked, this, &AddSongDialog::Process);

    name_->setText("*.MID");
    Process();
}

void AddSongDialog::Process() {
    const QString text = name_->text();
    // A wildcard means listing, a plain name means adding, and an empty field does nothing.
    if (text.contains('*') || text.contains('?'))
        ListPattern(text);
    else if (!text.isEmpty())
        AddName(text);
}

void AddSongDialog::AddName(const QString& name) {
    switch (album_.AddSongByName(name.toStdString(), prompts_)) {
    case Album::AddResult::Added:
        album_.SetChanged();
        // The callback is optional, and calling an empty std::function would throw.
        if (added_)
            added_();
        break;
    case Album::AddResult::NotFound:
        prompts_.Inform(Format("Can't open file %s", name.toStdString().c_str()));
        activateWindow();
        break;
    case Album::AddResult::NotMidi:
        break;
    }
}

// Lists the folders and the matching files of the pattern's folder, which becomes the current
// one; the field keeps only the pattern's name part.
void AddSongDialog::ListPattern(const QString& pattern) {
    const int slash = pattern.lastIndexOf('/');
    const QString folder = slash < 0 ? QString() : pattern.left(slash + 1);
    const QString mask = pattern.mid(slash + 1);
    // This changes the working folder of the whole process, to which the bare names in the lists
    // are then relative. On failure the lists and the field stay as they were.
    if (!folder.isEmpty() && !QDir::setCurrent(folder)) {
        prompts_.Inform(Format("Can't open file %s", pattern.toStdString().c_str()));
        return;
    }
    QDir here = QDir::current();
    currentDir_->setText(here.absolutePath());
    // Without this, clearing the list could call DirectoryChosen and overwrite the field in the
    // middle of the refill.
    dirs_->blockSignals(true);
    dirs_->clear();
    // Only the "." entry is left out; ".." stays so that the user can go up.
    for (const QString& d : here.entryList(QDir::Dirs | QDir::NoDot, QDir::Name))
        dirs_->addItem("[" + d + "]");
    dirs_->blockSignals(false);
    files_->clear();
    files_->addItems(here.entryList({mask}, QDir::Files, QDir::Name));
    // The folder part is dropped because it has been entered; keeping "songs/" would make the next
    // Process look for songs inside songs.
    name_->setText(mask);
}

void AddSongDialog::DirectoryChosen() {
    QListWidgetItem* item = dirs_->currentItem();
    if (!item)
        return;
    // Strips the brackets added by ListPattern: "[songs]" has 7 characters, and the 5 from
    // position 1 are the name.
    QString dir = item->text().mid(1, item->text().size() - 2);
    const QString text = name_->text();
    const bool isPattern = text.contains('*') || text.contains('?');
    // Only the part after the last slash is kept, so choosing another folder replaces the first
    // instead of nesting under it. A song name in the field gives way to the default pattern. The
    // folder is not listed until Process runs.
    const QString mask = isPattern ? text.mid(text.lastIndexOf('/') + 1) : QString("*.MID");
    name_->setText(dir + "/" + mask);
}

} // namespace player
