// The Track menu's Merge, Split and Replicate dialogs and the commands that run them.
#pragma once

#include "editor/editing/dialog_support.h"

#include <cstdint>

class QButtonGroup;
class QComboBox;
class QLineEdit;

namespace editor::editing {

// What the dialogs remember for the rest of the run.
struct MergeSplitMemory {
    int mergeSource = 0;
    int splitMode = 0;
    int splitKey = 60;
    int64_t replicateFrom = 0, replicateTo = -1; // -1: 999 beats at first use
    int64_t replicateStart = 0;
    uint32_t copies = 1;
};
MergeSplitMemory& RememberedMergeSplit();

class MergeDialog : public EditingDialog {
public:
    // Lists the song's used rows; `source` and `into` are preselected.
    MergeDialog(QWidget* parent, int source, int into);
    int source = -1, into = -1;

protected:
    bool Accept() override;

private:
    QComboBox *source_, *into_;
};

class SplitDialog : public EditingDialog {
public:
    SplitDialog(QWidget* parent, int mode, int key, int middleC);
    int mode = 0;
    uint8_t key = 60;

protected:
    bool Accept() override;

private:
    void ShowKey();
    void ReadKey();
    QButtonGroup* modes_;
    QLineEdit* key_;
    int middleC_;
};

class ReplicateDialog : public EditingDialog {
public:
    ReplicateDialog(QWidget* parent, uint32_t from, uint32_t to, uint32_t start, uint32_t copies,
                    int timebase);
    uint32_t from = 0, to = 0, start = 0, copies = 0;

protected:
    bool Accept() override;

private:
    QLineEdit *from_, *to_, *start_, *copies_;
    int timebase_;
};

// Track menu ids 304, 306 and 310: true when the song changed.
bool RunMergeCommand(QWidget* parent);
bool RunSplitCommand(QWidget* parent, int middleC);
bool RunReplicateCommand(QWidget* parent);

} // namespace editor::editing
