// Options > Synthesiser: the built-in synthesiser's sound font, gain, effects and audio output,
// kept in quavrbox.ini's "Synth" section, which the player reads too.
#pragma once

class QWidget;

namespace editor {

namespace dlg {
inline constexpr int kSoundFont = 1140;
inline constexpr int kBrowseSoundFont = 1141;
inline constexpr int kSynthGain = 1142;
inline constexpr int kSynthReverb = 1143;
inline constexpr int kSynthChorus = 1144;
inline constexpr int kAudioOutput = 1145;
} // namespace dlg

// True when OK stored new settings. A sound font that cannot be loaded is refused with a
// message, and the dialog stays open.
bool SynthOptions(QWidget* parent);

} // namespace editor
