/*
 * Builds and runs the player's main window. Buttons, menu items and shortcut keys hand a command
 * number to one switch, Command(), which changes the settings, works on the album or calls the
 * play sequencer. The sequencer answers through the PlayerView methods, and the library's messages
 * come in through the attached window id. The list widget is a copy of the album that
 * RefreshList() rebuilds after a change, and selecting_ marks the program's own moves in it so
 * that they do not count as the user's. New, Open, Exit and closing the window first pass
 * SavePrompt().
 */
#include "player/window/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QStyledItemDelegate>
#include <QSystemTrayIcon>
#include <QUrl>

#include <algorithm>

#include "platform/qt/window_id.h"
#include "player/resources/dlg.h"
#include "player/window/dialog_units.h"
#include "player/window/dialogs.h"
#include "pulsark/pulsark.h"

namespace player {
namespace {

// Holds a song's playing time in its list row. RefreshList() stores it, so painting needs no look
// into the album.
constexpr int kMillisRole = Qt::UserRole + 1;

// Each song: its file name at the left, its playing time against the right edge.
class SongDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const bool selected = option.state & QStyle::State_Selected;
        const QPalette& pal = option.palette;
        p->fillRect(option.rect, selected ? pal.highlight() : pal.base());
        p->setPen(selected ? pal.highlightedText().color() : pal.text().color());
        p->setFont(option.font); // the font the widths below are measured in
        // The row's text is the full path; it is cut down to the file name only for drawing.
        const std::string path = index.data(Qt::DisplayRole).toString().toStdString();
        const Millis ms = index.data(kMillisRole).toUInt();
        QRect r = option.rect.adjusted(2, 0, -2, 0);
        const QString time = QString::fromStdString(EntryTimeText(ms));
        p->drawText(r, Qt::AlignRight | Qt::AlignVCenter, time);
        // A long name stops short of the time instead of running into it.
        const QFontMetrics& fm = option.fontMetrics;
        // The time is measured first and the name gets the rest, less one average character as a
        // gap. In a row 200 pixels wide the margins leave 196; a time of 30 and a character of 6
        // leave 160 for the name.
        QRect nameRect = r.adjusted(0, 0, -(fm.horizontalAdvance(time) + fm.averageCharWidth()), 0);
        // In a very narrow row the rest can fall below zero, so the width given to the eliding is
        // held at 0 or more.
        const QString name = fm.elidedText(QString::fromStdString(FileNameOf(path)), Qt::ElideRight,
                                           std::max(0, nameRect.width()));
        p->drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter, name);
        if (option.state & QStyle::State_HasFocus) {
            QPen pen(p->pen().color(), 1, Qt::DotLine);
            p->setPen(pen);
            // A one-pixel outline is drawn one pixel beyond the rectangle's width and height, so
            // the rectangle is made smaller to keep the right and bottom edges inside the row.
            p->drawRect(option.rect.adjusted(0, 0, -1, -1));
        }
    }
    // The height depends on the font alone, so rows come out equally high, as
    // setUniformItemSizes(true) on the list requires.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        return QSize(option.rect.width(), option.fontMetrics.lineSpacing());
    }
};

// Beside the program, else where an installed tree keeps the help books.
QString HelpFilePath() {
    const QString beside = QCoreApplication::applicationDirPath() + "/qvbxplay-help.html";
#ifdef QVBX_HELPDIR_FROM_BINDIR
    if (!QFileInfo::exists(beside))
        return QCoreApplication::applicationDirPath() + "/" QVBX_HELPDIR_FROM_BINDIR
                                                        "/qvbxplay-help.html";
#endif
    // The path may name a file that does not exist; ShowHelp() checks before it opens it.
    return beside;
}

} // namespace

