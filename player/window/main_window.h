// The player's one window: the song list with its times, six buttons, the total, the menus and
// keys. Commands go to the album (songs, files) and to the play sequence; the library's
// messages arrive through the window id attached to it.
#pragma once

#include <QList>
#include <QMainWindow>
#include <QTimer>
#include <QUrl>

#include <map>
#include <memory>

#include "platform/qt/screen_saver_inhibitor.h"
#include "player/album.h"
#include "player/play_sequencer.h"
#include "player/window/message_boxes.h"

class QAction;
class QLabel;
class QListWidget;
class QMenu;
class QPushButton;

namespace player {

class MainWindow : public QMainWindow, private PlayerView {
public:
    MainWindow(MidiLibrary& library, PlayerSettings& settings, LibraryInfo& info, Prompts& prompts);
    ~MainWindow() override;

    uint32_t WindowId() const { return windowId_; }
    Album& AlbumData() { return album_; }
    PlaySequencer& Sequencer() { return *sequencer_; }

    // Runs a command by its number, as a button, menu item or key does.
    void Command(int id);
    // Opens an album named on the command line (resolved with ".ABM").
    void OpenFromCommandLine(const std::string& name);
    // The widget with control number `id`.
    QWidget* Control(int id) const;
    QAction* MenuItem(int id) const;
    // The play commands' own menu (Play, Next Song, Stop, Pause): the window's context menu and,
    // where the desktop has a system tray, the tray icon's menu, so they work while minimised.
    QMenu* PlayMenu() const { return playMenu_; }
    // The one-second timer of the delay between songs.
    QTimer* DelayTimer() const { return delayTimer_; }
    // Held off from the start of play until the player stops, between songs too.
    const platform::qt::ScreenSaverInhibitor& ScreenSaver() const { return screenSaver_; }
    // Asks to save a changed album; false when the caller must not go on.
    bool SavePrompt();
    // Files dropped on the window: each measured and added as it is named.
    void DropFiles(const QList<QUrl>& urls);
    // Refreshes the list, the total and the title after the album changed outside a command.
    void Refresh();

protected:
    void changeEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // PlayerView.
    void ShowPlaying(bool playing) override;
    void SetTitle(const std::string& title) override;
    void SelectSong(int index) override;
    void Minimize() override;
    bool StartDelayTimer() override;
    void KillDelayTimer() override;

    void BuildControls();
    void BuildMenus();
    void BuildPlayMenu();
    void UpdateMenus();
    intptr_t LibraryMessage(uint32_t message, uintptr_t wParam, intptr_t lParam);

    void NewAlbum();
    void OpenAlbum();
    bool SaveAlbum(bool ask);
    void AddSongs();
    void DeleteSong();
    void ShowHelp(const QString& anchor);
    void RefreshTotal();
    void RefreshList(int select);
    int Selected() const;
    void EnablePlayWhenSongs();

    MidiLibrary& library_;
    PlayerSettings& settings_;
    LibraryInfo& info_;
    Prompts& prompts_;
    Album album_;
    uint32_t windowId_ = 0;
    std::unique_ptr<PlaySequencer> sequencer_;
    QTimer* delayTimer_ = nullptr;
    platform::qt::ScreenSaverInhibitor screenSaver_{"Quaverbox Player", "Playing an album"};
    QMenu* playMenu_ = nullptr;
    bool selecting_ = false; // the program moves the selection: not a touch of the list
    std::map<int, QWidget*> controls_;
    std::map<int, QAction*> menuItems_;
    QListWidget* list_ = nullptr;
    QLabel* total_ = nullptr;
};

} // namespace player
