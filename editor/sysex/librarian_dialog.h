// Midi > System Exclusive: the librarian's window over Librarian and DumpBuffer.
#pragma once

#include "editor/sysex/librarian.h"
#include "editor/sysex/sysex_window_host.h"

#include <QDialog>

#include <string>

class QComboBox;
class QLabel;
class QPushButton;

namespace editor::sysex {

class LibrarianDialog : public QDialog {
    Q_OBJECT
public:
    // `buffer` must outlive the dialog.
    LibrarianDialog(QWidget* parent, DumpBuffer& buffer, std::string settingsPath,
                    const SysExSettings& settings, WindowHost host);

    Librarian& Transfers() { return librarian_; }
    void Receive();
    void Send();
    void Load();
    void Save();
    void Filter();
    void Copy();
    void Paste();

    void done(int result) override; // ignored while a transfer runs

private:
    void Refresh();
    std::string FileFilter() const;

    DumpBuffer& buffer_;
    std::string settingsPath_;
    WindowHost host_;
    Librarian librarian_;
    QComboBox* requests_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* receive_ = nullptr;
    QPushButton* send_ = nullptr;
};

// The command: allocates the buffer ("Out of memory" when none can be had), runs the dialog and
// frees the buffer.
void RunLibrarian(QWidget* parent, const std::string& settingsPath, const SysExSettings& settings,
                  WindowHost host = {});

} // namespace editor::sysex
