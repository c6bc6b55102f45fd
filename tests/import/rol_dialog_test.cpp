// The ROL patch assignment dialog: the import runs inside it, edits of the patch number land on
// their line, OK applies them and Cancel leaves an empty song.
#include "import_test_support.h"

#include "editor/import/import_dlg.h"
#include "editor/import/rol_import_dialog.h"

#include <QApplication>
#include <QLineEdit>
#include <QTreeWidget>

using namespace importtest;
namespace dlg = editor::import::dlg;

namespace {

// Runs the import through RunRolImport with a callback standing in for the user. The song has two
// instruments on three timbre changes: PIANO1 and BRASS in the first voice, BRASS again in the
// second.
class ImportRolDialog : public ImportTest {
protected:
    void SetUp() override {
        // QApplication keeps references to argc and argv for as long as it lives, so they must
        // outlast this call.
        static int argc = 1;
        static char name[] = "import_ui_tests";
        static char* argv[] = {name, nullptr};
        if (!qApp)
            new QApplication(argc, argv); // one for the whole program
        ImportTest::SetUp();
        RolSpec spec;
        spec.voices[0].totalLength = 4;
        spec.voices[0].notes = {{60, 4}};
        spec.voices[0].timbres = {{0, "PIANO1"}, {2, "BRASS"}};
        spec.voices[1].timbres = {{0, "BRASS"}};
        WriteFile(Path("song.rol"), BuildRol(spec));
        options.settingsPath = settings;
        // Programs are shown one higher than they are stored: the dialog's "10" is program 9 in
        // the track.
        options.patchBase = 1;
    }
    static std::vector<int> Programs(int track) {
        std::vector<int> out;
        for (const auto& r : Records(track))
            if (r.status == 0xC0)
                out.push_back(r.data1);
        return out;
    }
    editor::import::RolOptions options;
};

TEST_F(ImportRolDialog, EditedPatchNumbersAreApplied) {
    auto run = [](QDialog& d) {
        auto& dialog = static_cast<editor::import::RolImportDialog&>(d);
        // The callback replaces exec(), so it has to start the import itself. A failed import ends
        // here as a rejection, before the list is used.
        if (!dialog.Import())
            return int(QDialog::Rejected);
        // The widgets are found by object name, which is the control's number written in decimal.
        auto* list = dialog.findChild<QTreeWidget*>(QString::number(dlg::kInstrumentList));
        auto* patch = dialog.findChild<QLineEdit*>(QString::number(dlg::kPatchNumber));
        EXPECT_EQ(list->topLevelItemCount(), 2);
        EXPECT_EQ(list->topLevelItem(1)->text(1), "2");
        EXPECT_EQ(patch->text(), "1") << "line 0 is selected with its program shown";
        patch->setText("10");
        // setText() resets the modified flag, so it is set by hand to make the text count as
        // typed.
        patch->setModified(true);
        list->setCurrentItem(list->topLevelItem(1)); // the edit lands on PIANO1
        EXPECT_EQ(list->topLevelItem(0)->text(1), "10");
        patch->setText("300");
        patch->setModified(true);
        dialog.accept(); // the pending edit is taken, limited to 127
        EXPECT_EQ(list->topLevelItem(1)->text(1), "128");
        // accept() has set the result to Accepted, which RunRolImport turns into its return value
        // 0.
        return dialog.result();
    };
    ASSERT_EQ(editor::import::RunRolImport(nullptr, Path("song.rol"), options, run), 0);
    EXPECT_EQ(Programs(1), (std::vector<int>{9, 127}));
    // BRASS has one line for both voices, so the edit made once reaches this track as well.
    EXPECT_EQ(Programs(2), (std::vector<int>{127}));
    EXPECT_EQ(song::Song().usedTracks, 12);
}

TEST_F(ImportRolDialog, CancelAndFailureLeaveAnEmptySong) {
    auto cancel = [](QDialog& d) {
        EXPECT_TRUE(static_cast<editor::import::RolImportDialog&>(d).Import());
        // The import has already succeeded when the dialog is rejected, so the tracks it made must
        // be taken away again.
        return int(QDialog::Rejected);
    };
    EXPECT_EQ(editor::import::RunRolImport(nullptr, Path("song.rol"), options, cancel), 1);
    EXPECT_EQ(song::Song().usedTracks, 0);

    // Three bytes are far short of the 182-byte header, so the import fails and the modal dialog
    // must close without a user.
    WriteFile(Path("bad.rol"), {1, 2, 3});
    auto exec = [](QDialog& d) { return d.exec(); }; // the dialog reads the file itself
    EXPECT_EQ(editor::import::RunRolImport(nullptr, Path("bad.rol"), options, exec), 1);
    EXPECT_EQ(ui.messages, std::vector<std::string>{"Error occured while importing file"});
    EXPECT_EQ(song::Song().usedTracks, 0);
}

} // namespace
