/*
 * Exercises the player's main window and dialogs with real Qt widgets over a fake library and
 * recorded message boxes. Tests act as a user would, through dropped files, commands and dialog
 * fields, and then read titles, lists, button states and prompts. The end of a song arrives as a
 * posted message, which takes effect once processEvents has run. Since the prompts answer from
 * preset fields, an answer has to be set before the action that asks for it.
 */
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QStyleOptionViewItem>
#include <QUrl>

#include <filesystem>

#include <gtest/gtest.h>

#include "fake_library.h"
#include "platform/messages.h"
#include "platform/qt/message_pump.h"
#include "player/resources/dlg.h"
#include "player/window/dialogs.h"
#include "player/window/main_window.h"
#include "player/window/start_up.h"
#include "pulsark/pulsark.h"
#include "recording_prompts.h"
#include "smf_builder.h"
#include "temp_dir.h"
#include "window_support.h"

using namespace player;
using namespace player_test;
namespace dlg = player::dlg;

namespace {

// The window is built in SetUp because it needs the application, the message pump and the library
// information first. It gets the fixture's own library, settings and prompts, which are declared
// before it and so outlive it.
class PlayerWindow : public ::testing::Test {
protected:
    TempDir dir;
    FakeLibrary library;
    RecordingPrompts prompts;
    PlayerSettings settings;
    LibraryInfo info;
    std::unique_ptr<platform::qt::MessagePump> pump;
    std::unique_ptr<MainWindow> window;

    void SetUp() override {
        // Qt needs its application object before the first widget is made; App creates it on the
        // first call and returns the same one afterwards.
        App();
        pump = std::make_unique<platform::qt::MessagePump>();
        settings.minimize = 0;
        settings.reset = 0;
        info = FetchLibraryInfo(library);
        window = std::make_unique<MainWindow>(library, settings, info, prompts);
    }
    void TearDown() override {
        // The window goes before the pump, in reverse order of their creation.
        window.reset();
        pump.reset();
    }

