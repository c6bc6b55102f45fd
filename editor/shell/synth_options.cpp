/*
 * Builds a modal form from the stored synthesiser settings and writes them back when the user
 * accepts it. One settings record is read at the start, shown in the controls and, after OK,
 * refilled from them, so Cancel changes nothing. OK first runs a trial load of the sound font, and
 * a failure there keeps the form open. A failed write is reported and returns false, just as a
 * cancel does.
 */
#include "editor/shell/synth_options.h"

#include "editor/base/message_box.h"
#include "editor/resources/dlg.h"
#include "platform/mmsystem.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace editor {
namespace {

namespace synth = platform::synth;

constexpr const char* kAutomatic = "Automatic";

bool FontUsable(const std::string& path) {
    if (path.empty())
        return true; // the General MIDI font
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The result is held in a variable so that the wait cursor is taken down before the caller
    // goes on to show an error box.
    const bool usable = synth::CanLoadSoundFont(path);
    QApplication::restoreOverrideCursor();
    return usable;
}

} // namespace

bool SynthOptions(QWidget* parent) {
    synth::SynthSettings s = synth::ReadSynthSettings();
    QDialog dialog(parent);
    dialog.setObjectName("SynthOptions");
    dialog.setWindowTitle("Synthesiser");

    auto* font = new QLineEdit(QString::fromStdString(s.soundFont), &dialog);
    SetControlId(font, dlg::kSoundFont);
    font->setPlaceholderText(QString::fromStdString(synth::DefaultSoundFont()));
    font->setMinimumWidth(320);
    auto* browse = new QPushButton("&Browse...", &dialog);
    SetControlId(browse, dlg::kBrowseSoundFont);
    QObject::connect(browse, &QPushButton::clicked, &dialog, [font] {
        // The file box opens in the folder of the typed font, or of the default font shown as
        // placeholder when the field is blank.
        const QString current = font->text().isEmpty() ? font->placeholderText() : font->text();
        const BoxReply reply =
            ShowBox({BoxKind::OpenFile, "Sound Font", false, "SoundFont files (*.sf2 *.sf3)",
                     QFileInfo(current).absolutePath().toStdString()});
        // An empty path in the reply leaves the field as it was.
        if (!reply.path.empty())
            font->setText(QString::fromStdString(reply.path));
    });
    auto* fontRow = new QHBoxLayout;
    fontRow->addWidget(font, 1);
    fontRow->addWidget(browse);

    auto* gain = new QDoubleSpinBox(&dialog);
    SetControlId(gain, dlg::kSynthGain);
    // Range and decimals are set before the value because the spin box clamps and rounds what it
    // is given: a stored 0.204 shows as 0.20, and 0.20 is what OK writes back.
    gain->setRange(0.0, synth::kMaxGain);
    gain->setSingleStep(0.1);
    gain->setDecimals(2);
    gain->setValue(s.gain);
    auto* reverb = new QCheckBox("&Reverb", &dialog);
    SetControlId(reverb, dlg::kSynthReverb);
    reverb->setChecked(s.reverb);
    auto* chorus = new QCheckBox("&Chorus", &dialog);
    SetControlId(chorus, dlg::kSynthChorus);
    chorus->setChecked(s.chorus);
    auto* effects = new QHBoxLayout;
    effects->addWidget(reverb);
    effects->addWidget(chorus);
    effects->addStretch();

    auto* output = new QComboBox(&dialog);
    SetControlId(output, dlg::kAudioOutput);
    output->addItem(kAutomatic, QString());
    for (const std::string& driver : synth::AudioDrivers())
        output->addItem(QString::fromStdString(driver), QString::fromStdString(driver));
    const QString stored = QString::fromStdString(s.audioDriver);
    if (output->findData(stored) < 0) // not built into this FluidSynth: kept, not lost
        output->addItem(stored, stored);
    output->setCurrentIndex(output->findData(stored));

    auto* fontLabel = new QLabel("Sound &Font:", &dialog);
    fontLabel->setBuddy(font); // a row of two widgets gets no buddy of its own
    auto* form = new QFormLayout;
    form->addRow(fontLabel, fontRow);
    form->addRow("&Gain:", gain);
    form->addRow("Effects:", effects);
    form->addRow("Audio &Output:", output);
    auto* note = new QLabel("Changes take effect the next time the program starts.", &dialog);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    SetControlId(buttons->button(QDialogButtonBox::Ok), dlg::kOk);
    SetControlId(buttons->button(QDialogButtonBox::Cancel), dlg::kCancel);
    // The button box does not accept the dialog directly; the font check stands between, so a bad
    // path leaves the typed values in place for another try.
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, [&dialog, font] {
        const std::string path = font->text().trimmed().toStdString();
        if (FontUsable(path))
            dialog.accept();
        else
            ReportError("Cannot load the sound font\n" + path +
                        "\nChoose a SoundFont file (.sf2 or .sf3).");
    });
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);

    auto* layout = new QVBoxLayout(&dialog);
    layout->addLayout(form);
    layout->addWidget(note);
    layout->addWidget(buttons);
    CenterDialog(&dialog);

    if (ExecModal(dialog) != QDialog::Accepted)
        return false;
    // Trimmed in the same way as in the OK handler, so the path stored is the path that was
    // tested.
    s.soundFont = font->text().trimmed().toStdString();
    s.gain = gain->value();
    s.reverb = reverb->isChecked();
    s.chorus = chorus->isChecked();
    // The item's data is stored, not its label, so kAutomatic goes out as an empty string.
    s.audioDriver = output->currentData().toString().toStdString();
    if (!synth::WriteSynthSettings(s)) {
        ReportError("Cannot write the synthesiser's settings to quavrbox.ini.");
        return false;
    }
    return true;
}

} // namespace editor
