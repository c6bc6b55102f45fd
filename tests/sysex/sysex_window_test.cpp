// The librarian's window and the request list dialog, driven through their controls.
#include "sysex_test_support.h"

#include "editor/sysex/librarian_dialog.h"
#include "editor/sysex/request_list_dialog.h"
#include "editor/sysex/sysex_dlg.h"
#include "platform/profile.h"
#include "pulsark/pulsark.h"

#include <cstdlib>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

using namespace sysextest;
namespace dlg = editor::sysex::dlg;
using editor::sysex::DumpBuffer;
using editor::sysex::LibrarianDialog;
using editor::sysex::RequestListDialog;
using editor::sysex::SysExSettings;

namespace {

// Finds a control by its dialog id, which is its object name in decimal. The result is null if no
// descendant has that name and the type W, and the callers use it unchecked, so W must match the
// real widget.
template <typename W> W* Find(QWidget& parent, int id) {
    return parent.findChild<W*>(QString::number(id));
}

class SysexWindows : public SysexTest {
protected:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "sysex_window_tests";
        static char* argv[] = {name, nullptr};
        // Qt needs an application object before the first widget and keeps referring to argc and
        // argv, which is why they are static. Later tests find qApp set and use the same object.
        if (!qApp)
            new QApplication(argc, argv); // one for the whole program
        SysexTest::SetUp();
        ASSERT_TRUE(buffer.Allocate());
        // These functions stand in for the file dialog and the clipboard. They read `chosen` and
        // `clipboard` when called, so a test can change the answer between two clicks, and each
        // file request is recorded for checking.
        host.chooseFile = [this](const editor::sysex::FileRequest& r) {
            requests.push_back(r);
            return chosen;
        };
        host.clipboardText = [this] { return clipboard; };
        host.setClipboardText = [this](const std::string& t) { clipboard = t; };
    }

    DumpBuffer buffer;
    editor::sysex::WindowHost host;
    std::vector<editor::sysex::FileRequest> requests;
    std::string chosen;
    // No value stands for a clipboard without text, which is a different case from an empty text.
    std::optional<std::string> clipboard;
};

TEST_F(SysexWindows, TheLibrarianListsTheRequestsAndExchangesTheBuffer) {
    LibrarianDialog d(nullptr, buffer, settings, SysExSettings{}, host);
    auto* list = Find<QComboBox>(d, dlg::kRequest);
    // The five built-in requests, written on opening because the settings file is new, follow
    // "<Front Panel>". This shifts them by one: the fifth is at index 5.
    ASSERT_EQ(list->count(), 6);
    EXPECT_EQ(list->itemText(0), "<Front Panel>");
    EXPECT_EQ(list->itemText(5), "SCC-1 Reset");
    auto* status = Find<QLabel>(d, dlg::kStatus);
    EXPECT_EQ(status->text(), "0 bytes used");

    clipboard = "f0 41 10 ; request\r\n16 12 f7";
    Find<QPushButton>(d, dlg::kPaste)->click();
    EXPECT_EQ(status->text(), "6 bytes in buffer");
    // Two good bytes come before the junk, so this paste is reported as well as refused.
    clipboard = "F0 7E XX";
    Find<QPushButton>(d, dlg::kPaste)->click();
    EXPECT_EQ(buffer.Count(), 6) << "bad text keeps the dump";
    // With no text at all the complaint is a different one, and the dump is again kept.
    clipboard.reset();
    Find<QPushButton>(d, dlg::kPaste)->click();
    EXPECT_EQ(ui.messages, (std::vector<std::string>{"Invalid data in clipboard",
                                                     "Clipboard does not contain text"}));

    Find<QPushButton>(d, dlg::kCopy)->click();
    EXPECT_EQ(clipboard, std::optional<std::string>("F0 41 10 16 12 F7\r\n"));

    chosen = Path("a.syx");
    Find<QPushButton>(d, dlg::kSave)->click();
    EXPECT_EQ(ReadFile(chosen), (Bytes{0xF0, 0x41, 0x10, 0x16, 0x12, 0xF7}));
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].title, "Save System Exclusive");
    EXPECT_EQ(requests[0].filter, "System Exclusive (*.syx *.SYX)");
    EXPECT_TRUE(requests[0].save);

    // The loaded file has six bytes, like the dump before it, so the status cannot show the
    // change. Filtering does: it leaves 3 bytes here, where the old dump would have kept all 6.
    WriteFile(chosen, {0xF0, 0x01, 0xF7, 0x90, 0x40, 0x40});
    Find<QPushButton>(d, dlg::kLoad)->click();
    EXPECT_EQ(status->text(), "6 bytes in buffer");
    Find<QPushButton>(d, dlg::kFilter)->click();
    EXPECT_EQ(status->text(), "3 bytes in buffer");
    EXPECT_EQ(requests.back().title, "Load System Exclusive");
}

