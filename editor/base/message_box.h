// The editor's message boxes and modal dialogs, all captioned "Quaverbox" and all plain text.
// Every box, file dialog and modal dialog goes through ShowBox / ExecModal, so that tests can
// answer them from a script instead of a person.
#pragma once

#include <functional>
#include <string>

class QDialog;
class QWidget;

namespace editor {

enum class BoxKind { Info, OkCancel, YesNo, YesNoCancel, OpenFile, SaveFile };
enum BoxButton : int { kBoxOk = 1, kBoxCancel = 2, kBoxYes = 6, kBoxNo = 7 };

struct BoxRequest {
    BoxRequest() = default;
    BoxRequest(BoxKind kind, std::string text, bool warning = false, std::string filter = {},
               std::string directory = {})
        : kind(kind), text(std::move(text)), warning(warning), filter(std::move(filter)),
          directory(std::move(directory)) {}

    BoxKind kind = BoxKind::Info;
    std::string text;      // the message, or the file dialog's title
    bool warning = false;  // warning icon instead of the information icon
    std::string filter;    // file dialogs
    std::string directory; // file dialogs
};

struct BoxReply {
    int button = kBoxOk;
    std::string path; // file dialogs: the chosen file (empty = cancelled)
};

// Tests: answers every box and dialog instead of showing it. The dialog hook may change the
// dialog's controls and returns its result (QDialog::Accepted or Rejected).
using BoxScript = std::function<BoxReply(const BoxRequest&)>;
using DialogScript = std::function<int(QDialog&)>;
void SetBoxScript(BoxScript script);
void SetDialogScript(DialogScript script);

BoxReply ShowBox(const BoxRequest& request);
int ExecModal(QDialog& dialog);

void ReportError(const std::string& text);
// 1 when the user chose Cancel, else 0.
int AskOkCancel(const std::string& text);
// kBoxYes, kBoxNo or kBoxCancel.
int AskYesNoCancel(const std::string& text);
// true for Yes.
bool AskYesNo(const std::string& text);
// Closes the library session and ends the program at once.
[[noreturn]] void FatalError(const std::string& reason);
void CenterDialog(QWidget* dialog);
// The number in the dialog's field `control`, clamped to low..high; out of range (or not a
// number, which counts as 0) it is written back and "Value must be between %d and %d" shown.
int GetRangedInt(QWidget* dialog, int control, int low, int high);

// The control with this id inside `parent`.
QWidget* Control(QWidget* parent, int id);
void SetControlId(QWidget* control, int id);

} // namespace editor
