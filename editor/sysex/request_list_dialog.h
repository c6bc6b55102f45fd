// Midi > Sys Ex Customize: the named dump requests and the librarian's three settings.
#pragma once

#include "editor/sysex/librarian.h"
#include "editor/sysex/request_list.h"
#include "editor/sysex/sysex_window_host.h"

#include <QDialog>

#include <string>

class QLineEdit;
class QListWidget;

namespace editor::sysex {

class RequestListDialog : public QDialog {
    Q_OBJECT
public:
    // `outputPorts`: the number of output ports the port field is checked against.
    RequestListDialog(QWidget* parent, std::string settingsPath, const SysExSettings& settings,
                      int outputPorts);

    // Commits the fields to the current entry and shows the selected one; false (with a beep
    // and the focus on the field at fault) when the fields cannot be committed.
    bool Commit();
    void New();
    void Delete();
    const RequestList& List() const { return list_; }
    // The settings as accepted (the pause not yet limited).
    const SysExSettings& Result() const { return result_; }

    void accept() override;

private:
    void Fill();
    void FillFields();
    void CheckPort();
    int PortFieldValue();

    std::string settingsPath_;
    SysExSettings result_;
    int outputPorts_ = 0;
    RequestList list_;
    QListWidget* view_ = nullptr;
    QLineEdit* name_ = nullptr;
    QLineEdit* bytes_ = nullptr;
    QLineEdit* extension_ = nullptr;
    QLineEdit* delay_ = nullptr;
    QLineEdit* port_ = nullptr;
    bool filling_ = false;
};

// The command. True when the dialog was accepted and a setting changed (the caller then sets
// `settingsChanged`); the request list is stored on acceptance either way.
bool RunRequestListDialog(QWidget* parent, const std::string& settingsPath, SysExSettings& settings,
                          int outputPorts, WindowHost host = {});

} // namespace editor::sysex