// The order matters: the sequencer is built from the window id, so the id is attached first, and
// RefreshList() needs the list made by BuildControls(). BuildMenus() runs before there is a
// sequencer, which UpdateMenus() allows for.
MainWindow::MainWindow(MidiLibrary& library, PlayerSettings& settings, LibraryInfo& info,
                       Prompts& prompts)
    : library_(library), settings_(settings), info_(info), prompts_(prompts) {
    // The maximize button is left out because the contents have a fixed size.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setWindowIcon(PlayerIcon());
    setObjectName("QvbxPlayWClass");
    BuildControls();
    BuildMenus();
    setAcceptDrops(true);

    windowId_ = platform::qt::AttachWindowId(
        this, [this](platform::WindowId, uint32_t message, uintptr_t wParam, intptr_t lParam) {
            return LibraryMessage(message, wParam, lParam);
        });
    // PlayerView is a private base, so the conversion is allowed only inside this class. It is
    // done here because make_unique, working outside the class, could not do it.
    PlayerView& view = *this;
    sequencer_ = std::make_unique<PlaySequencer>(library_, album_, settings_, info_, view, prompts_,
                                                 windowId_);
    delayTimer_ = new QTimer(this);
    delayTimer_->setInterval(1000);
    // A coarse timer may tick a little before the second is up; the tick that should end the
    // delay would then find the deadline not yet reached and the next song would wait a second
    // more.
    delayTimer_->setTimerType(Qt::PreciseTimer);
    connect(delayTimer_, &QTimer::timeout, this, [this] { sequencer_->OnTimer(); });
    BuildPlayMenu();

    album_.Clear();
    RefreshList(-1);
    SetTitle(album_.Title());
}

MainWindow::~MainWindow() {
    // Runs before the members are destroyed, so the album, the view and the delay timer that the
    // sequencer works with are still there.
    sequencer_->Close();
}

// Positions and sizes are in dialog units, which DialogUnits converts using the window's font, so
// the layout grows with the font. Controls that are needed later go into controls_ under their
// number.
void MainWindow::BuildControls() {
    auto* central = new QWidget(this);
    DialogUnits du(font());
    auto* songsLabel = du.Place(new QLabel("&Songs", central), dlg::kSongsLabel, 4, 4, 28, 8);
    total_ = du.Place(new QLabel("Total Time: 0:00:00", central), dlg::kTotalTime, 36, 4, 66, 8);
    total_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    list_ = du.Place(new QListWidget(central), dlg::kSongList, 4, 14, 106, 97);
    list_->setItemDelegate(new SongDelegate(list_));
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    list_->setUniformItemSizes(true);
    // Sends the list's events through eventFilter(), which watches for it gaining the focus.
    list_->installEventFilter(this);
    songsLabel->setBuddy(list_);
    controls_[dlg::kTotalTime] = total_;
    controls_[dlg::kSongList] = list_;
    // Any touch of the list forgets where a paused song stopped.
    auto touched = [this] {
        // RefreshList() and SelectSong() also change the selection. Without this test the
        // sequencer's own move to a song would wipe out the resume point.
        if (!selecting_)
            sequencer_->ClearResumePoint();
    };
    connect(list_, &QListWidget::itemSelectionChanged, this, touched);
    connect(list_, &QListWidget::itemClicked, this, touched);

    struct Button {
        int id;
        const char* text;
        int y;
    };
    for (const Button& b : {Button{dlg::kAddSong, "&Add Song", 4},
                            {dlg::kDeleteSong, "&Delete Song", 20},
                            {dlg::kPlay, "&Play", 42},
                            {dlg::kNextSong, "&Next Song", 58},
                            {dlg::kStop, "S&top", 80},
                            {dlg::kPause, "Pa&use", 96}}) {
        auto* button = du.Place(new QPushButton(b.text, central), b.id, 114, b.y, 50, 14);
        // The number is copied because the click comes long after the loop, when the table that b
        // refers to is gone.
        const int id = b.id;
        connect(button, &QPushButton::clicked, this, [this, id] { Command(id); });
        controls_[id] = button;
        // The other buttons start disabled: Play waits for the album to have songs, and Next Song,
        // Stop and Pause wait for play to begin.
        button->setEnabled(id == dlg::kAddSong || id == dlg::kDeleteSong);
    }
    static_cast<QPushButton*>(controls_[dlg::kAddSong])->setDefault(true);
    // The buttons end at 114 + 50 = 164 units, which leaves 4 at the right. The list ends at 14 +
    // 97 = 111, which leaves about 5 below in a height of 116.
    central->setFixedSize(du.X(168), du.Y(128) - du.Y(12));
    setCentralWidget(central);
}

