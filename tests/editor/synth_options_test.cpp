// Options > Synthesiser through the real dialog: what OK stores reads back from quavrbox.ini,
// Browse fills in the chosen file, and a sound font that cannot be loaded is refused and not
// stored.
#include "editor_fixture.h"

#include "editor/resources/commands.h"
#include "editor/resources/dlg.h"
#include "editor/shell/synth_options.h"
#include "platform/mmsystem.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPushButton>

#include <fstream>

namespace editor::test {
namespace {

namespace synth = platform::synth;
using SynthOptionsDialog = EditorTest;

template <typename T> T* Find(QDialog& d, int id) {
    return qobject_cast<T*>(Control(&d, id));
}

int PressOk(QDialog& d) {
    Find<QPushButton>(d, dlg::kOk)->click();
    return d.result();
}

TEST_F(SynthOptionsDialog, OkStoresTheSettingsAndAFontThatCannotLoadIsRefused) {
    const std::string font = synth::DefaultSoundFont();
    std::string lastDriver;
    onDialog = [&](QDialog& d) {
        // The defaults as shown: the General MIDI font in grey, automatic output first.
        auto* fontEdit = Find<QLineEdit>(d, dlg::kSoundFont);
        EXPECT_TRUE(fontEdit->text().isEmpty());
        EXPECT_EQ(fontEdit->placeholderText().toStdString(), font);
        EXPECT_DOUBLE_EQ(Find<QDoubleSpinBox>(d, dlg::kSynthGain)->value(), 0.6);
        EXPECT_DOUBLE_EQ(Find<QDoubleSpinBox>(d, dlg::kSynthGain)->maximum(), synth::kMaxGain);
        auto* output = Find<QComboBox>(d, dlg::kAudioOutput);
        EXPECT_EQ(output->currentText(), "Automatic");
        EXPECT_EQ(output->count(), int(synth::AudioDrivers().size()) + 1);

        fontEdit->setText(QString::fromStdString(font));
        Find<QDoubleSpinBox>(d, dlg::kSynthGain)->setValue(1.5);
        Find<QCheckBox>(d, dlg::kSynthReverb)->setChecked(false);
        output->setCurrentIndex(output->count() - 1);
        lastDriver = output->currentText().toStdString();
        return PressOk(d);
    };
    window->Command(cmd::Synthesiser);
    EXPECT_EQ(log, std::vector<std::string>{"dialog:SynthOptions"});
    synth::SynthSettings s = synth::ReadSynthSettings();
    EXPECT_EQ(s.soundFont, font);
    EXPECT_DOUBLE_EQ(s.gain, 1.5);
    EXPECT_FALSE(s.reverb);
    EXPECT_TRUE(s.chorus);
    EXPECT_EQ(s.audioDriver, lastDriver);

    // Browse picks a file that is no sound font: OK tells so and keeps the dialog open.
    const std::string bad = dir + "/notes.sf2";
    std::ofstream(bad) << "RIFF and nothing more";
    replies.push_back(BoxReply{kBoxOk, bad});
    log.clear();
    onDialog = [&](QDialog& d) {
        Find<QPushButton>(d, dlg::kBrowseSoundFont)->click();
        EXPECT_EQ(Find<QLineEdit>(d, dlg::kSoundFont)->text().toStdString(), bad);
        Find<QDoubleSpinBox>(d, dlg::kSynthGain)->setValue(0.2);
        return PressOk(d);
    };
    window->Command(cmd::Synthesiser);
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[1], "file:Sound Font");
    EXPECT_EQ(log[2], "box:Cannot load the sound font\n" + bad +
                          "\nChoose a SoundFont file (.sf2 or .sf3).");
    s = synth::ReadSynthSettings();
    EXPECT_EQ(s.soundFont, font);
    EXPECT_DOUBLE_EQ(s.gain, 1.5);

    // An empty font is the General MIDI one again, and Automatic no driver.
    onDialog = [&](QDialog& d) {
        Find<QLineEdit>(d, dlg::kSoundFont)->clear();
        Find<QComboBox>(d, dlg::kAudioOutput)->setCurrentIndex(0);
        return PressOk(d);
    };
    window->Command(cmd::Synthesiser);
    s = synth::ReadSynthSettings();
    EXPECT_TRUE(s.soundFont.empty());
    EXPECT_TRUE(s.audioDriver.empty());
}

} // namespace
} // namespace editor::test
