/*
 * Keeps the piano roll's menu and key bindings as tables and works out the note value carried by a
 * command number. A menu item and its key lead to the same action because both tables use the same
 * command id. The key text after a tab in a menu label is separate from the binding, so changing a
 * key means editing both tables.
 */
#include "editor/pianoroll/roll_commands.h"

namespace editor::pianoroll {

int NoteValueOf(int command) {
    // Only powers of two up to 64 pass: 1182 gives 32, while 1153 would be 3 and gives 0.
    switch (command - 1150) {
    case 1:
    case 2:
    case 4:
    case 8:
    case 16:
    case 32:
    case 64:
        return command - 1150;
    default:
        return 0;
    }
}

const std::vector<MenuPopup>& NwGEditMenu() {
    using namespace rollcmd;
    // Built on the first call and kept until the program ends, so callers may hold on to the
    // reference.
    static const std::vector<MenuPopup> menu = {
        {"&Event",
         {{Edit, "&Edit...\tEnter", false},
          {Insert, "&Insert...\tIns", false},
          {Delete, "&Delete\tDel", true},
          {Duration, "D&uration...\tD", false},
          {Rest, "&Rest...\tR", false},
          {Chord, "&Chord\tC", true},
          {WholeNote, "&Whole Note\t1", false},
          {1152, "&Half Note\t2", false},
          {1154, "&Quarter Note\t3", false},
          {1158, "E&ighth Note\t4", false},
          {1166, "Si&xteenth Note\t5", false},
          {1182, "Thirty-&Second Note\t6", false},
          {SixtyFourthNote, "Si&xty-Fourth Note\t7", true},
          {Dotted, "D&otted\t.", false},
          {Triplet, "&Triplet\tT", false}}},
        {"&Options",
         {{Relative, "&Relative", false},
          {Velocity, "&Velocity", false},
          {Dashes, "&Dashed Lines", true},
          {Treble, "&Treble Clef", false},
          {Bass, "&Bass Clef", false},
          {Alto, "&Alto Clef", true},
          {SoundEvent, "&Sound Event", true},
          {cmd::Preferences, "&Preferences...", false}}},
    };
    return menu;
}

const std::vector<Accelerator>& NwGEditAccel() {
    using namespace rollcmd;
    // Letters are entered in both cases, and the last field is true for printable characters,
    // false for named keys. The digits follow the menu order, not the note value: "3" sends 1154,
    // a quarter note, whose value is 4.
    static const std::vector<Accelerator> table = {
        {"Space", cmd::SpaceBar, false},
        {"Ins", Insert, false},
        {"Del", Delete, false},
        {"Return", Edit, false},
        {"Enter", Edit, false},
        {"D", Duration, true},
        {"d", Duration, true},
        {"R", Rest, true},
        {"r", Rest, true},
        {"C", Chord, true},
        {"c", Chord, true},
        {".", Dotted, true},
        {"T", Triplet, true},
        {"t", Triplet, true},
        {"1", WholeNote, true},
        {"2", 1152, true},
        {"3", 1154, true},
        {"4", 1158, true},
        {"5", 1166, true},
        {"6", 1182, true},
        {"7", SixtyFourthNote, true},
        {"PgUp", OctaveUp, false},
        {"PgDown", OctaveDown, false},
        {"Up", SemitoneUp, false},
        {"Down", SemitoneDown, false},
        {"Tab", NextNote, false},
        {"Shift+Backtab", PreviousNote, false},
        {"Backtab", PreviousNote, false},
    };
    return table;
}

} // namespace editor::pianoroll