void MainWindow::BuildMenus() {
    struct Item {
        int id;
        const char* text;
        QKeySequence keys;
    };
    // Registers the action under its number for UpdateMenus() and MenuItem(), and returns it so
    // that the caller can make it checkable.
    auto add = [this](QMenu* menu, const Item& item) {
        QAction* a = menu->addAction(item.text);
        a->setShortcut(item.keys);
        a->setProperty("id", item.id);
        const int id = item.id;
        connect(a, &QAction::triggered, this, [this, id] { Command(id); });
        menuItems_[id] = a;
        return a;
    };
    QMenu* file = menuBar()->addMenu("&File");
    add(file, {dlg::kNew, "&New", {}});
    add(file, {dlg::kOpen, "&Open...", QKeySequence("Ctrl+O")});
    add(file, {dlg::kSave, "&Save", QKeySequence("Ctrl+S")});
    add(file, {dlg::kSaveAs, "Save &As...", QKeySequence("Ctrl+A")});
    file->addSeparator();
    add(file, {dlg::kConfigure, "&Configure...", {}});
    file->addSeparator();
    add(file, {dlg::kExit, "E&xit", {}});
    QMenu* options = menuBar()->addMenu("&Options");
    // A click flips the check mark by itself, but the setting decides: Command() changes the
    // setting and UpdateMenus() then sets the mark from it.
    for (const Item& i : {Item{dlg::kLoop, "&Loop", {}},
                          {dlg::kReset, "&Reset", {}},
                          {dlg::kMinimize, "&Minimize", {}}})
        add(options, i)->setCheckable(true);
    add(options, {dlg::kDelay, "&Delay...", {}});
    add(options, {dlg::kShuffle, "&Shuffle", {}})->setCheckable(true);
    options->addSeparator();
    add(options, {dlg::kAdvanced, "&Advanced...", {}});
    QMenu* help = menuBar()->addMenu("&Help");
    add(help, {dlg::kQuickStart, "&Quick Start...", {}});
    help->addSeparator();
    add(help, {dlg::kHelpIndex, "&Index...", QKeySequence(Qt::Key_F1)});
    add(help, {dlg::kKeyboard, "&Keyboard...", {}});
    add(help, {dlg::kCommands, "&Commands...", {}});
    add(help, {dlg::kUsingHelp, "&Using Help...", {}});
    help->addSeparator();
    add(help, {dlg::kAbout, "&About Quaverbox Player...", {}});
    // The state of play can change without a command, as when the library reports a stop, so these
    // menus are brought up to date each time they open.
    connect(file, &QMenu::aboutToShow, this, &MainWindow::UpdateMenus);
    connect(options, &QMenu::aboutToShow, this, &MainWindow::UpdateMenus);

    // Insert and Delete work even while the buttons are disabled during play.
    for (auto [key, id] :
         {std::pair{Qt::Key_Insert, dlg::kAddSong}, {Qt::Key_Delete, dlg::kDeleteSong}}) {
        // A name from a structured binding cannot be captured by a lambda before C++20, hence the
        // plain copy.
        const int command = id;
        connect(new QShortcut(QKeySequence(key), this), &QShortcut::activated, this,
                [this, command] { Command(command); });
    }
    UpdateMenus();
}

