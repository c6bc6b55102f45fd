// The Audition Patches window: for one output port at a time, the program last selected on each
// of the 16 channels. A program typed into a channel's field is sent at once; with Lock Patches
// on, the tracks' own program changes are filtered out during playback. It also holds the
// metronome mode, the count-in and Record Only.
#pragma once

#include "editor/base/views.h"

#include <QWidget>

#include <array>
#include <cstdint>

class QCheckBox;
class QLineEdit;
class QRadioButton;

namespace editor {
class EditorHost;
}

namespace editor::audition {

// Control ids (object names of the controls).
enum : int {
    kFirstChannelField = 1211, // 1211 ... 1226: channels 1-16
    kLockPatches = 704,
    kPortField = 1032,
    kMetronomeOff = 1227,
    kMetronomeOn = 1228,
    kMetronomeAccented = 1229,
    kCountIn = 1230,
    kRecordOnly = 1231,
};

class AuditionPatches : public QWidget, public EditorView {
    Q_OBJECT
public:
    explicit AuditionPatches(EditorHost& host);

    void ViewCommand(int id, intptr_t param) override;
    // A PKN_PLAYED passed on by the transport panel.
    void Played(intptr_t lParam);
    int ShownPort() const { return shownPort_; }
    QWidget* Control(int id) const;

protected:
    void focusInEvent(QFocusEvent* event) override;
    // The editor's window keys (F2, F3, F4, F6 ...) work here too.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Fill();
    void FillChannels();
    void ShowChannel(int channel);
    void ChannelEdited(int channel);
    void PortEdited();
    void CountInEdited();
    void MetronomeChosen(int id);
    void RecordOnlyClicked();
    void MetronomeNow();

    EditorHost& host_;
    int shownPort_ = 0;
    std::array<QLineEdit*, 16> channels_{};
    QCheckBox* lock_;
    QLineEdit* port_;
    std::array<QRadioButton*, 3> metronome_{};
    QLineEdit* countIn_;
    QCheckBox* recordOnly_;
};

// Sends a program change to `port` now, within the run's ownership of the library or in a
// short one of its own (taken for `owner`). False when the library could not be had.
bool SendProgram(uint32_t owner, int port, int channel, int program);

} // namespace editor::audition
