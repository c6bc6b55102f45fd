// File > Import's dialog: the ROL song is read once the dialog shows, then the user assigns a
// MIDI program to each instrument name; OK writes them into the tracks (and the settings file).
#pragma once

#include "editor/import/rol_import.h"

#include <QDialog>

#include <functional>
#include <string>

class QLineEdit;
class QTreeWidget;

namespace editor::import {

// The Open dialog that precedes the import.
inline constexpr const char* kRolOpenTitle = "File Import";
inline constexpr const char* kRolFileFilter = "Ad lib ROL (*.rol *.ROL)";
inline constexpr const char* kRolDefaultExtension = "ROL";
// The Open dialog of File > Import SysEx.
inline constexpr const char* kSysExImportTitle = "Import System Exclusive";

class RolImportDialog : public QDialog {
    Q_OBJECT
public:
    RolImportDialog(QWidget* parent, std::string path, RolOptions options);

    // Reads the file (the dialog does this itself once shown); false ends the dialog as Cancel.
    bool Import();
    const RolAssignments& Assignments() const { return list_; }
    void accept() override;

private:
    void SelectionChanged();
    void CommitEdit();
    void ShowSelected();
    void Refill();

    std::string path_;
    RolOptions options_;
    RolAssignments list_;
    QTreeWidget* view_ = nullptr;
    QLineEdit* patch_ = nullptr;
    int shown_ = -1; // the line the edit belongs to
    bool imported_ = false;
};

// Runs a modal dialog; the editor passes its own runner, so that tests can script dialogs.
using ModalRunner = std::function<int(QDialog&)>;

// The command after the Open dialog: a new song from `path`, or (on Cancel or failure) an empty
// one. 0 when a song was imported.
int RunRolImport(QWidget* parent, const std::string& path, const RolOptions& options,
                 const ModalRunner& run = {});

} // namespace editor::import