// The desktop's window menu cannot take items of ours, so the play commands live in a menu of
// their own: the window's context menu, and the tray icon's menu where there is a tray. Like the
// buttons they would stand for, they are never disabled; each does nothing when it does not apply.
void MainWindow::BuildPlayMenu() {
    playMenu_ = new QMenu(this);
    for (auto [id, text] : {std::pair{dlg::kPlay, "&Play"},
                            {dlg::kNextSong, "N&ext Song"},
                            {dlg::kStop, "S&top"},
                            {dlg::kPause, "Pa&use"}}) {
        QAction* a = playMenu_->addAction(text);
        a->setProperty("id", id);
        const int command = id;
        connect(a, &QAction::triggered, this, [this, command] { Command(command); });
        menuItems_[id] = a;
    }
    // Without a tray the menu is still reached through contextMenuEvent().
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return;
    auto* tray = new QSystemTrayIcon(PlayerIcon(), this);
    tray->setContextMenu(playMenu_);
    tray->setToolTip(windowTitle());
    connect(this, &QWidget::windowTitleChanged, tray, &QSystemTrayIcon::setToolTip);
    connect(tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
        // Trigger is the plain click. Other kinds of activation, such as the one that opens the
        // context menu, must not bring the window up.
        if (r != QSystemTrayIcon::Trigger)
            return;
        showNormal();
        raise();
        activateWindow();
    });
    tray->show();
}

void MainWindow::contextMenuEvent(QContextMenuEvent* event) {
    playMenu_->popup(event->globalPos());
    event->accept();
}

void MainWindow::UpdateMenus() {
    // The pointer is still null in the call that ends BuildMenus(), which counts as not playing.
    const bool playing = sequencer_ && sequencer_->Playing();
    for (int id : {dlg::kNew, dlg::kOpen, dlg::kSave, dlg::kSaveAs, dlg::kConfigure})
        menuItems_[id]->setEnabled(!playing);
    menuItems_[dlg::kLoop]->setChecked(settings_.loop != 0);
    menuItems_[dlg::kReset]->setChecked(settings_.reset != 0);
    menuItems_[dlg::kMinimize]->setChecked(settings_.minimize != 0);
    menuItems_[dlg::kShuffle]->setChecked(settings_.shuffle != 0);
    menuItems_[dlg::kAdvanced]->setEnabled(!playing);
}

QWidget* MainWindow::Control(int id) const {
    auto it = controls_.find(id);
    // A lookup with [] would add a null entry for an unknown number; find() leaves the map alone
    // and the caller gets nullptr.
    return it == controls_.end() ? nullptr : it->second;
}

QAction* MainWindow::MenuItem(int id) const {
    auto it = menuItems_.find(id);
    return it == menuItems_.end() ? nullptr : it->second;
}

