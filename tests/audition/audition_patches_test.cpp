// The Audition Patches window in the real editor: the programs a song plays, a typed program
// sent at once on the shown port, the port choice, and the metronome settings it holds.
#include "editor_fixture.h"
#include "roll_song.h"

#include "editor/audition/audition_patches_window.h"
#include "editor/base/library_session.h"
#include "editor/base/settings.h"
#include "editor/base/transport_state.h"
#include "editor/resources/commands.h"
#include "platform/mmsystem.h"
#include "platform/mmtimer.h"
#include "pulsark/pulsark.h"
#include "song/smf_reader.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QTest>

#include <algorithm>

namespace editor::test {
namespace {

using audition::AuditionPatches;
using Bytes = std::vector<uint8_t>;

class AuditionPatchesWindow : public EditorTest {
protected:
    void Configure(int outputs) {
        WriteSettings("[Editor]\nVersion=548\nPatchBse=1\n[Pulsark]\nConfig=" +
                      LoopbackConfig(outputs, false) + "\n");
        ASSERT_EQ(Start(), 0);
        ASSERT_EQ(CurrentLibraryInfo().portCount, outputs);
    }
    void Open() {
        window->Command(cmd::AuditionPatches);
        patches = dynamic_cast<AuditionPatches*>(window->View(3));
        ASSERT_NE(patches, nullptr);
        Pump();
    }
    QLineEdit* Field(int id) { return qobject_cast<QLineEdit*>(patches->Control(id)); }
    QString Channel(int channel) {
        return Field(audition::kFirstChannelField + channel - 1)->text();
    }
    // As typed over the field's whole text.
    void Type(int id, const QString& text) {
        QLineEdit* field = Field(id);
        ASSERT_NE(field, nullptr) << id;
        field->setText(text);
        emit field->textEdited(text);
        Pump();
    }
    std::vector<Bytes> Sent(unsigned port) {
        std::vector<Bytes> out;
        for (const platform::loopback::Received& r : platform::loopback::Take(port))
            out.push_back(r.bytes);
        return out;
    }

    AuditionPatches* patches = nullptr;
};

TEST_F(AuditionPatchesWindow, ShowsTheProgramsTheSongPlays) {
    Configure(1);
    SongFile song(120);
    song.Name("Patches")
        .Event(0, {0xC0, 5})
        .Event(0, {0xC9, 16})
        .Note(0, 480, 60)
        .Note(480, 480, 64);
    const std::string path = dir + "/song.mid";
    ASSERT_TRUE(song.Write(path));
    ASSERT_EQ(song::OpenSong(path), 0);
    window->Command(cmd::SongLoaded);
    Open();
    for (int c = 1; c <= 16; ++c)
        EXPECT_EQ(Channel(c), "") << c;
    EXPECT_EQ(Field(audition::kPortField)->text(), "1");

    platform::UseManualClock(true, 0);
    window->Command(cmd::Play);
    if (!Transport().playing)
        GTEST_SKIP() << "the library does not play yet";
    for (int i = 0; i < 40; ++i) {
        platform::AdvanceManualClock(5);
        Pump(i % 10 == 0 ? 60 : 0);
    }
    for (int i = 0; i < 40 && Channel(10).isEmpty(); ++i)
        Pump(50);
    // Shown with the patch base.
    EXPECT_EQ(Channel(1), "6");
    EXPECT_EQ(Channel(10), "17");
    EXPECT_EQ(Channel(2), "");
    // Auditioning while it plays goes out within the run's hold on the library.
    Sent(0);
    Type(audition::kFirstChannelField + 1, "10");
    platform::AdvanceManualClock(5); // the run's queue goes out on its next tick
    Pump();
    const std::vector<Bytes> sent = Sent(0);
    EXPECT_NE(std::find(sent.begin(), sent.end(), Bytes{0xC1, 9}), sent.end());
    EXPECT_TRUE(Transport().playing);
    window->Command(cmd::Stop);
    Pump();

    // A program change passed on from the panel shows at once.
    Transport().patchTable[3][0] = 40;
    patches->Played(intptr_t(uint32_t(0) << 24 | uint32_t(0xC3) << 16 | 40u << 8));
    EXPECT_EQ(Channel(4), "41");
}

TEST_F(AuditionPatchesWindow, ATypedProgramIsSentOnTheShownPort) {
    Configure(2);
    Open();
    Sent(0);
    Sent(1);
    Type(audition::kPortField, "2");
    EXPECT_EQ(patches->ShownPort(), 1);
    // With patch base 1, typing 1 sends program 0.
    Type(audition::kFirstChannelField + 9, "1");
    EXPECT_EQ(Sent(1), (std::vector<Bytes>{{0xC9, 0}}));
    EXPECT_TRUE(Sent(0).empty());
    EXPECT_EQ(Transport().patchTable[9][1], 0);

    // Out of range or not a number: the field goes back to what the channel has.
    struct Case {
        int channel;
        const char* typed;
        const char* shown;
    };
    const Case cases[] = {
        {10, "200", "1"}, {10, "0", "1"}, {10, "x", "1"}, {3, "129", ""}, {3, "12a", ""},
    };
    for (const Case& c : cases) {
        Type(audition::kFirstChannelField + c.channel - 1, c.typed);
        EXPECT_EQ(Channel(c.channel), c.shown) << c.typed;
    }
    EXPECT_TRUE(Sent(1).empty());
    EXPECT_EQ(Transport().patchTable[2][1], -1);

    // Port 3 of two: the field shows the port still shown; port 1 shows that port's programs.
    Type(audition::kPortField, "3");
    EXPECT_EQ(Field(audition::kPortField)->text(), "2");
    EXPECT_EQ(patches->ShownPort(), 1);
    Type(audition::kPortField, "1");
    EXPECT_EQ(Channel(10), "");
    Type(audition::kFirstChannelField, "128");
    EXPECT_EQ(Sent(0), (std::vector<Bytes>{{0xC0, 127}}));
}

TEST_F(AuditionPatchesWindow, HoldsTheMetronomeSettingsAndLockPatches) {
    Configure(1);
    Open();
    EditorSettings& s = Settings();
    s.settingsChanged = false;
    qobject_cast<QAbstractButton*>(patches->Control(audition::kMetronomeAccented))->click();
    EXPECT_EQ(s.metro, 2);
    EXPECT_TRUE(s.settingsChanged);
    EXPECT_FALSE(
        qobject_cast<QAbstractButton*>(patches->Control(audition::kMetronomeOff))->isChecked());

    Type(audition::kCountIn, "8");
    EXPECT_EQ(s.countIn, 8);
    Type(audition::kCountIn, "17");
    EXPECT_EQ(s.countIn, 8);
    EXPECT_EQ(Field(audition::kCountIn)->text(), "8");

    const uint16_t recOnly = s.recOnly;
    qobject_cast<QAbstractButton*>(patches->Control(audition::kRecordOnly))->click();
    EXPECT_NE(s.recOnly, recOnly);
    qobject_cast<QAbstractButton*>(patches->Control(audition::kLockPatches))->click();
    EXPECT_TRUE(Transport().lockPatches);

    // F4 with the focus in the window closes it.
    patches->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(patches));
    Field(audition::kFirstChannelField)->setFocus();
    QTest::keyClick(Field(audition::kFirstChannelField), Qt::Key_F4);
    Pump();
    EXPECT_EQ(window->View(3), nullptr);
}

} // namespace
} // namespace editor::test
