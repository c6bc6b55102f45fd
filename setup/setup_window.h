// The installer's windows: the background with the painted product name, and the dialogs that
// answer SetupUi. The dialogs only collect answers; the run itself is plain code.
#pragma once

#include <QDialog>
#include <QPointer>
#include <QWidget>

#include "setup/setup_run.h"

class QLabel;
class QPushButton;
class QLineEdit;
class QListWidget;

namespace setup {

class MeterWidget;

class BackgroundWindow : public QWidget {
public:
    BackgroundWindow();
    // Where dialogs go: below the painted name when they fit there.
    int NameBottom() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QFont NameFont() const;
};

// The progress dialog (5): texts 103 and 104, the meter 100 and Cancel.
class ProgressDialog : public QDialog {
public:
    explicit ProgressDialog(QWidget* parent);
    QLabel* text103;
    QLabel* text104;
    MeterWidget* meter;
    QPushButton* cancel;
    bool cancelConfirmed = false;
};

// Builders of the dialogs, shared by the run and the screenshot mode.
QDialog* MakeWelcomeDialog(QWidget* parent);
QDialog* MakeDestinationDialog(QWidget* parent, const QString& dir);
QDialog* MakeDiskDialog(QWidget* parent, const QString& label, const QString& root);
QDialog* MakeElsewhereDialog(QWidget* parent, const QString& file, const QString& dest,
                             const QString& existing, int preselected = kElsewhereDelete);
QDialog* MakeInUseDialog(QWidget* parent, const QString& path);
QDialog* MakeConflictDialog(QWidget* parent, const QString& reason,
                            const std::vector<std::string>& existing,
                            const std::vector<std::string>& incoming);
QDialog* MakeFinalDialog(QWidget* parent, const QString& outcome);
QDialog* MakeStartupNotice(QWidget* parent);

class QtUi : public SetupUi {
public:
    explicit QtUi(BackgroundWindow* background, QString target);
    ~QtUi() override;

    void Message(int id, const std::string& text) override;
    bool Welcome() override;
    bool AskDestination(std::string& dir) override;
    bool AskDisk(const std::string& label, std::string& sourceRoot) override;
    int AskFileElsewhere(const std::string& file, const std::string& destDir,
                         const std::string& existingDir, int preselected) override;
    int AskInUse(const std::string& path) override;
    int AskConflict(int reason, const std::string& text, const std::vector<std::string>& existing,
                    const std::vector<std::string>& incoming) override;
    int AskError(const std::string& path, const std::string& text) override;
    bool ConfirmCancel() override;
    void ShowProgress(bool shown) override;
    void SetProgressText(int control, const std::string& text) override;
    void SetMeter(unsigned range, unsigned position) override;
    bool CancelRequested() override;
    void Final(int id, const std::string& text) override;
    void SetCaption(const std::string& appName) override;

private:
    int Run(QDialog* d);

    BackgroundWindow* background_;
    QString target_;
    QString caption_ = "Setup";
    ProgressDialog* progress_;
};

// Writes PNGs of the background and every dialog into `dir`; false when one could not be saved.
bool SaveScreenshots(const QString& dir, const QString& sampleVersionFile);

} // namespace setup
