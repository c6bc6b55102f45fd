// The player's small dialogs: Delay, Advanced, About, Welcome and Add Song. Each collects input
// and hands it to the plain code; none touches the library itself.
#pragma once

#include <QDialog>

#include <functional>
#include <optional>

#include "player/album.h"
#include "player/library_info.h"
#include "player/settings.h"

class QLineEdit;
class QListWidget;
class QLabel;
class QPushButton;
class QCheckBox;

namespace player {

// The program's icon, drawn here rather than shipped as a picture.
QIcon PlayerIcon();

class DelayDialog : public QDialog {
public:
    DelayDialog(QWidget* parent, int delay);
    // The delay typed, when it is a number from 0 to 300.
    std::optional<int> Delay() const;

private:
    QLineEdit* field_;
};

class AdvancedDialog : public QDialog {
public:
    AdvancedDialog(QWidget* parent, const PlayerSettings& settings, int portCount,
                   Prompts& prompts);
    // The working copies, to be taken when the dialog was accepted.
    const PlayerSettings& Result() const { return copy_; }
    // Ok: every field checked, then closed as accepted.
    void accept() override;

private:
    int Validate(QLineEdit* field, int lo, int hi);

    PlayerSettings copy_;
    Prompts& prompts_;
    int ports_;
    QLineEdit* thruPort_;
    QLineEdit* rtPort_;
    QLineEdit* timer_;
};

class AboutBox : public QDialog {
public:
    AboutBox(QWidget* parent, const LibraryInfo& info);
};

class WelcomeBox : public QDialog {
public:
    WelcomeBox(QWidget* parent, Welcome kind);
};

class AddSongDialog : public QDialog {
public:
    // `added` runs after each song that entered the album.
    AddSongDialog(QWidget* parent, Album& album, Prompts& prompts, std::function<void()> added);

private:
    void Process();
    void AddName(const QString& name);
    void ListPattern(const QString& pattern);
    void DirectoryChosen();

    Album& album_;
    Prompts& prompts_;
    std::function<void()> added_;
    QLineEdit* name_;
    QLabel* currentDir_;
    QListWidget* files_;
    QListWidget* dirs_;
    QPushButton* add_;
};

} // namespace player
