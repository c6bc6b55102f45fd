/*
 * Presents the librarian as a modal window whose buttons either work on the dump buffer or start
 * and stop a transfer. The dialog and its Librarian share one buffer, which RunLibrarian owns.
 * Controls are not updated by the button handlers themselves: the Librarian reports each change of
 * mode or status, and Refresh redraws the status line, button texts and enabled states from it.
 * Handlers that alter the buffer therefore finish by setting a new status. Files, clipboard and
 * the modal loop are reached through the window host.
 */
#include "editor/sysex/librarian_dialog.h"

#include "editor/import/control_id.h"
#include "editor/import/sysex_import.h"
#include "editor/sysex/request_list.h"
#include "editor/sysex/sysex_dlg.h"
#include "song/song_ui.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

namespace editor::sysex {

using import::SetControlId;

LibrarianDialog::LibrarianDialog(QWidget* parent, DumpBuffer& buffer, std::string settingsPath,
                                 const SysExSettings& settings, WindowHost host)
    : QDialog(parent), buffer_(buffer), settingsPath_(std::move(settingsPath)),
      host_(WithDefaults(std::move(host))), librarian_(buffer) {
    setWindowTitle("System Exclusive");
    librarian_.SetSettings(settings);
    auto* grid = new QGridLayout(this);
    auto* label = new QLabel("Re&quest:", this);
    requests_ = new QComboBox(this);
    SetControlId(requests_, dlg::kRequest);
    label->setBuddy(requests_);
    grid->addWidget(label, 0, 0);
    grid->addWidget(requests_, 0, 1, 1, 2);
    status_ = new QLabel(this);
    SetControlId(status_, dlg::kStatus);
    status_->setAlignment(Qt::AlignCenter);
    status_->setFrameShape(QFrame::Panel);
    status_->setFrameShadow(QFrame::Sunken);
    grid->addWidget(status_, 1, 0, 1, 3);

    auto button = [this, grid](int id, const char* text, int row, int column, auto handler) {
        auto* b = new QPushButton(text, this);
        SetControlId(b, id);
        // Auto-default is off so that Enter keeps going to Done, the one button made default
        // below, whichever button has the focus.
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, handler);
        grid->addWidget(b, row, column);
        return b;
    };
    receive_ = button(dlg::kReceive, "&Receive", 2, 0, [this] { Receive(); });
    send_ = button(dlg::kSend, "&Send", 2, 1, [this] { Send(); });
    button(dlg::kLoad, "&Load...", 2, 2, [this] { Load(); });
    button(dlg::kSave, "Sa&ve...", 3, 0, [this] { Save(); });
    button(dlg::kFilter, "&Filter", 3, 1, [this] { Filter(); });
    button(dlg::kCopy, "&Copy", 3, 2, [this] { Copy(); });
    button(dlg::kPaste, "&Paste", 4, 0, [this] { Paste(); });
    QPushButton* doneButton = button(dlg::kOk, "&Done", 4, 2, [this] { done(Accepted); });
    doneButton->setDefault(true);

    // This entry stands for no request and takes index 0, so the index of any other entry equals
    // the request's position in the settings file, counted from 1.
    requests_->addItem("<Front Panel>");
    for (const SysExRequest& r : ReadRequests(settingsPath_))
        requests_->addItem(QString::fromStdString(r.name));
    requests_->setCurrentIndex(0);

    // Connected only now because Refresh uses the status label and both transfer buttons. The call
    // after it shows the initial state.
    librarian_.SetChanged([this] { Refresh(); });
    Refresh();
}

void LibrarianDialog::Refresh() {
    using Mode = Librarian::Mode;
    Mode mode = librarian_.GetMode();
    status_->setText(QString::fromStdString(librarian_.Status()));
    receive_->setText(mode == Mode::Receiving ? "S&top" : "&Receive");
    send_->setText(mode == Mode::Sending ? "S&top" : "&Send");
    for (int id : {dlg::kReceive, dlg::kSend, dlg::kLoad, dlg::kSave, dlg::kFilter, dlg::kCopy,
                   dlg::kPaste, dlg::kOk, dlg::kRequest}) {
        // When idle everything is enabled. During a transfer only the button that started it stays
        // enabled, and it then reads "Stop": while receiving, Load, Done and the request list are
        // all disabled.
        bool enabled = mode == Mode::Idle || (id == dlg::kReceive && mode == Mode::Receiving) ||
                       (id == dlg::kSend && mode == Mode::Sending);
        if (QWidget* w = findChild<QWidget*>(QString::number(id)))
            w->setEnabled(enabled);
    }
}

// The same button starts and stops, so the mode decides what a click means. StopReceive and
// StartReceive both lead to Refresh before the focus is set, so the button is already enabled by
// then.
void LibrarianDialog::Receive() {
    if (librarian_.GetMode() == Librarian::Mode::Receiving) {
        librarian_.StopReceive();
        receive_->setFocus();
        return;
    }
    // With the first entry chosen the request stays empty, and StartReceive then just listens for
    // a dump started on the instrument.
    Bytes request;
    if (int p = requests_->currentIndex(); p > 0)
        request = RequestBytes(settingsPath_, p);
    if (librarian_.StartReceive(request))
        receive_->setFocus();
}

void LibrarianDialog::Send() {
    if (librarian_.GetMode() == Librarian::Mode::Sending) {
        librarian_.StopSend();
        send_->setFocus();
        return;
    }
    if (librarian_.StartSend())
        send_->setFocus();
}

std::string LibrarianDialog::FileFilter() const {
    return import::SysExFileFilter(librarian_.Settings().sxExt);
}

void LibrarianDialog::Load() {
    std::string path =
        host_.chooseFile({"Load System Exclusive", FileFilter(), librarian_.Settings().sxExt});
    if (path.empty())
        return;
    buffer_.Load(path);
    // The status comes from the buffer, not from the outcome of the load, so after a failed load
    // it shows the count of the bytes still there.
    librarian_.SetStatus(buffer_.CountText());
}

void LibrarianDialog::Save() {
    std::string path = host_.chooseFile(
        {"Save System Exclusive", FileFilter(), librarian_.Settings().sxExt, true});
    if (!path.empty())
        buffer_.Save(path);
}

void LibrarianDialog::Filter() {
    buffer_.Filter();
    librarian_.SetStatus(buffer_.CountText());
}

void LibrarianDialog::Copy() {
    host_.setClipboardText(buffer_.CopyText());
}

void LibrarianDialog::Paste() {
    std::optional<std::string> text = host_.clipboardText();
    // No text at all is reported here; text that is present, even if empty, is left for the buffer
    // to judge.
    if (!text) {
        song::Ui().Report("Clipboard does not contain text");
        return;
    }
    buffer_.Paste(*text);
    librarian_.SetStatus(buffer_.CountText());
}

// Qt's accept and reject both end in done, so this one test also covers Escape and closing the
// window. The dialog stays open until the transfer has released its session.
void LibrarianDialog::done(int result) {
    if (librarian_.TransferMode())
        return;
    QDialog::done(result);
}

void RunLibrarian(QWidget* parent, const std::string& settingsPath, const SysExSettings& settings,
                  WindowHost host) {
    // Declared before the dialog and so destroyed after it: the Librarian's destructor may still
    // stop a reception, which writes the final count to the buffer.
    DumpBuffer buffer;
    if (!buffer.Allocate()) {
        song::Ui().Report("Out of memory");
        return;
    }
    host = WithDefaults(std::move(host));
    LibrarianDialog dialog(parent, buffer, settingsPath, settings, host);
    host.runModal(dialog);
}

} // namespace editor::sysex
