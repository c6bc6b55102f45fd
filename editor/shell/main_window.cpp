/*
 * Runs the editor's main window and acts as the switchboard between its parts. Menu items,
 * accelerator keys, the transport panel and the track list all end in Command, which acts itself
 * or passes the id on. Changes to the song come back through the same function as notifications,
 * chiefly TrackChanged and SongLoaded, which refresh the track list, the panel and the open views.
 * The song, settings and run state are shared objects fetched through functions, and the window
 * itself keeps mainly its widgets, menu actions and up to three view pointers.
 */
#include "editor/shell/main_window.h"

#include "editor/base/key_matches.h"
#include "editor/base/library_session.h"
#include "editor/base/message_box.h"
#include "editor/base/settings.h"
#include "editor/base/song_bridge.h"
#include "editor/base/transport_state.h"
#include "editor/base/views.h"
#include "editor/editing/editing_commands.h"
#include "editor/import/import_commands.h"
#include "editor/render/export_audio.h"
#include "editor/resources/commands.h"
#include "editor/resources/icons.h"
#include "editor/shell/about_box.h"
#include "editor/shell/file_conveniences.h"
#include "editor/shell/help.h"
#include "editor/shell/preferences.h"
#include "editor/shell/synth_options.h"
#include "editor/shell/track_list.h"
#include "editor/sysex/sysex_commands.h"
#include "editor/transport/transport_panel.h"
#include "platform/qt/window_id.h"
#include "pulsark/client.h"
#include "song/smf_reader.h"
#include "song/smf_writer.h"
#include "song/song_document.h"
#include "song/song_ui.h"
#include "song/track_clipboard.h"
#include "song/track_scan.h"
#include "song/track_storage.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenuBar>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <filesystem>
#include <set>
#include <utility>