TEST_F(SysexWindows, DoneIsIgnoredWhileReceiving) {
    std::string config = LoopbackConfig();
    // Receiving needs the library's devices, so the ports are configured before the button is
    // clicked.
    ASSERT_TRUE(X04(config.c_str()));
    {
        // The inner block destroys the dialog, and its librarian with it, before the ports are
        // closed below.
        LibrarianDialog d(nullptr, buffer, settings, SysExSettings{}, host);
        // The dialog must be on show, or the later checks of isVisible would tell nothing about
        // done().
        d.show();
        auto* receive = Find<QPushButton>(d, dlg::kReceive);
        receive->click();
        ASSERT_TRUE(d.Transfers().TransferMode()) << (ui.messages.empty() ? "" : ui.messages[0]);
        EXPECT_EQ(receive->text(), "S&top");
        // While receiving, just the Receive button stays usable, now as Stop. The ids belong to
        // different kinds of control, so they are looked up as plain QWidget.
        for (int id : {dlg::kSend, dlg::kLoad, dlg::kSave, dlg::kFilter, dlg::kCopy, dlg::kPaste,
                       dlg::kOk, dlg::kRequest})
            EXPECT_FALSE(Find<QWidget>(d, id)->isEnabled()) << id;
        EXPECT_TRUE(receive->isEnabled());
        // Called directly because the disabled button cannot be clicked, while a dialog can be
        // asked to close in other ways. The same call closes it once reception has stopped.
        d.done(QDialog::Accepted);
        EXPECT_TRUE(d.isVisible()) << "Done is ignored while receiving";

        receive->click();
        EXPECT_FALSE(d.Transfers().TransferMode());
        EXPECT_EQ(receive->text(), "&Receive");
        EXPECT_TRUE(Find<QWidget>(d, dlg::kOk)->isEnabled());
        d.done(QDialog::Accepted);
        EXPECT_FALSE(d.isVisible());
    }
    X34();
    X13(nullptr, 0);
}

TEST_F(SysexWindows, TheRequestListIsEditedAndStored) {
    SysExSettings sx;
    // Takes the place of the dialog's modal loop: it works the controls as a user would and
    // returns the result. The cast holds because RunRequestListDialog hands over its own
    // RequestListDialog.
    auto run = [](QDialog& qd) {
        auto& d = static_cast<RequestListDialog&>(qd);
        auto* list = Find<QListWidget>(d, dlg::kList);
        auto* name = Find<QLineEdit>(d, dlg::kTitle);
        auto* bytes = Find<QLineEdit>(d, dlg::kSysExec);
        EXPECT_EQ(list->count(), 5);
        EXPECT_EQ(bytes->text(), "F0 41 10 16 11 05 00 00 03 00 00 78 F7 ");

        list->setCurrentRow(1); // "MT-32 Reset"
        EXPECT_EQ(name->text(), "MT-32 Reset");
        name->setText("A Reset");
        // In Qt, setText clears the modified flag. Setting it again makes the text look typed;
        // otherwise the field would pass for untouched.
        name->setModified(true);
        bytes->setText("F0 41 GG");
        bytes->setModified(true);
        // The name is valid and the bytes are not, and neither is stored: item 0 keeps its old
        // text, so a commit takes both fields or none.
        EXPECT_FALSE(d.Commit()) << "a letter that is not a digit";
        EXPECT_EQ(list->item(0)->text(), "MT-32 Patch Memory");
        bytes->setText("f0 41 10 16 12 7f 00 00 01 f7");
        bytes->setModified(true);
        // The commit moves the entry from row 1 to row 0 by its new name. The selection follows it
        // there instead of going to the row that was asked for.
        list->setCurrentRow(3); // commits, and the edited entry stays selected
        EXPECT_EQ(list->item(0)->text(), "A Reset");
        EXPECT_EQ(list->currentRow(), 0);

        // The delay and the extension are taken on Ok even without the modified flag. 5000 is
        // above the limit and is stored as 1000.
        Find<QLineEdit>(d, dlg::kDelay)->setText("5000");
        Find<QLineEdit>(d, dlg::kExtension)->setText("MID");
        d.accept();
        return d.result();
    };
    host.runModal = run;
    EXPECT_TRUE(editor::sysex::RunRequestListDialog(nullptr, settings, sx, 2, host));
    EXPECT_EQ(sx.sxDelay, 1000);
    EXPECT_EQ(sx.sxExt, "MID");
    EXPECT_EQ(sx.sysXPort, 0);
    char text[64] = {};
    // The changed entry sorts first and so gets number 001. Its bytes are stored in upper case
    // without the spaces shown in the field.
    platform::GetPrivateProfileString("SysExecs", "Name001", "", text, sizeof text,
                                      settings.c_str());
    EXPECT_STREQ(text, "A Reset");
    platform::GetPrivateProfileString("SysExecs", "Send001", "", text, sizeof text,
                                      settings.c_str());
    EXPECT_STREQ(text, "F0411016127F000001F7");
}