// Does not check whether the matching button or menu item is enabled, since the shortcut keys and
// the play menu come here regardless. Each command has to cope with being called at the wrong
// moment.
void MainWindow::Command(int id) {
    switch (id) {
    case dlg::kPlay:
        sequencer_->Play(Selected());
        break;
    case dlg::kStop:
        sequencer_->Stop();
        break;
    case dlg::kNextSong:
        sequencer_->NextSong();
        break;
    case dlg::kPause:
        sequencer_->Pause();
        break;
    case dlg::kNew:
        NewAlbum();
        break;
    case dlg::kOpen:
        OpenAlbum();
        break;
    case dlg::kSave:
        SaveAlbum(false);
        break;
    case dlg::kSaveAs:
        SaveAlbum(true);
        break;
    case dlg::kAddSong:
        AddSongs();
        break;
    case dlg::kDeleteSong:
        DeleteSong();
        break;
    case dlg::kConfigure:
        RunConfigure(library_, info_, prompts_);
        break;
    case dlg::kExit:
        if (SavePrompt())
            close(); // the album is saved or given up: closing asks no more
        break;
    case dlg::kLoop:
        // The negation turns a nonzero value into 0 and 0 into 1, so the setting holds only these
        // two after a toggle.
        settings_.loop = !settings_.loop;
        break;
    case dlg::kReset:
        settings_.reset = !settings_.reset;
        break;
    case dlg::kMinimize:
        settings_.minimize = !settings_.minimize;
        break;
    case dlg::kShuffle:
        settings_.shuffle = !settings_.shuffle;
        break;
    case dlg::kDelay: {
        DelayDialog d(this, settings_.delay);
        // Accepted is not enough, because the text may not be a valid number and Delay() is then
        // empty. The cast loses nothing, as the value lies between 0 and 300.
        if (d.exec() == QDialog::Accepted && d.Delay())
            settings_.delay = int16_t(*d.Delay());
        // The total is worked out with the delay between songs, so a new delay changes it.
        RefreshTotal();
        break;
    }
    case dlg::kAdvanced: {
        AdvancedDialog d(this, settings_, info_.portCount, prompts_);
        if (d.exec() == QDialog::Accepted) {
            // The dialog edits a copy, so Cancel leaves everything as it was. settings_ refers to
            // the object main() owns, so the assignment also reaches the settings saved at exit.
            settings_ = d.Result();
            ApplyMidiOptions(library_, windowId_, settings_, prompts_);
        }
        break;
    }
    case dlg::kQuickStart:
        ShowHelp(QString("context-%1").arg(dlg::kHelpQuickStart));
        break;
    case dlg::kHelpIndex:
        ShowHelp("index");
        break;
    case dlg::kKeyboard:
        ShowHelp(QString("context-%1").arg(dlg::kHelpKeyboard));
        break;
    case dlg::kCommands:
        ShowHelp(QString("context-%1").arg(dlg::kHelpCommands));
        break;
    case dlg::kUsingHelp:
        ShowHelp("using-help");
        break;
    case dlg::kAbout:
        AboutBox(this, info_).exec();
        break;
    }
    UpdateMenus();
}

// A stop goes to the sequencer, with wParam telling whether the port was lost. A finished buffer
// goes back to the library with both values unchanged. Other messages are ignored, and the answer
// is 0 in each case.
intptr_t MainWindow::LibraryMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (message == PKN_STOPPED) {
        sequencer_->OnStopped(lParam, wParam == PKN_STOPPED_PORTLOST);
    } else if (message == PKN_BUFFERDONE) {
        pulsark::Client(library_).PassBufferDone(wParam, lParam);
    }
    return 0;
}

bool MainWindow::SavePrompt() {
    if (!album_.Changed())
        return true;
    switch (prompts_.AskYesNoCancel("Save Changes to Album?")) {
    case SaveAnswer::Cancel:
        return false;
    case SaveAnswer::Yes:
        // Going on after a failed or cancelled save would lose the album.
        return SaveAlbum(false);
    case SaveAnswer::No:
        // Clearing the mark keeps the question from coming twice: Exit asks here and then calls
        // close(), whose handler asks again.
        album_.SetChanged(false);
        return true;
    }
    return false;
}

void MainWindow::NewAlbum() {
    if (!SavePrompt())
        return;
    sequencer_->ClearResumePoint();
    album_.Clear();
    RefreshList(-1);
    SetTitle(album_.Title());
    // An empty album has nothing to play. EnablePlayWhenSongs() turns Play on again once songs are
    // there.
    for (int id : {dlg::kPlay, dlg::kNextSong, dlg::kStop, dlg::kPause})
        controls_[id]->setEnabled(false);
}

void MainWindow::OpenAlbum() {
    if (!SavePrompt())
        return;
    sequencer_->ClearResumePoint();
    QString path = QFileDialog::getOpenFileName(
        this, "File Open", QString::fromStdString(album_.Path()), "Albums (*.abm)");
    // An empty path means the file dialog was cancelled; the album stays as it was, though the
    // resume point is already gone.
    if (!path.isEmpty()) {
        album_.Load(path.toStdString(), true, prompts_);
        RefreshList(-1);
        EnablePlayWhenSongs();
    }
    SetTitle(album_.Title());
}