    QPushButton* Button(int id) { return qobject_cast<QPushButton*>(window->Control(id)); }
    QListWidget* List() { return qobject_cast<QListWidget*>(window->Control(dlg::kSongList)); }
    QString Total() { return qobject_cast<QLabel*>(window->Control(dlg::kTotalTime))->text(); }
    // No tempo event is written, so the MIDI default of 120 beats a minute applies and a quarter
    // lasts half a second: 100 quarters make 50 s. Returns the full path.
    std::string PutSong(const std::string& name, uint32_t quarters) {
        WriteFile(dir / name, Song(0, 96, {NoteOn(0) + EndOfTrack(quarters * 96)}));
        return dir / name;
    }
    // Six digits in the order Add, Delete, Play, Next, Stop, Pause: "111000" is a stopped player
    // with songs, "000111" a playing one.
    std::string Enabled() { return EnabledButtons(*window); }
    void Drop(const std::vector<std::string>& paths) {
        QList<QUrl> urls;
        for (const auto& p : paths)
            urls << QUrl::fromLocalFile(QString::fromStdString(p));
        window->DropFiles(urls);
    }
};

TEST_F(PlayerWindow, StartsWithItsControlsAndTexts) {
    EXPECT_EQ(window->windowTitle(), "Quaverbox Player - (Untitled)");
    const std::vector<std::pair<int, QString>> buttons = {
        {dlg::kAddSong, "&Add Song"}, {dlg::kDeleteSong, "&Delete Song"},
        {dlg::kPlay, "&Play"},        {dlg::kNextSong, "&Next Song"},
        {dlg::kStop, "S&top"},        {dlg::kPause, "Pa&use"}};
    for (const auto& [id, text] : buttons)
        EXPECT_EQ(Button(id)->text(), text) << id;
    EXPECT_TRUE(Button(dlg::kAddSong)->isDefault());
    EXPECT_EQ(Enabled(), "110000");
    EXPECT_EQ(Total(), "Total Time: 0:00 ");
    EXPECT_EQ(window->MenuItem(dlg::kOpen)->text(), "&Open...");
    EXPECT_EQ(window->MenuItem(dlg::kOpen)->shortcut(), QKeySequence("Ctrl+O"));
    EXPECT_EQ(window->MenuItem(dlg::kSaveAs)->shortcut(), QKeySequence("Ctrl+A"));
    EXPECT_EQ(window->MenuItem(dlg::kHelpIndex)->shortcut(), QKeySequence(Qt::Key_F1));
    EXPECT_EQ(window->MenuItem(dlg::kAbout)->text(), "&About Quaverbox Player...");
    // The play commands' own menu, never disabled.
    const std::vector<std::pair<int, QString>> playMenu = {{dlg::kPlay, "&Play"},
                                                           {dlg::kNextSong, "N&ext Song"},
                                                           {dlg::kStop, "S&top"},
                                                           {dlg::kPause, "Pa&use"}};
    ASSERT_EQ(window->PlayMenu()->actions().size(), 4);
    for (const auto& [id, text] : playMenu) {
        EXPECT_EQ(window->MenuItem(id)->text(), text) << id;
        EXPECT_TRUE(window->MenuItem(id)->isEnabled()) << id;
    }
}

TEST_F(PlayerWindow, DroppedSongsEnterTheListWithTheirTimes) {
    const std::string a = PutSong("First Song.mid", 100); // 50 s at 120 bpm
    const std::string b = PutSong("second.mid", 160);     // 80 s
    WriteFile(dir / "notes.txt", "hello");
    // The invalid file stands between two good ones, so the second song shows that a refusal does
    // not end the drop. The total is 50 + 80 = 130 s, or 2:10.
    Drop({a, dir / "notes.txt", b});
    ASSERT_EQ(List()->count(), 2);
    EXPECT_EQ(List()->item(0)->text().toStdString(), a);
    EXPECT_EQ(Total(), "Total Time: 2:10 ");
    EXPECT_EQ(prompts.messages.back(),
              "File " + (dir / "notes.txt") + " is not a valid MIDI file.");
    EXPECT_TRUE(window->AlbumData().Changed());
    EXPECT_EQ(Enabled(), "111000");
}

TEST_F(PlayerWindow, PlaysAndStopsThroughTheLibrarysMessages) {
    const std::string a = PutSong("a.mid", 4);
    const std::string b = PutSong("b.mid", 4);
    WriteFile(dir / "x.abm", a + "\r\n" + b + "\r\n");
    // The name is given without its extension, and the title shows that x.abm was found.
    window->OpenFromCommandLine(dir / "x");
    EXPECT_EQ(window->windowTitle(), "Quaverbox Player - x.abm");
    EXPECT_EQ(List()->count(), 2);
    EXPECT_EQ(Enabled(), "111000");

    window->Command(dlg::kPlay);
    EXPECT_EQ(Enabled(), "000111");
    EXPECT_EQ(window->windowTitle(), "a.mid - Quaverbox Player");
    EXPECT_TRUE(window->ScreenSaver().Asked());
    EXPECT_FALSE(window->MenuItem(dlg::kOpen)->isEnabled());
    // The Delete key still works while playing.
    List()->setCurrentRow(1);
    // Goes through the command although the Delete button is disabled. Row 1 is not the song
    // playing, and with it gone nothing follows when a.mid ends.
    window->Command(dlg::kDeleteSong);
    EXPECT_EQ(List()->count(), 1);

    // The library reports the end of the song by a posted message.
    platform::PostMessage(window->WindowId(), PKN_STOPPED, 1, 384);
    QApplication::processEvents();
    EXPECT_EQ(Enabled(), "111000");
    EXPECT_EQ(window->windowTitle(), "Quaverbox Player - x.abm");
    EXPECT_TRUE(window->MenuItem(dlg::kOpen)->isEnabled());
    EXPECT_EQ(library.Only("X16").size(), 1u);
    EXPECT_FALSE(window->ScreenSaver().Asked());
}

// The album exists only in "start", while the ini file names "stored" as the folder to enter.
// Opening it therefore works only if the relative name is resolved against the starting folder.
TEST_F(PlayerWindow, ARelativeAlbumNameMeansTheFolderThePlayerStartedIn) {
    for (const char* sub : {"start", "stored", "settings"})
        std::filesystem::create_directory(dir / sub);
    WriteFile(dir / "start/myalbum.abm", PutSong("a.mid", 4) + "\r\n");
    WriteFile(dir / "settings/quavrbox.ini", "[Player]\r\nPath=" + (dir / "stored") + "\r\n");
    ::setenv("QUAVERBOX_WINDIR", (dir / "settings").c_str(), 1);
    const std::filesystem::path oldCwd = std::filesystem::current_path();
    std::filesystem::current_path(dir / "start");
    const bool started = StartUp(*window, library, settings, info, prompts, "myalbum", false);
    const std::string cwd = std::filesystem::current_path().string();
    // Restored before the first expectation, because the working folder is shared by the whole
    // process and later tests would inherit it.
    std::filesystem::current_path(oldCwd);
    ::unsetenv("QUAVERBOX_WINDIR");

    EXPECT_TRUE(started);
    EXPECT_EQ(cwd, dir / "stored"); // the stored folder is entered all the same
    EXPECT_EQ(window->windowTitle(), "Quaverbox Player - myalbum.abm");
    EXPECT_EQ(List()->count(), 1);
    EXPECT_TRUE(prompts.messages.empty());
}

TEST_F(PlayerWindow, ALongSongNameStopsShortOfItsTime) {
    Drop({PutSong(std::string(80, 'x') + ".mid", 4), PutSong("s.mid", 4)});
    QStyleOptionViewItem option;
    option.initFrom(List());
    option.rect = QRect(0, 0, 200, option.fontMetrics.lineSpacing());
    // Paints one row through the list's own delegate into an image, so the rows can be compared
    // pixel by pixel without showing the window.
    auto paint = [&](int row) {
        QImage image(option.rect.size(), QImage::Format_RGB32);
        QPainter p(&image);
        List()->itemDelegate()->paint(&p, option, List()->model()->index(row, 0));
        return image;
    };
    // Both songs last 2 s: the time against the right edge (2 pixels in) looks alike in both
    // rows unless the long name runs into it.
    const int timeWidth = option.fontMetrics.horizontalAdvance("0:02 ") + 2;
    // The right-hand strip that holds the time. At 200 pixels the row is too narrow for a name of
    // 80 letters, so the name would reach this strip if it were not cut.
    const QRect timeArea(option.rect.width() - timeWidth, 0, timeWidth, option.rect.height());
    EXPECT_EQ(paint(0).copy(timeArea), paint(1).copy(timeArea));
}

TEST_F(PlayerWindow, GoesOnAfterSaveChangesOnlyWhenTheSaveSucceeded) {
    const std::string a = PutSong("a.mid", 4);
    std::filesystem::create_directory(dir / "albums");
    WriteFile(dir / "albums/x.abm", a + "\r\n");
    window->OpenFromCommandLine(dir / "albums/x.abm");
    // Dropping a song marks the album as changed, which gives SavePrompt something to ask about.
    Drop({a});
    std::filesystem::remove_all(dir / "albums"); // the save will fail

    prompts.saveAnswer = SaveAnswer::Cancel;
    EXPECT_FALSE(window->SavePrompt());
    // Answering Yes is not enough: with the folder missing the save fails, so SavePrompt returns
    // false and the album stays marked as changed.
    prompts.saveAnswer = SaveAnswer::Yes;
    EXPECT_FALSE(window->SavePrompt());
    EXPECT_TRUE(window->AlbumData().Changed());
    EXPECT_EQ(prompts.messages.back(), "Cannot save Album File: " + (dir / "albums/x.abm"));

    std::filesystem::create_directory(dir / "albums");
    EXPECT_TRUE(window->SavePrompt());
    EXPECT_FALSE(window->AlbumData().Changed());
    EXPECT_TRUE(std::filesystem::exists(dir / "albums/x.abm"));

    Drop({a});
    // No also lets the caller go on, and it clears the changed mark without a save.
    prompts.saveAnswer = SaveAnswer::No;
    EXPECT_TRUE(window->SavePrompt());
    EXPECT_FALSE(window->AlbumData().Changed());
}

TEST_F(PlayerWindow, NewEmptiesTheAlbum) {
    Drop({PutSong("a.mid", 4)});
    // The dropped song has changed the album, so New would ask about saving; No lets it empty the
    // list.
    prompts.saveAnswer = SaveAnswer::No;
    window->Command(dlg::kNew);
    EXPECT_EQ(List()->count(), 0);
    EXPECT_EQ(Enabled(), "110000");
    EXPECT_EQ(window->windowTitle(), "Quaverbox Player - (Untitled)");
    window->OpenFromCommandLine(dir / "none");
    EXPECT_EQ(prompts.messages.back(), "Cannot find file " + (dir / "none") + ".ABM");
}

// Finds a control by the number in its "id" property, since dialogs offer no lookup of their own
// here. Gives null when none of that type matches, and callers use the result unchecked, so a
// wrong id crashes the test.
template <class W> W* Find(QWidget* parent, int id) {
    for (W* w : parent->findChildren<W*>())
        if (w->property("id").toInt() == id)
            return w;
    return nullptr;
}

TEST_F(PlayerWindow, AdvancedOptionsWorkOnCopiesAndClampFields) {
    settings.thruPort = 1;
    settings.sendClk = 1;
    // The 3 is the number of ports, which sets the upper bound in the first message below.
    AdvancedDialog d(window.get(), settings, 3, prompts);
    EXPECT_EQ(Find<QLineEdit>(&d, dlg::kThruPort)->text(), "2"); // shown counted from 1
    Find<QCheckBox>(&d, dlg::kSendClk)->click();
    Find<QLineEdit>(&d, dlg::kRtPort)->setText("7");
    Find<QLineEdit>(&d, dlg::kTimer)->setText("x");
    // Called directly, without running the dialog. The port 7 is brought down to 3 and stored as
    // 2, counted from 0; the timer's "x" becomes the lower bound 1.
    d.accept();
    EXPECT_EQ(prompts.messages, (std::vector<std::string>{"Value must be between 1 and 3",
                                                          "Value must be between 1 and 10"}));
    EXPECT_EQ(Find<QLineEdit>(&d, dlg::kRtPort)->text(), "3");
    EXPECT_EQ(d.Result().thruPort, 1);
    EXPECT_EQ(d.Result().rtPort, 2);
    EXPECT_EQ(d.Result().timer, 1);
    EXPECT_EQ(d.Result().sendClk, 0);
    EXPECT_EQ(settings.sendClk, 1); // untouched until the caller takes the result
}

// The labels are filled when the boxes are built, so they can be read without showing them.
TEST_F(PlayerWindow, AboutAndWelcomeBoxesShowTheirTexts) {
    AboutBox about(window.get(), info);
    EXPECT_EQ(Find<QLabel>(&about, dlg::kAboutVersion)->text(), "PULSARK.DLL Version: 2.24");
    EXPECT_EQ(Find<QLabel>(&about, dlg::kAboutDriver)->text(), "MME, Configured");
    WelcomeBox first(window.get(), Welcome::FirstRun);
    EXPECT_EQ(Find<QLabel>(&first, dlg::kWelcome1)->text(),
              "Welcome to Quaverbox.  I hope you enjoy it.");
    WelcomeBox next(window.get(), Welcome::NewVersion);
    EXPECT_EQ(Find<QLabel>(&next, dlg::kWelcome3)->text(),
              "summarized in the WHATSNEW file.  Enjoy!");
}

} // namespace