TEST_F(SysexWindows, APortOutsideTheDevicesIsClampedAndCancelStoresNothing) {
    SysExSettings sx;
    host.runModal = [](QDialog& qd) {
        auto& d = static_cast<RequestListDialog&>(qd);
        auto* port = Find<QLineEdit>(d, dlg::kPort);
        port->setText("9");
        port->setModified(true);
        d.accept();
        return d.result();
    };
    EXPECT_TRUE(editor::sysex::RunRequestListDialog(nullptr, settings, sx, 3, host));
    // Ports are shown from 1 and stored from 0: with three devices, "9" is cut to 3 and kept as 2.
    // The message does not keep the dialog from being accepted.
    EXPECT_EQ(sx.sysXPort, 2);
    EXPECT_EQ(ui.messages, std::vector<std::string>{"Value must be between 1 and 3"});

    host.runModal = [](QDialog& qd) {
        auto& d = static_cast<RequestListDialog&>(qd);
        while (Find<QListWidget>(d, dlg::kList)->count() > 0)
            d.Delete();
        d.reject();
        return d.result();
    };
    EXPECT_FALSE(editor::sysex::RunRequestListDialog(nullptr, settings, sx, 3, host));
    EXPECT_EQ(editor::sysex::ReadRequests(settings).size(), 5u);
}

// Only a name's extension is taken: anything else keeps the dialog open and stores nothing.
TEST_F(SysexWindows, TheExtensionMustBeLettersOrDigits) {
    // The fifth text is a single accented letter in UTF-8, refused because only ASCII letters and
    // digits count. A length of one is enough, and "Syx" shows that the case is kept as typed.
    const struct {
        const char* typed;
        bool taken;
    } cases[] = {{"*/)", false},      {"", false}, {"a b", false}, {".mi", false},
                 {"\xc3\xa9", false}, {"B", true}, {"x1", true},   {"Syx", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // Each case starts with fresh settings and no messages, so nothing carries over from the
        // case before.
        SysExSettings sx;
        sx.sxExt = "SYX";
        ui.messages.clear();
        bool stayedOpen = false;
        host.runModal = [&](QDialog& qd) {
            auto& d = static_cast<RequestListDialog&>(qd);
            Find<QLineEdit>(d, dlg::kExtension)->setText(QString::fromUtf8(c.typed));
            // The list is emptied: a refused Ok must not store it.
            while (Find<QListWidget>(d, dlg::kList)->count() > 0)
                d.Delete();
            d.accept();
            // A refused Ok leaves the result as it was, which is how it is noticed here. The
            // reject then ends the dialog as Cancel would, and the run returns false.
            stayedOpen = d.result() != QDialog::Accepted;
            if (stayedOpen)
                d.reject();
            return d.result();
        };
        EXPECT_EQ(editor::sysex::RunRequestListDialog(nullptr, settings, sx, 2, host), c.taken);
        EXPECT_EQ(stayedOpen, !c.taken);
        EXPECT_EQ(sx.sxExt, c.taken ? std::string(c.typed) : "SYX");
        EXPECT_EQ(ui.messages, c.taken
                                   ? std::vector<std::string>{}
                                   : std::vector<std::string>{
                                         "The file extension must be 1 to 3 letters or digits."});
        // The count is read straight from the profile, because ReadRequests would turn a stored 0
        // back into the built-ins. Opening the dialog wrote 5; only an accepted Ok stores the
        // emptied list as 0.
        EXPECT_EQ(platform::Profile(settings).GetInt("SysExecs", "NumSysExec", -1),
                  c.taken ? 0 : 5);
    }
}

} // namespace