// Does not ask about saving, so it suits start-up, before there is an album to lose. When the name
// cannot be resolved, the user is told and the present album is kept.
void MainWindow::OpenFromCommandLine(const std::string& name) {
    std::string tried;
    std::optional<std::string> path = ResolveName(name, ".ABM", &tried);
    if (!path) {
        prompts_.Inform(Format("Cannot find file %s", tried.c_str()));
        return;
    }
    album_.Load(*path, true, prompts_);
    RefreshList(-1);
    SetTitle(album_.Title());
    EnablePlayWhenSongs();
}

// With ask set the file dialog is shown in any case; otherwise only for an album that has no path
// yet. The result is false when the dialog is cancelled or the save fails, and SavePrompt() passes
// that on to stop its caller.
bool MainWindow::SaveAlbum(bool ask) {
    sequencer_->ClearResumePoint();
    std::string path = album_.Path();
    if (ask || path.empty()) {
        QFileDialog d(this, "File Save As", QString::fromStdString(path), "Albums (*.abm)");
        d.setAcceptMode(QFileDialog::AcceptSave);
        // A name typed without an extension gets this one: "party" becomes "party.abm".
        d.setDefaultSuffix("abm");
        d.setFileMode(QFileDialog::AnyFile);
        if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty()) {
            SetTitle(album_.Title());
            return false;
        }
        path = d.selectedFiles().first().toStdString();
    }
    bool saved = album_.Save(path, prompts_);
    SetTitle(album_.Title());
    return saved;
}

void MainWindow::AddSongs() {
    sequencer_->ClearResumePoint();
    AddSongDialog d(this, album_, prompts_, [this] {
        // Runs while the dialog is still open, so the list behind it grows with each song.
        // Selected() is evaluated before the list is cleared, which keeps the user's row.
        RefreshList(Selected());
        RefreshTotal();
    });
    d.exec();
    EnablePlayWhenSongs();
    RefreshTotal();
}

void MainWindow::DeleteSong() {
    sequencer_->ClearResumePoint();
    const int index = Selected();
    if (index < 0)
        return;
    // The album names the row to select next. RefreshList() selects nothing if that number is
    // outside the new list.
    const int select = album_.DeleteAt(index);
    RefreshList(select);
    if (album_.Size() == 0)
        controls_[dlg::kPlay]->setEnabled(false);
}

void MainWindow::ShowHelp(const QString& anchor) {
    const QString path = HelpFilePath();
    if (!QFileInfo::exists(path)) {
        prompts_.Inform(Format("Cannot find the help file %s.", path.toStdString().c_str()));
        return;
    }
    QUrl url = QUrl::fromLocalFile(path);
    // The anchor becomes the part after the #, as in qvbxplay-help.html#index, so the browser
    // opens the book at that place.
    url.setFragment(anchor);
    QDesktopServices::openUrl(url);
}

void MainWindow::Refresh() {
    RefreshList(Selected());
    // During play the title is left to the sequencer, which sets it through SetTitle().
    if (!sequencer_->Playing())
        SetTitle(album_.Title());
}

void MainWindow::RefreshTotal() {
    total_->setText(QString::fromStdString(album_.TotalTimeText(settings_.delay)));
}

// Adds the rows in album order, so row n is entry n; Selected(), DeleteSong() and Play rely on
// that. The flag covers the whole rebuild because both clearing the list and choosing a row send
// selection signals. A select of -1, or one past the end, leaves no row selected.
void MainWindow::RefreshList(int select) {
    selecting_ = true;
    list_->clear();
    for (const SongEntry& e : album_.Entries()) {
        auto* item = new QListWidgetItem(QString::fromStdString(e.path), list_);
        item->setData(kMillisRole, e.ms);
        item->setToolTip(QString::fromStdString(e.path));
    }
    if (select >= 0 && select < list_->count())
        list_->setCurrentRow(select);
    selecting_ = false;
    RefreshTotal();
}

int MainWindow::Selected() const {
    // Asks for the selection and not the current row, since a list can have a current row that is
    // not selected. With nothing selected the result is -1.
    const auto items = list_->selectedItems();
    return items.isEmpty() ? -1 : list_->row(items.first());
}

