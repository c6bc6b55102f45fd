// The Song menu's Song Key and Time Base dialogs and the Midi menu's Record Filter, Metronome
// and Advanced dialogs, with the commands that run them.
#pragma once

#include "editor/editing/dialog_support.h"
#include "editor/editing/song_dialogs.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLineEdit;

namespace editor::editing {

class SongKeyDialog : public EditingDialog {
public:
    SongKeyDialog(QWidget* parent, int key, int minor);
    int key = 7;   // -1: nothing chosen
    int minor = 0; // set as the radios are clicked

protected:
    bool Accept() override;

private:
    QComboBox* keys_;
};

class TimeBaseDialog : public EditingDialog {
public:
    TimeBaseDialog(QWidget* parent, int timebase);
    int timebase = 120;

protected:
    bool Accept() override;

private:
    QComboBox* choices_;
};

class RecordFilterDialog : public EditingDialog {
public:
    RecordFilterDialog(QWidget* parent, const RecordFilterValues& values);
    uint8_t mask = 0; // the working mask, toggled as the boxes are clicked
};

class MetronomeDialog : public EditingDialog {
public:
    MetronomeDialog(QWidget* parent, const MetronomeValues& values, int middleC,
                    SongDialogHost& host);
    MetronomeValues values;

protected:
    bool Accept() override;

private:
    void ReadNote(QLineEdit* field, uint8_t& note);
    void Live();
    int middleC_;
    int ports_;
    SongDialogHost& host_;
    QLineEdit *note1_, *note2_, *channel1_, *channel2_, *velocity1_, *velocity2_, *port_;
};

class AdvancedDialog : public EditingDialog {
public:
    AdvancedDialog(QWidget* parent, const AdvancedValues& values, int outputPorts);
    AdvancedValues values;

protected:
    bool Accept() override;

private:
    void ShowChoices();
    int ports_;
    QLineEdit *thru_, *realTime_, *timer_;
    QCheckBox *wait_, *clocks_, *startStop_;
    QButtonGroup* source_;
};

// Song menu ids 501 and 500: true when the song changed.
bool RunSongKeyCommand(QWidget* parent);
bool RunTimeBaseCommand(QWidget* parent);
// Midi menu ids 401, 413, 415: true on OK (the values then hold the new settings).
bool RunRecordFilterCommand(QWidget* parent, RecordFilterValues& values);
bool RunMetronomeCommand(QWidget* parent, MetronomeValues& values, int middleC,
                         SongDialogHost& host);
bool RunAdvancedCommand(QWidget* parent, AdvancedValues& values, SongDialogHost& host);

} // namespace editor::editing
