// The Track menu's dialogs for the whole-track operations, and the commands that run them on
// the current track: each shows its dialog, runs the operation, repairs the track and keeps
// an undo state. Every command returns whether the song changed.
#pragma once

#include "editor/editing/dialog_support.h"

#include <array>
#include <cstdint>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QLabel;

namespace editor::editing {

// What the dialogs remember for the rest of the run.
struct TrackOpMemory {
    int fromChannel = 1, throughChannel = 16, newChannel = 1; // Change Channel
    unsigned filterKinds = 0;                                 // Filter Events: bit = id - 3000
    int filterFrom = 1, filterThrough = 16;                   // Filter Channel
    bool inKey = false;
    int semitones = 0, tones = 0; // Transpose
    int quantizeMode = 0;
    int interval = -1; // -1: timebase div 2 at first use
    int transformKind = 0, controller = 0, add = 0, multiply = 1, divide = 1; // Transform
    int64_t clearFrom = 0, clearTo = -1; // -1: 999 beats at first use
};
TrackOpMemory& Remembered();

class ChangeChannelDialog : public EditingDialog {
public:
    ChangeChannelDialog(QWidget* parent, int from, int through, int to);
    int from = 1, through = 16, to = 1;

protected:
    bool Accept() override;

private:
    QLineEdit *from_, *through_, *to_;
};

class FilterEventsDialog : public EditingDialog {
public:
    FilterEventsDialog(QWidget* parent, unsigned kinds);
    unsigned kinds = 0; // bit = id - 3000, toggled as the boxes are clicked
};

class FilterChannelDialog : public EditingDialog {
public:
    FilterChannelDialog(QWidget* parent, int from, int through);
    int from = 1, through = 16;

protected:
    bool Accept() override;

private:
    QLineEdit *from_, *through_;
};

class TransposeDialog : public EditingDialog {
public:
    TransposeDialog(QWidget* parent, bool inKey, int semitones, int tones, int songKey);
    bool inKey = false;
    int semitones = 0, tones = 0, key = 7;

protected:
    bool Accept() override;

private:
    void ShowMode();
    QLineEdit *semitones_, *tones_;
    QComboBox* keys_;
};

class QuantizeDialog : public EditingDialog {
public:
    QuantizeDialog(QWidget* parent, int mode, int interval, int timebase);
    int mode = 0, interval = 60;

protected:
    bool Accept() override;

private:
    QButtonGroup* modes_;
    QLineEdit* interval_;
    int timebase_;
};

class TransformDialog : public EditingDialog {
public:
    TransformDialog(QWidget* parent, int kindIndex, int controller, int add, int multiply,
                    int divide);
    int kindIndex = 0, controller = 0, add = 0, multiply = 1, divide = 1;

protected:
    bool Accept() override;

private:
    void ShowController();
    QComboBox* kinds_;
    QLineEdit *controller_, *add_, *multiply_, *divide_;
};

class ClearSectionDialog : public EditingDialog {
public:
    ClearSectionDialog(QWidget* parent, uint32_t from, uint32_t to, int timebase);
    uint32_t from = 0, to = 0;

protected:
    bool Accept() override;

private:
    QLineEdit *from_, *to_;
    int timebase_;
};

// The commands (Track menu ids 300, 301, 302, 305, 307, 308, 309).
bool RunChangeChannelCommand(QWidget* parent);
bool RunFilterEventsCommand(QWidget* parent);
bool RunFilterChannelCommand(QWidget* parent);
bool RunQuantizeCommand(QWidget* parent);
bool RunTransposeCommand(QWidget* parent);
bool RunTransformCommand(QWidget* parent);
bool RunClearSectionCommand(QWidget* parent);

} // namespace editor::editing