// Only ever turns Play on. NewAlbum(), DeleteSong() and ShowPlaying() turn it off.
void MainWindow::EnablePlayWhenSongs() {
    if (!sequencer_->Playing() && album_.Size() > 0)
        controls_[dlg::kPlay]->setEnabled(true);
}

void MainWindow::ShowPlaying(bool playing) {
    // Read before any button changes, because Qt moves the focus away from a widget that gets
    // disabled and the test further down would then miss it.
    QWidget* focus = QApplication::focusWidget();
    QTimer::singleShot(0, this, &MainWindow::UpdateMenus); // once the state has settled
    for (int id : {dlg::kAddSong, dlg::kDeleteSong, dlg::kPlay})
        controls_[id]->setEnabled(!playing);
    if (playing) {
        screenSaver_.Inhibit();
        for (int id : {dlg::kNextSong, dlg::kStop, dlg::kPause})
            controls_[id]->setEnabled(true);
        // Comes after the loop that enables Stop, as a disabled button cannot take the focus.
        controls_[dlg::kStop]->setFocus();
        return;
    }
    screenSaver_.Release();
    // Play was enabled above, so it can take the focus before the other three are disabled. If the
    // focus was elsewhere it is not moved.
    if (focus == controls_[dlg::kStop] || focus == controls_[dlg::kNextSong] ||
        focus == controls_[dlg::kPause])
        controls_[dlg::kPlay]->setFocus();
    for (int id : {dlg::kNextSong, dlg::kStop, dlg::kPause})
        controls_[id]->setEnabled(false);
}

void MainWindow::SetTitle(const std::string& title) {
    setWindowTitle(QString::fromStdString(title));
}

void MainWindow::SelectSong(int index) {
    // Marks the move as the program's own, so the selection signal does not clear the resume
    // point.
    selecting_ = true;
    list_->setCurrentRow(index);
    selecting_ = false;
}

void MainWindow::Minimize() {
    showMinimized();
}

bool MainWindow::StartDelayTimer() {
    // Starting a timer that already runs begins its second anew. The result tells the sequencer
    // whether ticks will come.
    delayTimer_->start();
    return delayTimer_->isActive();
}

void MainWindow::KillDelayTimer() {
    delayTimer_->stop();
}

// Coming back to the window puts the focus where the next press is likely: Stop while playing,
// Add Song otherwise.
void MainWindow::changeEvent(QEvent* event) {
    // The pointer is tested because an event could arrive before the constructor has made the
    // sequencer.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && sequencer_)
        controls_[sequencer_->Playing() ? dlg::kStop : dlg::kAddSong]->setFocus();
    QMainWindow::changeEvent(event);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // Asked before anything is shut down, so after a Cancel the window stays open and a playing
    // song goes on.
    if (!SavePrompt()) {
        event->ignore();
        return;
    }
    sequencer_->Close();
    screenSaver_.Release();
    event->accept();
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    // Only drags carrying URLs are accepted, so dropEvent() can take the list without looking
    // again.
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
    DropFiles(event->mimeData()->urls());
    event->acceptProposedAction();
}

void MainWindow::DropFiles(const QList<QUrl>& urls) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    for (const QUrl& url : urls) {
        // URLs that are not local files are passed over. The list is rebuilt once after the loop,
        // not for each file.
        if (url.isLocalFile())
            album_.AddDropped(url.toLocalFile().toStdString(), prompts_);
    }
    QApplication::restoreOverrideCursor();
    RefreshList(Selected());
    EnablePlayWhenSongs();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    // Gaining the focus counts as a touch even if the selection stays the same. The event is then
    // passed on, so the list still handles it as usual.
    if (watched == list_ && event->type() == QEvent::FocusIn && !selecting_)
        sequencer_->ClearResumePoint();
    return QMainWindow::eventFilter(watched, event);
}

} // namespace player
