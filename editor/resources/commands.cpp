/*
 * Holds the main menu and two keyboard tables as constant data, each behind a function that
 * returns a reference to it. Menu items and keys meet only in the command id: a shortcut written
 * in a menu text is a label, and the key itself is listed separately in a table. Whoever changes a
 * shortcut therefore has to change both places. Some commands have keys but no menu item, among
 * them play, stop and record.
 */
#include "editor/resources/commands.h"

namespace editor {

const std::vector<MenuPopup>& MainMenu() {
    // Built on the first call and shared by all later ones, so references to it stay valid. In the
    // texts & marks the letter that picks the item and a tab sets off the shortcut. Within a popup
    // no two items share such a letter, so a new item needs a free one. Texts can repeat across
    // popups: "&Merge..." stands for MergeSong under File and MergeTracks under Track, so only the
    // id tells them apart. Alt+F4, shown beside Exit, is in neither key table.
    static const std::vector<MenuPopup> menu = {
        {"&File",
         {{cmd::New, "&New", false},
          {cmd::Open, "&Open...\tCtrl+F12", false},
          {cmd::Save, "&Save\tShift+F12", false},
          {cmd::SaveAs, "Save &As...\tF12", false},
          {cmd::ExportAudio, "&Export Audio...", true},
          {cmd::MergeSong, "&Merge...", false},
          {cmd::ImportRol, "&Import...", false},
          {cmd::ImportSysEx, "Import S&ysEx...", true},
          {cmd::Exit, "E&xit\tAlt+F4", false}}},
        {"&Edit",
         {{cmd::Undo, "&Undo\tCtrl+Z", true},
          {cmd::Cut, "Cu&t\tCtrl+X", false},
          {cmd::Copy, "&Copy\tCtrl+C", false},
          {cmd::Paste, "&Paste\tCtrl+V", true},
          {cmd::Clear, "Cl&ear", false},
          {cmd::Delete, "&Delete\tDel", false}}},
        {"&Track",
         {{cmd::ChangeChannel, "&Change Channel...", false},
          {cmd::ClearSection, "Cl&ear Section...", false},
          {cmd::FilterEvents, "Filter E&vents...", false},
          {cmd::FilterChannel, "&Filter Channel...", false},
          {cmd::Information, "&Information...", false},
          {cmd::MergeTracks, "&Merge...", false},
          {cmd::Quantize, "&Quantize...", false},
          {cmd::Replicate, "Re&plicate...", false},
          {cmd::Split, "&Split...", false},
          {cmd::Transpose, "&Transpose...", false},
          {cmd::Transform, "T&ransform...", false}}},
        {"&Midi",
         {{cmd::Thru, "&Thru", false},
          {cmd::RecordFilter, "Record &Filter...", false},
          {cmd::Metronome, "Metro&nome...", false},
          {cmd::Reset, "&Reset\tCtrl+R", false},
          {cmd::AutoReset, "A&uto Reset", true},
          {cmd::SysExLibrarian, "&System Exclusive...", false},
          {cmd::SysExCustomize, "Sys Ex &Customize...", true},
          {cmd::Advanced, "&Advanced...", false},
          {cmd::Configure, "C&onfigure...", false}}},
        {"&Song",
         {{cmd::Timebase, "&Timebase...", false},
          {cmd::SongKey, "&Song Key...", false},
          {cmd::GeneralMidi, "&General MIDI", false}}},
        {"&Window",
         {{cmd::EventList, "&Event List\tF2", false},
          {cmd::PianoRoll, "Piano &Roll\tF3", false},
          {cmd::AuditionPatches, "Audition &Patches\tF4", true},
          {cmd::NextWindow, "Next Window\tF6", false},
          {cmd::PreviousWindow, "Previous Window\tShift+F6", false}}},
        {"&Options",
         {{cmd::RolPitchWheel, "ROL Pitch &Wheel", false},
          {cmd::RolSavePatches, "ROL &Save Patches", true},
          {cmd::Preferences, "&Preferences...", false},
          {cmd::Synthesiser, "S&ynthesiser...", false}}},
        {"&Help",
         {{cmd::QuickStart, "&Quick Start...", true},
          {cmd::HelpIndex, "&Index...\tF1", false},
          {cmd::HelpKeyboard, "&Keyboard...", false},
          {cmd::HelpCommands, "&Commands...", false},
          {cmd::HelpProcedures, "&Procedures...", false},
          {cmd::HelpOnHelp, "&Using Help...", true},
          {cmd::About, "&About Quaverbox...", false}}},
    };
    return menu;
}

const std::vector<Accelerator>& NwAccel() {
    // Open, Save and Save As have two keys each, of which the menu shows only the F12 form. No key
    // string here occurs in the other table too, and a new one should keep it so: Ctrl+S saves
    // while a bare S stops, and Ctrl+R resets while a bare R records.
    static const std::vector<Accelerator> table = {
        {"Ctrl+F12", cmd::Open, false},
        {"Ctrl+O", cmd::Open, false},
        {"Shift+F12", cmd::Save, false},
        {"Ctrl+S", cmd::Save, false},
        {"F12", cmd::SaveAs, false},
        {"Ctrl+A", cmd::SaveAs, false},
        {"Ctrl+R", cmd::Reset, false},
        {"F1", cmd::HelpIndex, false},
        {"F2", cmd::EventList, false},
        {"F3", cmd::PianoRoll, false},
        {"F4", cmd::AuditionPatches, false},
        {"F6", cmd::NextWindow, false},
        {"Shift+F6", cmd::PreviousWindow, false},
    };
    return table;
}

const std::vector<Accelerator>& NwMainAccel() {
    // Each bare letter is entered twice, in upper and lower case, and both entries must name the
    // same command. These letter entries are the ones whose last field is true; it is false for
    // the rest of this table and for all of NwAccel. Undo, Cut, Copy and Paste have two keys each,
    // and the menu shows the Ctrl+letter one.
    static const std::vector<Accelerator> table = {
        {"Ctrl+Z", cmd::Undo, false},  {"Alt+Backspace", cmd::Undo, false},
        {"Ctrl+X", cmd::Cut, false},   {"Shift+Del", cmd::Cut, false},
        {"Ctrl+C", cmd::Copy, false},  {"Ctrl+Ins", cmd::Copy, false},
        {"Ctrl+V", cmd::Paste, false}, {"Shift+Ins", cmd::Paste, false},
        {"Del", cmd::Delete, false},   {"Space", cmd::SpaceBar, false},
        {"R", cmd::Record, true},      {"r", cmd::Record, true},
        {"P", cmd::Play, true},        {"p", cmd::Play, true},
        {"S", cmd::Stop, true},        {"s", cmd::Stop, true},
        {"W", cmd::Rewind, true},      {"w", cmd::Rewind, true},
        {"F", cmd::FastForward, true}, {"f", cmd::FastForward, true},
        {"B", cmd::BeatScroll, true},  {"b", cmd::BeatScroll, true},
        {"T", cmd::TempoScroll, true}, {"t", cmd::TempoScroll, true},
        {"M", cmd::Mute, true},        {"m", cmd::Mute, true},
        {"O", cmd::Solo, true},        {"o", cmd::Solo, true},
    };
    return table;
}

} // namespace editor
