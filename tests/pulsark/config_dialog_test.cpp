/*
 * Drives the logic of the device dialog without a window: device rows go in, selections and button
 * commands follow, and the lists and button states are read back. Open must come first, because it
 * fills the lists from the rows. An output row sits either among the chosen ports, ordered by
 * position, or among the available ones, ordered by name. Adding and deleting move rows between
 * the two and renumber the ports. Selections are bit masks over the lists as currently shown, so
 * the same bit can mean another device after a move.
 */
#include "pulsark/config_dialog.h"

#include <cstring>
#include <gtest/gtest.h>

using pulsark::ConfigDialog;
using pulsark::DeviceEntry;

namespace {

// A position of -1 leaves the device among the available ones; 0 or more is its place among the
// ports. The name is copied without a length check, so it must fit the entry's array with its
// terminator.
DeviceEntry Row(const char* name, uint16_t number, int16_t position = -1) {
    DeviceEntry row;
    std::strcpy(row.name, name);
    row.deviceNumberPlus2 = number;
    row.position = position;
    row.checksum = pulsark::NameChecksum(name);
    return row;
}

std::vector<std::string> Texts(const std::vector<ConfigDialog::Item>& items) {
    std::vector<std::string> texts;
    for (const auto& item : items)
        texts.push_back(item.text);
    return texts;
}

class PulsarkConfigDialog : public ::testing::Test {
protected:
    // The rows are deliberately unsorted, so that row numbers differ from list places: delta is
    // row 0 but comes last among the available.
    ConfigDialog dialog{{Row("delta", 2), Row("Alpha", 3, 0), Row("charlie", 4), Row("Bravo", 5),
                         Row("echo", 6, 1)},
                        {Row("Keyboard", 2)},
                        0};
    void SetUp() override { dialog.Open(); }
};

TEST_F(PulsarkConfigDialog, OpensWithSortedListsAndNothingSelected) {
    EXPECT_EQ(Texts(dialog.chosen()), (std::vector<std::string>{" 1. Alpha", " 2. echo"}));
    EXPECT_EQ(Texts(dialog.available()), (std::vector<std::string>{"Bravo", "charlie", "delta"}));
    EXPECT_FALSE(dialog.addEnabled());
    EXPECT_FALSE(dialog.deleteEnabled());
    EXPECT_EQ(dialog.inputItems(), (std::vector<std::string>{"<none>", "Keyboard"}));
    EXPECT_EQ(dialog.inputSelected(), 0);
}

TEST_F(PulsarkConfigDialog, AddingThreeAtOnceFollowsTheSortedList) {
    // Bit 0 is the first item shown, so these three bits take Bravo, charlie and delta, in that
    // order.
    dialog.SelectAvailable(0b111);
    EXPECT_TRUE(dialog.addEnabled());
    EXPECT_EQ(dialog.Command(PKD_ID_ADD, PKD_CLICKED), PKD_CONTINUE);
    EXPECT_EQ(Texts(dialog.chosen()),
              (std::vector<std::string>{" 1. Alpha", " 2. echo", " 3. Bravo", " 4. charlie",
                                        " 5. delta"}));
    EXPECT_TRUE(dialog.available().empty());
    EXPECT_FALSE(dialog.addEnabled()) << "the lists refill with nothing selected";
    // These are indexes into the rows given to the constructor, in port order: Alpha is row 1,
    // echo 4, Bravo 3, charlie 2 and delta 0.
    EXPECT_EQ(dialog.ChosenRows(), (std::vector<int>{1, 4, 3, 2, 0}));
}

TEST_F(PulsarkConfigDialog, DeletingMovesLaterPortsUp) {
    dialog.SelectAvailable(0b001);
    dialog.Add();               // Bravo becomes port 3
    dialog.SelectChosen(0b001); // " 1. Alpha"
    EXPECT_TRUE(dialog.deleteEnabled());
    // Removing the first port closes the gap: echo goes from 2 to 1 and Bravo from 3 to 2, while
    // Alpha returns to its sorted place.
    dialog.Command(PKD_ID_DELETE, PKD_CLICKED);
    EXPECT_EQ(Texts(dialog.chosen()), (std::vector<std::string>{" 1. echo", " 2. Bravo"}));
    EXPECT_EQ(Texts(dialog.available()), (std::vector<std::string>{"Alpha", "charlie", "delta"}));
}

TEST_F(PulsarkConfigDialog, DoubleClicksAddAndDelete) {
    // The last argument is the item's place in the list at that moment, not a row number.
    dialog.Command(PKD_ID_AVAILABLE, PKD_DBLCLK, 2); // delta
    EXPECT_EQ(Texts(dialog.chosen()).back(), " 3. delta");
    dialog.Command(PKD_ID_CHOSEN, PKD_DBLCLK, 0); // Alpha
    EXPECT_EQ(Texts(dialog.chosen()), (std::vector<std::string>{" 1. echo", " 2. delta"}));
}

TEST_F(PulsarkConfigDialog, DisabledButtonsDoNothingAndOkTakesTheInput) {
    // Nothing is selected after opening, so both buttons are off and a click sent anyway must
    // change nothing.
    dialog.Command(PKD_ID_ADD, PKD_CLICKED);
    dialog.Command(PKD_ID_DELETE, PKD_CLICKED);
    EXPECT_EQ(dialog.chosen().size(), 2u);
    dialog.SelectInput(1);
    EXPECT_EQ(dialog.Command(PKD_ID_OK, PKD_CLICKED), PKD_END_OK);
    EXPECT_EQ(dialog.inputChoice(), 1);
    EXPECT_EQ(dialog.Command(PKD_ID_CANCEL, PKD_CLICKED), PKD_END_CANCEL);
}

// Positions run backwards, so Port L comes first. The leading space in " 9." sorts before the "1"
// of "10.", which keeps text order and port order the same past nine.
TEST(PulsarkConfigDialogLists, TenPortsKeepTheirOrderWhenSorted) {
    std::vector<DeviceEntry> rows;
    for (int i = 0; i < 12; ++i)
        rows.push_back(Row(("Port " + std::string(1, char('A' + i))).c_str(), uint16_t(i + 2),
                           int16_t(11 - i)));
    ConfigDialog dialog(rows, {}, 0);
    dialog.Open();
    ASSERT_EQ(dialog.chosen().size(), 12u);
    EXPECT_EQ(dialog.chosen()[0].text, " 1. Port L");
    EXPECT_EQ(dialog.chosen()[9].text, "10. Port C");
    EXPECT_EQ(dialog.chosen()[11].text, "12. Port A");
}

} // namespace
