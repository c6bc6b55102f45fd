// The transport panel across the top of the main window: Record, Play/Stop, Rewind and Fast
// Forward, the beat and tempo scroll bars and the elapsed time. During a run it is the window
// the MIDI library reports to; the run itself is the RunController's, which the panel drives
// and whose state it shows.
#pragma once

#include "editor/transport/run_controller.h"
#include "platform/messages.h"
#include "platform/qt/screen_saver_inhibitor.h"

#include <QAbstractButton>
#include <QWidget>

#include <cstdint>
#include <functional>

class QLabel;
class QScrollBar;
class QTimer;

namespace editor {

class PanelButton : public QAbstractButton {
    Q_OBJECT
public:
    PanelButton(int id, const QString& text, QWidget* parent);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    int id_;
};

class TransportPanel : public QWidget, private RunView {
    Q_OBJECT
public:
    // Commands the panel does not handle itself go to the main window through `toMainWindow`.
    using CommandSink = std::function<void(int id, intptr_t param)>;
    TransportPanel(QWidget* parent, CommandSink toMainWindow);

    // A command for the panel (button, accelerator or private notification).
    void Command(int id, intptr_t param = 0);
    // A library notification (PKN_*).
    intptr_t Notify(uint32_t message, uintptr_t wParam, intptr_t lParam);
    platform::WindowId WindowId() const { return windowId_; }
    // The program closes: a run going on is abandoned.
    void Abandon() { run_.Abandon(); }

    void ReportUncachedPatches();

    QString BeatText() const;
    QString TempoText() const;
    QString TimeText() const;
    QWidget* ControlById(int id) const;

signals:
    // A run has started (the main window then follows the play position).
    void RunStarted();

protected:
    void paintEvent(QPaintEvent*) override;

private:
    // What the run controller shows through the panel.
    void Report(const std::string& text) override;
    bool Ask(const std::string& question) override;
    void TellMain(int id, intptr_t param) override;
    void TellMainLater(int id, intptr_t param) override;
    void BeginWait() override;
    void EndWait() override;
    void RunBegan() override;
    void RunEnded() override;
    void ShowBeat(int beat) override;
    void ShowWaiting() override;
    void ShowTempo() override;
    void ShowSpeed(int speed) override;
    void ResetDevices() override;
    void PatchesNotCached() override;

    void ShowRunning(bool running);
    void PlayOrRecord(bool record);
    void MuteCurrent();
    void SoloCurrent();
    void MovePosition(int value);
    void BeatScrollAction(int action);
    void TempoScrollAction(int action);
    void TickElapsed();
    void ResetPanel();
    void SongChanged();
    void FocusMain();

    CommandSink toMain_;
    song::SongDocument& document_;
    TransportState& state_;
    const EditorSettings& settings_;
    RunController run_;
    platform::WindowId windowId_ = 0;
    PanelButton* record_;
    PanelButton* play_;
    PanelButton* rewind_;
    PanelButton* fastForward_;
    QLabel* beatLabel_;
    QScrollBar* beatScroll_;
    QLabel* tempoLabel_;
    QScrollBar* tempoScroll_;
    QLabel* timeText_;
    QTimer* elapsed_;
    platform::qt::ScreenSaverInhibitor screenSaver_{"Quaverbox", "Playing a song"};
};

} // namespace editor
