// The "MIDI Configure" view driven as a user would: pick two devices, an input, Ok.
#include "pulsark/pulsark.h"
#include "pulsark/ui/config_view.h"

#include <QApplication>
#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

// Worked out here apart from the library, so the two can be compared. Characters count as signed:
// "AB" gives 65 + 66 = 131, while a lone byte 0xE9 counts as -23 and gives 65513 in 16 bits.
unsigned Checksum(const std::string& name) {
    unsigned sum = 0;
    for (char c : name)
        sum += unsigned(int(static_cast<signed char>(c)));
    return sum & 0xFFFF;
}

// Qt allows one application object per process and keeps references to argc and argv, so all of
// these are static and the object is never deleted.
QApplication& App() {
    static int argc = 1;
    static char name[] = "pulsark_ui_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        // The final 0 keeps a value already set by the caller; the lock file below uses 1 and
        // replaces it.
        setenv("PULSARK_LOOPBACK", "2", 0);
        // mkdtemp writes the unique name into this array, so it cannot be a string literal.
        static char dir[] = "/tmp/pulsark-ui-test-XXXXXX";
        if (mkdtemp(dir) != nullptr)
            setenv("PULSARK_LOCK_FILE", (std::string(dir) + "/pulsark.lock").c_str(), 1);
        return new QApplication(argc, argv);
    }();
    return *app;
}

// Gives null when no such dialog is on screen; a hidden one does not count.
QWidget* FindDialog() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "MIDIConfigure" && w->isVisible())
            return w;
    return nullptr;
}

// Controls carry their decimal id as object name; a wrong id or a wrong type gives null.
template <typename T> T* Control(QWidget* dialog, int id) {
    return dialog->findChild<T*>(QString::number(id));
}

// The configuration string starts at byte 42 of the record and ends at its zero byte.
std::string InfoConfig() {
    uint8_t info[PULSARK_INFO_SIZE];
    MIDIVERSION(info, sizeof info);
    return reinterpret_cast<const char*>(info + 42);
}

TEST(PulsarkConfigureView, ChoosingDevicesAndInputConfiguresTheLibrary) {
    App();
    pulsark_ui::RegisterViews();
    bool checked = false;
    // X11 does not return until the dialog is closed, so the clicks are queued beforehand and run
    // from the dialog's own event loop.
    QTimer::singleShot(0, [&] {
        QWidget* dialog = FindDialog();
        ASSERT_NE(dialog, nullptr);
        auto* available = Control<QListWidget>(dialog, PKD_ID_AVAILABLE);
        auto* add = Control<QPushButton>(dialog, PKD_ID_ADD);
        ASSERT_NE(available, nullptr);
        EXPECT_FALSE(add->isEnabled());
        // Other outputs may be listed too, so only the loopback ones are selected.
        for (int i = 0; i < available->count(); ++i)
            if (available->item(i)->text().startsWith("Loopback Out"))
                available->item(i)->setSelected(true);
        EXPECT_TRUE(add->isEnabled());
        QTest::mouseClick(add, Qt::LeftButton);
        auto* chosen = Control<QListWidget>(dialog, PKD_ID_CHOSEN);
        ASSERT_EQ(chosen->count(), 2);
        EXPECT_EQ(chosen->item(0)->text().toStdString(), " 1. Loopback Out 1");
        EXPECT_FALSE(add->isEnabled());
        auto* input = Control<QComboBox>(dialog, PKD_ID_INPUT);
        EXPECT_EQ(input->itemText(0).toStdString(), "<none>");
        input->setCurrentIndex(1);
        // A failed ASSERT leaves only this lambda, so the flag shows that the steps above were all
        // reached.
        checked = true;
        QTest::mouseClick(Control<QPushButton>(dialog, PKD_ID_OK), Qt::LeftButton);
    });
    EXPECT_EQ(X11(), 1);
    EXPECT_TRUE(checked);
    // The input's checksum comes first, then the outputs in port order.
    EXPECT_EQ(InfoConfig(), "D" + std::to_string(Checksum("Loopback In 1")) + "," +
                                std::to_string(Checksum("Loopback Out 1")) + "," +
                                std::to_string(Checksum("Loopback Out 2")));

    QTimer::singleShot(0, [] {
        if (QWidget* dialog = FindDialog())
            QTest::mouseClick(Control<QPushButton>(dialog, PKD_ID_CANCEL), Qt::LeftButton);
    });
    EXPECT_EQ(X11(), 0) << "cancelled";
    EXPECT_EQ(X13(nullptr, 0), PKE_NONE) << "the ports stay configured";
    // The library is shut down before its lock file is removed, and the file goes before the
    // directory, which must be empty for rmdir.
    X34();
    std::string lock = std::getenv("PULSARK_LOCK_FILE");
    unlink(lock.c_str());
    rmdir(lock.substr(0, lock.rfind('/')).c_str());
}

} // namespace
