/*
 * Checks how a configuration string is turned into rows of the device lists. The string is a D
 * with the input's checksum, then one checksum for each output, all in decimal. Row builds list
 * entries and Sum produces the decimal text for a name, so strings and lists agree without fixed
 * numbers. ParsePortConfig returns an error code and fills a PortChoice with the rows it found.
 */
#include "pulsark/device_config.h"
#include "test_support.h"

#include <cstring>
#include <gtest/gtest.h>
#include <ostream>

using pulsark::DeviceEntry;
using pulsark::NameChecksum;
using pulsark::ParsePortConfig;
using pulsark::PortChoice;

namespace {

// Device number 1, the Mapper, gets the fixed checksum 0xFFFF whatever its name, which is why
// 65535 selects it in the strings below. The name must fit `row.name`, as strcpy does not check.
DeviceEntry Row(const char* name, uint16_t number) {
    DeviceEntry row;
    std::strcpy(row.name, name);
    row.deviceNumberPlus2 = number;
    row.checksum = number == 1 ? 0xFFFF : NameChecksum(name);
    return row;
}

std::string Sum(const char* name) {
    return std::to_string(NameChecksum(name));
}

// Bytes from 0x80 up lower the sum: "A" and 0xFF give 65 - 1 = 64. A negative sum wraps to 16
// bits, so -23 becomes 65513.
TEST(PulsarkNameChecksum, CountsBytesAsSigned) {
    EXPECT_EQ(NameChecksum(""), 0);
    EXPECT_EQ(NameChecksum("AB"), 65 + 66);
    EXPECT_EQ(NameChecksum("\xE9"), uint16_t(-23)) << "0xE9 counts as -23";
    EXPECT_EQ(NameChecksum("A\xFF"), 64);
}

// Rows count from 0 in their list, and an input row of -1 means no input.
struct ParseCase {
    const char* label;
    std::string text;
    uint16_t error;
    int inputRow;
    std::vector<int> outputs;
};
// CTest lists a case by this, not by its bytes.
void PrintTo(const ParseCase& c, std::ostream* os) {
    *os << c.label;
}

class PulsarkPortConfig : public ::testing::TestWithParam<ParseCase> {
protected:
    // Two synthesisers with the same name, an interface, and the Mapper.
    std::vector<DeviceEntry> outputs{Row("Synth", 2), Row("Synth", 3), Row("Interface", 4),
                                     Row("Quaverbox Synth", 1)};
    std::vector<DeviceEntry> inputs{Row("Keyboard", 2), Row("Interface In", 3)};
};

TEST_P(PulsarkPortConfig, TakesTheStringApart) {
    const ParseCase& c = GetParam();
    PortChoice choice;
    EXPECT_EQ(ParsePortConfig(c.text.c_str(), outputs, inputs, &choice), c.error) << c.label;
    // The choice is checked after errors too: a refused string must leave no input and no outputs.
    EXPECT_EQ(choice.inputRow, c.inputRow) << c.label;
    EXPECT_EQ(choice.outputRows, c.outputs) << c.label;
}

// A vanished output is no error: the ports before it stay and the rest are dropped, whereas an
// unknown input gives 10. The oversized numbers are chosen to wrap onto valid ones: 131071 cut to
// 16 bits is 65535, the Mapper, and 65536 is 0, no input.
INSTANTIATE_TEST_SUITE_P(
    PulsarkStrings, PulsarkPortConfig,
    ::testing::Values(
        ParseCase{"the default: the Mapper alone", "D0,65535", 0, -1, {3}},
        ParseCase{"nothing configured", "D0,0", 0, -1, {}},
        ParseCase{"input and two ports",
                  "D" + Sum("Keyboard") + "," + Sum("Interface") + ",65535",
                  0,
                  0,
                  {2, 3}},
        ParseCase{"duplicate names: the first in system order", "D0," + Sum("Synth"), 0, -1, {0}},
        ParseCase{"a changed name drops its port and every later one",
                  "D0," + Sum("Interface") + "," + Sum("Old Name") + ",65535",
                  0,
                  -1,
                  {2}},
        ParseCase{"first port gone: no outputs", "D0," + Sum("Old Name") + ",65535", 0, -1, {}},
        ParseCase{"unmatched input checksum", "D123,65535", 10, -1, {}},
        ParseCase{"not a D", "X0,65535", 10, -1, {}},
        ParseCase{"no input digits", "D,65535", 10, -1, {}},
        ParseCase{"no comma after the input", "D0", 10, -1, {}},
        ParseCase{"junk after a port", "D0,65535x", 10, -1, {}},
        ParseCase{"number above 65535 wraps no more", "D0,131071", 10, -1, {}},
        ParseCase{"input above 65535", "D65536,65535", 10, -1, {}},
        ParseCase{"more ports than devices", "D0,65535,65535,65535,65535,65535", 10, -1, {}},
        ParseCase{"empty", "", 10, -1, {}}),
    pulsark_test::LabelName<ParseCase>);

TEST(PulsarkPortConfigLimits, NeverMoreThanSixteenPorts) {
    std::vector<DeviceEntry> outputs;
    // Numbers start at 2, so no row becomes the Mapper, and the names all have different
    // checksums, so each entry in the string finds its own row.
    for (int i = 0; i < 16; ++i)
        outputs.push_back(Row(("Port " + std::to_string(i)).c_str(), uint16_t(i + 2)));
    std::string sixteen = "D0";
    for (int i = 0; i < 16; ++i)
        sixteen += "," + std::to_string(outputs[size_t(i)].checksum);
    PortChoice choice;
    EXPECT_EQ(ParsePortConfig(sixteen.c_str(), outputs, {}, &choice), 0);
    EXPECT_EQ(choice.outputRows.size(), 16u);
    std::string seventeen = sixteen + "," + std::to_string(outputs[0].checksum);
    // The same `choice` still holds sixteen rows from the call before, so this also shows that a
    // refusal empties it.
    EXPECT_EQ(ParsePortConfig(seventeen.c_str(), outputs, {}, &choice), 10);
    EXPECT_TRUE(choice.outputRows.empty());
}

} // namespace