namespace editor {
namespace {

constexpr const char* kMidiFilter = "MIDI Files (*.mid *.mff);;All Files (*)";

bool Playing() {
    return Transport().playing;
}

} // namespace

// Command asks this before anything else, so the refusal covers keys and panel buttons as well as
// menus. What is absent from the set still works during a run, such as the transport, the view
// windows, help and Exit. A new command that alters the song belongs in it.
bool RefusedWhilePlaying(int id) {
    static const std::set<int> refused = {
        cmd::New,           cmd::Open,          cmd::Save,           cmd::SaveAs,
        cmd::MergeSong,     cmd::ImportRol,     cmd::ImportSysEx,    cmd::Undo,
        cmd::Cut,           cmd::Copy,          cmd::Paste,          cmd::Clear,
        cmd::Delete,        cmd::ChangeChannel, cmd::ClearSection,   cmd::FilterEvents,
        cmd::FilterChannel, cmd::Information,   cmd::MergeTracks,    cmd::Quantize,
        cmd::Replicate,     cmd::Split,         cmd::Transpose,      cmd::Transform,
        cmd::Thru,          cmd::RecordFilter,  cmd::SysExLibrarian, cmd::SysExCustomize,
        cmd::Reset,         cmd::Advanced,      cmd::Configure,      cmd::Timebase,
        cmd::SongKey,       cmd::GeneralMidi,   cmd::ExportAudio,
    };
    return refused.count(id) != 0;
}

// The order matters: the panel and list must exist before any command can reach them, and the
// menus before InstallFileConveniences looks for the Exit action. The key filter goes on last,
// when everything it leads to is ready.
MainWindow::MainWindow() {
    setObjectName("NwWClass");
    setWindowTitle("Quaverbox - Untitled");
    setWindowIcon(ProgramIcon());
    // Gives the window an id that messages can be posted to. Of these messages only kNoteOffDue is
    // acted on.
    windowId_ = platform::qt::AttachWindowId(
        this, [this](platform::WindowId, uint32_t message, uintptr_t w, intptr_t l) -> intptr_t {
            if (message == kNoteOffDue)
                NoteOffDue(w, l);
            return 0;
        });
    SetMainWindowId(windowId_);
    // The record edits tell the song document; the event list and piano roll hear it here.
    documentSubscription_ =
        song::Document().Subscribe([this](int id, intptr_t param) { SendToViews(id, param); });

    // The panel and the list report through this function, so their requests take the same path as
    // the menu's.
    auto sink = [this](int id, intptr_t param) { Command(id, param); };
    auto* central = new QWidget(this);
    panel_ = new TransportPanel(central, sink);
    list_ = new TrackList(central, sink);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(panel_);
    layout->addWidget(list_, 1);
    setCentralWidget(central);
    // Focus given to the window goes to the track list, where the keyboard is of use.
    setFocusProxy(list_);
    BuildMenus();
    InstallFileConveniences(*this);

    poll_ = new QTimer(this);
    // Ticks every 10 ms, but only during a run: the panel's RunStarted starts the timer and
    // PollPlayPosition stops it.
    poll_->setInterval(10);
    connect(poll_, &QTimer::timeout, this, &MainWindow::PollPlayPosition);
    connect(panel_, &TransportPanel::RunStarted, poll_, qOverload<>(&QTimer::start));

    editing::InstallDialogRunner();
    song::NewSong();
    list_->Fill(true);
    panel_->Command(cmd::SongLoaded);

    if (QScreen* screen = QApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // The preferred size is cut down to the screen's free area, so the window also fits a
        // small display.
        resize(std::min(area.width(), list_->minimumWidth() + 40), std::min(area.height(), 520));
    }
    move(0, 0);
    qApp->installEventFilter(this);
}

// The subscription ends first, because its callback uses this object. Each view slot is emptied
// before its view is deleted, so code that runs during the deletion finds no pointer to a
// half-destroyed window.
MainWindow::~MainWindow() {
    song::Document().Unsubscribe(documentSubscription_);
    // The views go first: their going updates this window's menus, which must still be there.
    for (QWidget*& view : views_)
        delete std::exchange(view, nullptr);
    qApp->removeEventFilter(this);
    SetMainWindowId(0);
}

// Makes one action for each table row and files it in `actions_` under its command id, which is
// how UpdateMenus and Action find it later. Every popup refreshes all menu states just before it
// opens.
void MainWindow::BuildMenus() {
    for (const MenuPopup& popup : MainMenu()) {
        QMenu* menu = menuBar()->addMenu(popup.title);
        for (const MenuItem& item : popup.items) {
            QAction* action = menu->addAction(item.text);
            action->setData(item.id);
            action->setObjectName(QString::number(item.id));
            connect(action, &QAction::triggered, this, [this, id = item.id] { Command(id); });
            actions_[item.id] = action;
            if (item.separatorAfter)
                menu->addSeparator();
        }
        connect(menu, &QMenu::aboutToShow, this, &MainWindow::UpdateMenus);
    }
    // Each id here must occur in MainMenu(). The [] lookup on a missing one would add a null
    // action and then call through it.
    for (int id : {cmd::Thru, cmd::AutoReset, cmd::GeneralMidi, cmd::EventList, cmd::PianoRoll,
                   cmd::AuditionPatches, cmd::RolPitchWheel, cmd::RolSavePatches})
        actions_[id]->setCheckable(true);
}

QAction* MainWindow::Action(int id) const {
    auto it = actions_.find(id);
    return it == actions_.end() ? nullptr : it->second;
}

// The numbers are 1 for the event list, 2 for the piano roll and 3 for Audition Patches. Slot 0 is
// not used, as 0 stands for the main window. Other numbers give null.
QWidget* MainWindow::View(int number) const {
    return number >= 1 && number <= 3 ? views_[size_t(number)] : nullptr;
}

void MainWindow::SetView(int number, QWidget* window) {
    if (number >= 1 && number <= 3)
        views_[size_t(number)] = window;
}

// Works out every state afresh from the song, the settings and the open views, so nothing has to
// keep the menus in step between openings. Qt flips a checkable item when it is clicked, and the
// marks set here put back the true state.
void MainWindow::UpdateMenus() {
    const bool playing = Playing();
    const song::TrackTable& song = song::Song();
    const EditorSettings& s = Settings();
    // False when the selection is past the last used track, as in an empty song.
    const bool hasTrack = song.currentTrack < song.usedTracks;
    auto enable = [this](int id, bool on) {
        if (QAction* a = Action(id))
            a->setEnabled(on);
    };
    auto check = [this](int id, bool on) {
        if (QAction* a = Action(id))
            a->setChecked(on);
    };
    for (int id : {cmd::New, cmd::Open, cmd::Save, cmd::SaveAs, cmd::ExportAudio, cmd::ImportRol,
                   cmd::ImportSysEx})
        enable(id, !playing);
    // Merging needs a song to merge into and, at 63 tracks or fewer, space for at least one more
    // in a limit of 64.
    enable(cmd::MergeSong, !playing && song.usedTracks >= 1 && song.usedTracks <= 63);
    enable(cmd::Undo, !playing && song.undo.undoValid);
    for (int id : {cmd::Cut, cmd::Copy, cmd::Clear, cmd::Delete})
        enable(id, !playing && hasTrack);
    // The clipboard is asked last, and only when a paste could otherwise go ahead.
    enable(cmd::Paste, !playing && song::RoomToPaste() && DesktopClipboard::HoldsSong());
    // Goes by position: this is the third popup of the menu bar, so moving a popup in the table
    // changes which items are handled here.
    for (const MenuItem& item : MainMenu()[2].items)
        enable(item.id, !playing);
    for (int id : {cmd::Thru, cmd::RecordFilter, cmd::SysExLibrarian, cmd::SysExCustomize,
                   cmd::Reset, cmd::Advanced, cmd::Configure})
        enable(id, !playing);
    check(cmd::Thru, s.thru);
    check(cmd::AutoReset, s.aReset);
    for (int id : {cmd::Timebase, cmd::SongKey, cmd::GeneralMidi})
        enable(id, !playing);
    check(cmd::GeneralMidi, song.generalMidi == 1);
    check(cmd::EventList, views_[1] != nullptr);
    check(cmd::PianoRoll, views_[2] != nullptr);
    check(cmd::AuditionPatches, views_[3] != nullptr);
    check(cmd::RolPitchWheel, s.rolPWhl);
    check(cmd::RolSavePatches, s.rolSvPat);
}

void MainWindow::UpdateTitle() {
    const std::string& name = song::Song().songFileName;
    if (name.empty()) {
        setWindowTitle("Quaverbox - (Untitled)");
        return;
    }
    setWindowTitle(
        QString("Quaverbox - %1").arg(QFileInfo(QString::fromStdString(name)).fileName()));
}

// Some cases call Command again with a notification id once their work is done. Those ids are not
// in the refused set, so the follow-up gets through during a run too.
void MainWindow::Command(int id, intptr_t param) {
    if (Playing() && RefusedWhilePlaying(id))
        return;
    song::TrackTable& song = song::Song();
    EditorSettings& s = Settings();
    switch (id) {
    case cmd::New:
        if (!SaveChangesGuard())
            return;
        song::NewSong();
        Command(cmd::SongLoaded);
        return;
    case cmd::Open:
        if (!SaveChangesGuard())
            return;
        OpenCommand();
        return;
    case cmd::Save:
    case cmd::SaveAs:
        // A save counts as a load here: SongLoaded puts the possibly new name in the recent list
        // and the title.
        if (SaveCommand(id == cmd::SaveAs) == 0) {
            Command(cmd::SongLoaded);
            UpdateTitle();
        }
        return;
    case cmd::ExportAudio:
        render::ExportAudio(this);
        return;
    case cmd::MergeSong:
        MergeCommand();
        return;
    case cmd::ImportRol:
        if (!SaveChangesGuard())
            return;
        if (import::ImportRol(this) == 0)
            Command(cmd::SongLoaded);
        return;
    case cmd::ImportSysEx:
        if (import::ImportSysEx() == 0)
            Command(cmd::SongLoaded);
        return;
    case cmd::Exit:
        close();
        return;
    case cmd::Undo:
        // The expanded copy is discarded before TrackChanged goes out, so the views that it wakes
        // do not read the events from before the undo.
        if (song::UndoTrack() == 0) {
            list_->Fill(false);
            song::DiscardExpanded();
            Command(cmd::TrackChanged, song.undo.undoTrack);
        }
        return;
    case cmd::Cut:
        if (song::CutTrack() == 0)
            list_->Fill(true);
        return;
    case cmd::Copy:
        song::CopyTrack();
        return;
    case cmd::Paste:
        if (song::PasteTracks() == 0)
            list_->Fill(true);
        return;
    case cmd::Clear:
        if (song::ClearTrack() == 0)
            Command(cmd::TrackChanged, song.currentTrack);
        return;
    case cmd::Delete:
        if (song::DeleteTrack() == 0)
            list_->Fill(true);
        return;
    case cmd::ChangeChannel:
    case cmd::ClearSection:
    case cmd::FilterEvents:
    case cmd::FilterChannel:
    case cmd::Information:
    case cmd::MergeTracks:
    case cmd::Quantize:
    case cmd::Replicate:
    case cmd::Split:
    case cmd::Transpose:
    case cmd::Transform:
    case cmd::Timebase:
    case cmd::SongKey:
        EditingCommand(id);
        return;
    case cmd::Thru:
        ToggleSetting(s.thru);
        ApplyLibrarySettings();
        return;
    case cmd::RecordFilter:
    case cmd::Metronome:
    case cmd::Advanced:
        // These dialogs touch settings rather than the song, so the only result to act on is
        // Changed::Settings, which marks the settings for saving.
        if (editing::RunCommand(id, this) == editing::Changed::Settings)
            s.settingsChanged = true;
        return;
    case cmd::Reset:
        ResetDevices();
        return;
    case cmd::AutoReset:
        ToggleSetting(s.aReset);
        return;
    case cmd::SysExLibrarian:
        sysex::OpenLibrarian(this);
        return;
    case cmd::SysExCustomize:
        sysex::CustomizeRequests(this);
        return;
    case cmd::Configure:
        ConfigureCommand();
        return;
    case cmd::GeneralMidi:
        // Any value other than 1 counts as off and becomes 1. Track 0 is then packed again, so
        // that its stored data is written under the new flag.
        song.generalMidi = song.generalMidi == 1 ? 0 : 1;
        RepackTrackZero();
        Command(cmd::TrackChanged, song.currentTrack);
        return;
    case cmd::EventList:
        ToggleWindow(1);
        return;
    case cmd::PianoRoll:
        ToggleWindow(2);
        return;
    case cmd::AuditionPatches:
        ToggleWindow(3);
        return;
    case cmd::NextWindow:
    case cmd::PreviousWindow: {
        const int here = FocusWindowNumber();
        const int direction = id == cmd::NextWindow ? 1 : -1;
        // Packs the first window to try into the high half and the step into the low half. With
        // the focus in window 1, Next gives start 2 and step 1, or 0x00020001.
        Command(cmd::CycleWindows,
                intptr_t(uint32_t(here + direction) << 16 | uint16_t(direction)));
        return;
    }
    case cmd::CycleWindows:
        // The int16_t casts bring back the sign: a low half of 0xFFFF is the step -1.
        CycleWindows(int16_t(uint32_t(param) >> 16), int16_t(param & 0xFFFF));
        return;
    case cmd::SpaceBar:
        panel_->Command(Playing() ? cmd::Stop : cmd::Play);
        return;
    case cmd::Preferences:
        // The open views repaint only if the dialog reports a change to take over; the track list
        // is refilled either way.
        if (Preferences(this))
            for (int v = 1; v <= 3; ++v)
                if (views_[size_t(v)])
                    views_[size_t(v)]->update();
        list_->Fill(false);
        return;
    case cmd::Synthesiser:
        SynthOptions(this);
        return;
    case cmd::RolPitchWheel:
        ToggleSetting(s.rolPWhl);
        return;
    case cmd::RolSavePatches:
        ToggleSetting(s.rolSvPat);
        return;
    case cmd::QuickStart:
        OpenHelp(kHelpQuickStart);
        return;
    case cmd::HelpIndex:
        OpenHelp(kHelpIndex);
        return;
    case cmd::HelpKeyboard:
        OpenHelp(kHelpKeyboard);
        return;
    case cmd::HelpCommands:
        OpenHelp(kHelpCommands);
        return;
    case cmd::HelpProcedures:
        OpenHelp(kHelpProcedures);
        return;
    case cmd::HelpOnHelp:
        OpenHelp(kHelpOnHelp);
        return;
    case cmd::About:
        ShowAbout(this);
        return;
    case cmd::Mute:
    case cmd::Solo:
    case cmd::Record:
    case cmd::Play:
    case cmd::Rewind:
    case cmd::Stop:
    case cmd::FastForward:
    case cmd::BeatScroll:
    case cmd::TempoScroll:
        panel_->Command(id, param);
        return;
    case cmd::TrackListNotify:
        SelectionChanged(int(param));
        return;
    case cmd::TrackChanged:
        TrackChanged(int(param));
        return;
    case cmd::SongLoaded:
        SongLoaded();
        return;
    case cmd::RefillTrackList:
        list_->Fill(true);
        return;
    case cmd::InlineEdit:
        return;
    case cmd::ProgramPlayed:
        SendToView(3, id, param);
        return;
    default:
        ReportError("Command not supported yet...");
    }
}

// Turns an editing dialog's result into the right notification: one track redrawn, or the whole
// song reloaded. A result of neither kind, such as a cancelled dialog, sends nothing.
void MainWindow::EditingCommand(int id) {
    song::TrackTable& song = song::Song();
    switch (editing::RunCommand(id, this)) {
    case editing::Changed::Track:
        // Song Key also rewrites track 0's key signature.
        if (id == cmd::SongKey && song.currentTrack != 0)
            Command(cmd::TrackChanged, 0);
        Command(cmd::TrackChanged, song.currentTrack);
        break;
    case editing::Changed::Song:
        Command(cmd::SongLoaded);
        break;
    default:
        break;
    }
}

// Any nonzero value becomes 0, and the settings are marked as changed so that the switch is kept.
void MainWindow::ToggleSetting(uint16_t& value) {
    value = value ? 0 : 1;
    Settings().settingsChanged = true;
}

std::string MainWindow::FileDialogDirectory() const {
    return QDir::currentPath().toStdString();
}

void MainWindow::OpenCommand() {
    // An empty path in the reply means that no file was chosen, and the song stays as it is.
    const BoxReply reply =
        ShowBox({BoxKind::OpenFile, "Open", false, kMidiFilter, FileDialogDirectory()});
    if (reply.path.empty())
        return;
    // The file dialogs leave the current directory where the user last looked.
    QDir::setCurrent(QFileInfo(QString::fromStdString(reply.path)).absolutePath());
    song::OpenSong(reply.path);
    Command(cmd::SongLoaded);
}

// Unlike OpenCommand, this leaves the current directory alone, so the next file dialog starts
// where it did before.
void MainWindow::MergeCommand() {
    const BoxReply reply =
        ShowBox({BoxKind::OpenFile, "Merge", false, kMidiFilter, FileDialogDirectory()});
    if (reply.path.empty())
        return;
    song::MergeSong(reply.path);
    Command(cmd::SongLoaded);
}

// Gives 0 when the song was saved and 1 when the user chose no name or the writing failed. The
// name is asked for on Save As and for a song that has none; otherwise `path` stays empty and is
// passed to SaveSong like that.
int MainWindow::SaveCommand(bool askName) {
    song::TrackTable& song = song::Song();
    std::string path;
    if (askName || song.songFileName.empty()) {
        const std::string start =
            song.songFileName.empty() ? FileDialogDirectory() : song.songFileName;
        const BoxReply reply = ShowBox({BoxKind::SaveFile, "Save As", false, kMidiFilter, start});
        if (reply.path.empty())
            return 1;
        path = reply.path;
        // Adds an extension only when there is none: "tune" becomes "tune.mid", while "tune.v2" is
        // kept as typed.
        if (QFileInfo(QString::fromStdString(path)).suffix().isEmpty())
            path += ".mid";
        QDir::setCurrent(QFileInfo(QString::fromStdString(path)).absolutePath());
    }
    if (song::SaveSong(path))
        return 1;
    // Cleared only after a successful write, so a failed save still leads to the save question
    // later.
    song.songModified = false;
    return 0;
}

// True means that the caller may replace or close the song. Pending edits are committed first,
// because the modified flag is read straight afterwards. Yes counts only if the save succeeds; a
// cancelled Save As box therefore also stops the caller.
bool MainWindow::SaveChangesGuard() {
    song::TrackTable& song = song::Song();
    song::Document().CommitKeepingEdit();
    if (!song.songModified)
        return true;
    Command(cmd::TrackChanged, song.currentTrack);
    const int answer = AskYesNoCancel("Save Changes to Song?");
    if (answer == kBoxCancel)
        return false;
    if (answer == kBoxYes && SaveCommand(false) != 0)
        return false;
    // Reached after No as well, so a user who has given up the changes is not asked about them a
    // second time.
    song.songModified = false;
    return true;
}

void MainWindow::ConfigureCommand() {
    const pulsark::Client library;
    // Clears old errors, so that the code read after a failure comes from this attempt.
    library.ClearError();
    if (library.ConfigureByDialog()) {
        FetchLibraryInfo();
        Settings().settingsChanged = true;
        ApplyLibrarySettings();
        return;
    }
    uint16_t code = 0;
    const std::string text = LibraryErrorText(&code);
    // Other failures, among them a plain cancel, pass without a message.
    if (code == PKE_IN_USE)
        ReportError(text);
}

// Expands track 0, marks it modified so that the commit really packs it again, and returns to the
// track that was selected. An empty song has nothing to pack.
void MainWindow::RepackTrackZero() {
    song::TrackTable& song = song::Song();
    if (song.usedTracks == 0)
        return;
    const int current = song.currentTrack;
    // If the current track's edit cannot be committed, track 0 is not loaded, since that would
    // take the place of the edit.
    if (song::CommitTrack(true))
        return;
    if (song::SwitchTrack(0) == 0) {
        song::Expanded().expandedModified = true;
        song::CommitTrack(false);
        song.songModified = true;
    }
    // Runs whether or not the switch worked, so the user's selection is restored in both cases.
    song::SelectTrack(current);
}

// The steps depend on their order. The old track's edit is committed and its row refreshed while
// it is still current; then its expansion is dropped, and only after `currentTrack` has moved are
// the views and the panel told to read the new one.
void MainWindow::SelectionChanged(int row) {
    song::TrackTable& song = song::Song();
    const int previous = song.currentTrack;
    if (!song::Document().CommitKeepingEdit()) {
        // The edit is still only in the expansion: stay on its track.
        list_->Fill(false);
        return;
    }
    Command(cmd::TrackChanged, previous);
    song::DiscardExpanded();
    song.currentTrack = uint16_t(row);
    SendToViews(cmd::CurrentTrackChanged, 0);
    SendToView(3, cmd::CurrentTrackChanged, 0);
    panel_->Command(cmd::CurrentTrackChanged);
}

// Recomputes the song length as the latest end time of any track, since an edit may have shortened
// the longest one: ends of 960, 1920 and 480 give 1920. Row 0 supplies the starting value, so the
// loop begins at 1.
void MainWindow::TrackChanged(int track) {
    const song::TrackTable& song = song::Song();
    int32_t length = song.rows[0].endTime;
    for (int i = 1; i < song.usedTracks; ++i)
        length = std::max(length, song.rows[size_t(i)].endTime);
    Transport().songLength = length;
    list_->RedrawRow(track);
    // The event list and the piano roll follow the current track, so a change to another one is no
    // news to them. Audition Patches and the panel hear of every change, with the track's number.
    if (track == song.currentTrack)
        SendToViews(cmd::CurrentTrackChanged, 0);
    SendToView(3, cmd::TrackChanged, track);
    panel_->Command(cmd::TrackChanged, track);
}

// The common last step after a song is created, opened, merged, imported or saved: everything that
// shows the song is refreshed from the song table.
void MainWindow::SongLoaded() {
    NoteRecentSong(song::Song().songFileName);
    list_->Fill(true);
    UpdateTitle();
    SendToView(3, cmd::SongLoaded, 0);
    panel_->Command(cmd::SongLoaded);
}

// The cast gives null for a closed view, so callers need not check which windows are open.
void MainWindow::SendToView(int number, int id, intptr_t param) {
    if (auto* view = dynamic_cast<EditorView*>(View(number)))
        view->ViewCommand(id, param);
}

void MainWindow::PanelCommand(int id) {
    panel_->Command(id);
}

song::SongDocument& MainWindow::Document() {
    return song::Document();
}

EditorSettings& MainWindow::Config() {
    return Settings();
}

TransportState& MainWindow::RunState() {
    return Transport();
}

platform::WindowId MainWindow::PanelWindowId() const {
    return panel_->WindowId();
}

void MainWindow::RedrawTrackRow(int track) {
    list_->RedrawRow(track);
}

// Reaches the event list and the piano roll only. Audition Patches is number 3 and is sent its
// notifications separately.
void MainWindow::SendToViews(int id, intptr_t param) {
    SendToView(1, id, param);
    SendToView(2, id, param);
}

// One command has three effects: it opens a view that is not there, brings forward one that is
// open without the focus, and closes one that has it. `number` must be 1 to 3, as it indexes
// `views_` directly.
void MainWindow::ToggleWindow(int number) {
    QWidget* w = views_[size_t(number)];
    if (!w) {
        w = number == 1   ? OpenEventList(*this)
            : number == 2 ? OpenPianoRoll(*this)
                          : OpenAuditionPatches(*this);
        if (w) {
            SetView(number, w);
            // The slot is emptied only if it still holds this very window, so the late end of an
            // old view cannot wipe out a newer one under the same number.
            connect(w, &QObject::destroyed, this, [this, number, w] {
                if (views_[size_t(number)] == w)
                    views_[size_t(number)] = nullptr;
                UpdateMenus();
            });
        }
        UpdateMenus();
        return;
    }
    QWidget* focus = QApplication::focusWidget();
    if (focus && (focus == w || w->isAncestorOf(focus)))
        w->close();
    else
        w->activateWindow(), w->setFocus();
}

// A view counts as focused when the focus is on it or on a widget inside it. The result is 0 when
// none is, which covers the main window.
int MainWindow::FocusWindowNumber() const {
    QWidget* focus = QApplication::focusWidget();
    for (int n = 1; n <= 3; ++n)
        if (QWidget* w = views_[size_t(n)]; w && focus && (focus == w || w->isAncestorOf(focus)))
            return n;
    return 0;
}

// Steps over closed views until it finds an open one or runs off either end, where the main window
// takes its turn. Number 4 is the place past the last view: going forward it leads out to the main
// window, going back it leads to view 3. With only view 3 open, start 1 and step 1 pass 1 and 2
// and stop at 3.
void MainWindow::CycleWindows(int start, int direction) {
    int n = start;
    while (n >= 1 && n <= 4 && (n == 4 || !views_[size_t(n)]))
        n += direction;
    if (n >= 1 && n <= 3) {
        views_[size_t(n)]->activateWindow();
        views_[size_t(n)]->setFocus();
        return;
    }
    activateWindow();
    list_->setFocus();
}

void MainWindow::PollPlayPosition() {
    TransportState& t = Transport();
    // The timer stops itself at the first tick after a run ends, so the ends of runs need no
    // separate signal.
    if (!t.playing) {
        poll_->stop();
        return;
    }
    const song::TrackTable& song = song::Song();
    // Positions matter only while the library is busy and the event list or piano roll is open to
    // show them, and only for a track that exists.
    if (!t.libraryBusy || (!views_[1] && !views_[2]) || song.currentTrack >= song.usedTracks)
        return;
    // Waiting messages go first; the position is picked up at a later tick instead. The peek
    // leaves them in the queue.
    if (platform::PeekMessage(nullptr, 0, 0, 0, platform::PM_NOREMOVE))
        return;
    const uint16_t position = RunSession().Position(uint16_t(song.currentTrack));
    // An unchanged position is not sent again, which spares the views needless work at 100 ticks a
    // second.
    if (int32_t(position) == t.lastPolledPosition)
        return;
    t.lastPolledPosition = position;
    SendToViews(cmd::PlayPosition, position);
}

// Tries the name as given, then with ".MID", then with ".mid", so "tune" finds "tune.mid" on a
// file system that tells case apart. Without a name the song stays untitled.
void MainWindow::OpenFromCommandLine(const std::string& name) {
    song::TrackTable& song = song::Song();
    song.songFileName.clear();
    if (name.empty())
        return;
    std::error_code ec;
    std::string found = name;
    if (!std::filesystem::is_regular_file(found, ec)) {
        found = name + ".MID";
        if (!std::filesystem::is_regular_file(found, ec))
            found = name + ".mid";
        if (!std::filesystem::is_regular_file(found, ec)) {
            ReportError(song::Format("Cannot find file %s", name.c_str()));
            return;
        }
    }
    // The path is made absolute because the file dialogs later change the current directory, which
    // would leave a relative name pointing elsewhere.
    song::OpenSong(std::filesystem::absolute(found, ec).string());
    Command(cmd::SongLoaded);
}

void MainWindow::focusInEvent(QFocusEvent*) {
    list_->setFocus();
}

// The guard runs before the panel abandons its run, so a user who cancels keeps the window and the
// run as they were.
void MainWindow::closeEvent(QCloseEvent* event) {
    if (!SaveChangesGuard()) {
        event->ignore();
        return;
    }
    panel_->Abandon();
    event->accept();
}

// Installed on the application, so it sees key presses before the focused widget does. It takes
// only those for widgets of this window, and none while a modal box is open. Returning true uses
// the key up.
bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress)
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    // The cast also drops the QWindow objects that key events pass through on their way to a
    // widget, so a key is not handled twice.
    if (!widget || widget->window() != this || QApplication::activeModalWidget())
        return false;
    return RouteKey(static_cast<QKeyEvent*>(event));
}

bool MainWindow::GlobalKey(QKeyEvent* event) {
    // The first match wins, so an entry in NwAccel takes precedence over the same key in FileKeys.
    for (const auto* table : {&NwAccel(), &FileKeys()})
        for (const Accelerator& a : *table)
            if (KeyMatches(a, event)) {
                Command(a.command);
                return true;
            }
    return false;
}

// Global keys are tried first and therefore work even while a name is typed in the inline edit
// box. The NwMainAccel keys come after the check for that box, so they cannot swallow its
// characters.
bool MainWindow::RouteKey(QKeyEvent* event) {
    if (GlobalKey(event))
        return true;
    // Typing in the inline edit box is typing, not commands.
    if (QApplication::focusWidget() == list_->EditBox())
        return false;
    for (const Accelerator& a : NwMainAccel())
        if (KeyMatches(a, event)) {
            Command(a.command);
            return true;
        }
    return false;
}

} // namespace editor
