// The main window: the menu bar "NwMenu", the transport panel and the track list. Its command
// handler is the hub of the editor: every menu item and main-window key arrives here and is
// carried out or handed to the window or operation that owns it.
#pragma once

#include "editor/base/key_matches.h"
#include "editor/base/views.h"
#include "platform/messages.h"

#include <QMainWindow>

#include <array>
#include <cstdint>
#include <map>
#include <string>

class QAction;
class QKeyEvent;
class QMenu;
class QTimer;

namespace editor {

class TrackList;
class TransportPanel;
struct Accelerator;

class MainWindow : public QMainWindow, public EditorHost {
    Q_OBJECT
public:
    MainWindow();
    ~MainWindow() override;

    // WM_COMMAND: a menu item, a key, a panel button or a private notification.
    void Command(int id, intptr_t param = 0) override;
    // Start-up with a song named on the command line: the name as typed, else with ".MID".
    void OpenFromCommandLine(const std::string& name);
    // The save-changes guard: true to proceed.
    bool SaveChangesGuard();
    // Enables, greys and checks the menu items as they stand now.
    void UpdateMenus();
    void UpdateTitle();

    QAction* Action(int id) const;
    TransportPanel* Panel() const { return panel_; }
    TrackList* List() const { return list_; }
    platform::WindowId WindowId() const { return windowId_; }
    // Event list, piano roll and Audition Patches windows (1-3); 0 is this window.
    QWidget* View(int number) const;
    void SetView(int number, QWidget* window);
    // Polls the library for the current track's play position and tells the views.
    void PollPlayPosition();
    // A private notification to the event list and piano roll (those open), or to one view.
    void SendToViews(int id, intptr_t param);
    void SendToView(int number, int id, intptr_t param) override;
    QWidget* HostWidget() override { return this; }
    song::SongDocument& Document() override;
    EditorSettings& Config() override;
    TransportState& RunState() override;
    void PanelCommand(int id) override;
    platform::WindowId PanelWindowId() const override;
    void RedrawTrackRow(int track) override;
    // The keys of "NwAccel" work in every window of the editor: true when `event` was one of
    // them (its command has run).
    bool GlobalKey(QKeyEvent* event) override;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    void BuildMenus();
    bool RouteKey(QKeyEvent* event);
    int SaveCommand(bool askName);
    void OpenCommand();
    void MergeCommand();
    void EditingCommand(int id);
    void ToggleSetting(uint16_t& value);
    void ConfigureCommand();
    void RepackTrackZero();
    void SelectionChanged(int row);
    void TrackChanged(int track);
    void SongLoaded();
    void ToggleWindow(int number);
    void CycleWindows(int start, int direction);
    int FocusWindowNumber() const;
    std::string FileDialogDirectory() const;

    platform::WindowId windowId_ = 0;
    TransportPanel* panel_;
    TrackList* list_;
    std::map<int, QAction*> actions_;
    std::array<QWidget*, 4> views_{};
    QTimer* poll_;
    int documentSubscription_ = 0;
};

// Whether command `id` is refused while a run goes on.
bool RefusedWhilePlaying(int id);

} // namespace editor
