// Configuring the library on the loopback devices and the built-in synthesiser.
#include "test_support.h"

#include "platform/mmsystem.h"
#include "pulsark/library_state.h"
#include "pulsark/recording.h"

#include <cstring>
#include <ostream>

using namespace pulsark_test;

namespace {

std::string InfoConfig() {
    uint8_t info[PULSARK_INFO_SIZE];
    MIDIVERSION(info, sizeof info);
    return reinterpret_cast<const char*>(info + 42);
}

// Kept outside the fixture because the library takes a plain function pointer, which cannot carry
// a test object. Text and caption share the same index.
std::vector<std::string> messages;
std::vector<std::string> captions;
void RecordMessage(const char* text, const char* caption) {
    messages.push_back(text);
    captions.push_back(caption);
}

class PulsarkDevices : public LibraryTest {
protected:
    // The lists are emptied before the hook goes in, so each test counts only its own messages.
    void SetUp() override {
        LibraryTest::SetUp();
        messages.clear();
        captions.clear();
        X12(0, PKD_SETMESSAGEVIEW, 0, reinterpret_cast<intptr_t>(&RecordMessage));
    }
    // The hooks are removed and output 0 is made present again before the base class tears down,
    // so nothing here reaches the next test.
    void TearDown() override {
        X12(0, PKD_SETMESSAGEVIEW, 0, 0);
        X12(0, PKD_SETVIEW, 0, 0);
        platform::loopback::SetPresent(0, true);
        LibraryTest::TearDown();
    }
};

TEST_F(PulsarkDevices, StoredStringConfiguresPortsAndInput) {
    std::string config = LoopbackConfig({2, 1}, 1);
    ASSERT_EQ(X04(config.c_str()), 1);
    EXPECT_EQ(X13(nullptr, 0), PKE_NONE);
    EXPECT_EQ(InfoConfig(), config);
    char name[40];
    // Port 0 is the first output in the string, here the second loopback device.
    EXPECT_EQ(X39(0, name, sizeof name), Checksum("Loopback Out 2"));
    EXPECT_STREQ(name, "Loopback Out 2");
    // Port -1 is the input. A buffer of 5 takes four characters and the terminator, yet the
    // checksum returned still covers the full name.
    EXPECT_EQ(X39(-1, name, 5), Checksum("Loopback In 1"));
    EXPECT_STREQ(name, "Loop");
    EXPECT_EQ(X39(2, name, sizeof name), 0);
    // The error comes from asking for port 2, when only ports 0 and 1 exist.
    EXPECT_EQ(X13(nullptr, 0), PKE_INVALID);
    // A second program shares what is open.
    EXPECT_EQ(X04("D0,65535"), 1);
    // The second string is not applied: the call succeeds, the error code tells that a
    // configuration was already there, and the first one stays.
    EXPECT_EQ(X13(nullptr, 0), PKE_CONFIGURED);
    EXPECT_EQ(InfoConfig(), config);
}

TEST_F(PulsarkDevices, DefaultStringPlaysOnTheBuiltInSynthesiser) {
#ifdef __SANITIZE_THREAD__
    GTEST_SKIP() << "the synthesiser's own worker threads are not instrumented";
#endif
    // A null string asks for the default configuration.
    ASSERT_EQ(X04(nullptr), 1) << (messages.empty() ? "" : messages[0]);
    EXPECT_EQ(InfoConfig(), "D0,65535");
    char name[32];
    // 0xFFFF is the 65535 that stands for this output in the string.
    EXPECT_EQ(X39(0, name, sizeof name), 0xFFFF);
    ASSERT_TRUE(X40(0));
    EXPECT_EQ(X28(0x90, 60, 100), 1);
    EXPECT_EQ(X28(0x80, 60, 0), 1);
}

struct BadString {
    const char* label;
    std::string text;
};
// CTest lists a case by this, not by its bytes.
void PrintTo(const BadString& c, std::ostream* os) {
    *os << c.label;
}

// Only the parameter interface is added, because TestWithParam would bring in a second Test base
// beside the fixture's.
class PulsarkBadStrings : public PulsarkDevices, public ::testing::WithParamInterface<BadString> {};

TEST_P(PulsarkBadStrings, ConfigureNothing) {
    EXPECT_EQ(X04(GetParam().text.c_str()), 0) << GetParam().label;
    // Read before X40, whose own failure puts a different error in its place.
    EXPECT_EQ(X13(nullptr, 0), PKE_INVALID) << GetParam().label;
    EXPECT_EQ(InfoConfig(), "D0,0");
    EXPECT_EQ(X40(0), 0);
    EXPECT_EQ(X13(nullptr, 0), PKE_NOT_CONFIGURED);
    EXPECT_TRUE(messages.empty()) << "no message box for a wrong string";
}

// Each string is one step from a valid one: 65536 is just past 16 bits, and the trailing semicolon
// shows that the whole text must match, not only its start.
INSTANTIATE_TEST_SUITE_P(PulsarkStrings, PulsarkBadStrings,
                         ::testing::Values(BadString{"unknown input", "D1,65535"},
                                           BadString{"lower case", "d0,65535"},
                                           BadString{"too large", "D0,65536"},
                                           BadString{"junk", "D0,65535;"}),
                         pulsark_test::LabelName<BadString>);

// An empty configuration is accepted, but the error code still says that there are no ports to
// use.
TEST_F(PulsarkDevices, NothingConfiguredIsASuccess) {
    EXPECT_EQ(X04("D0,0"), 1);
    EXPECT_EQ(InfoConfig(), "D0,0");
    EXPECT_EQ(X39(0, nullptr, 0), 0);
    EXPECT_EQ(X13(nullptr, 0), PKE_NOT_CONFIGURED);
}

TEST_F(PulsarkDevices, AMissingDeviceIsToldAndNothingStaysOpen) {
    // Output 0 is the first loopback device, which the string puts on port 1. Port 0 therefore
    // opens before the failure and has to be undone.
    platform::loopback::SetPresent(0, false);
    EXPECT_EQ(X04(LoopbackConfig({2, 1}).c_str()), 0);
    EXPECT_EQ(X13(nullptr, 0), PKE_NOT_CONFIGURED);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(captions[0], "Pulsark");
    EXPECT_EQ(pulsark::State().portsOpen, 0);
    EXPECT_EQ(pulsark::State().ports[0].device, nullptr) << "port 0 was closed again";
}

// A scripted user for the dialog: selects every available device, adds them, picks the first
// input, then Ok (or Cancel).
bool scriptCancels = false;
int scriptRuns = 0;
// Stands in for the view the library calls, and answers true only when the dialog ended with Ok.
int ScriptedView(uint32_t dialog) {
    ++scriptRuns;
    PulsarkConfigState state;
    X12(dialog, PKD_GETSTATE, 0, reinterpret_cast<intptr_t>(&state));
    // A second showing is cancelled; otherwise a device that never opens would bring the dialog
    // back without end.
    if (scriptCancels || scriptRuns > 1)
        return X12(dialog, PKD_COMMAND, PKD_ID_CANCEL, PKD_CLICKED) == PKD_END_OK;
    // Each bit is a place in the available list: loopback outputs at places 1 and 2 give binary
    // 110, or 6. The 12 compared characters are the length of "Loopback Out".
    uint32_t lb = 0;
    for (int i = 0; i < state.availableCount; ++i)
        if (std::strncmp(state.available[i], "Loopback Out", 12) == 0)
            lb |= 1u << i;
    X12(dialog, PKD_SETSELECTION, PKD_ID_AVAILABLE, lb);
    X12(dialog, PKD_COMMAND, PKD_ID_ADD, PKD_CLICKED);
    // Entry 0 means no input, so 1 is the first real device.
    X12(dialog, PKD_SETSELECTION, PKD_ID_INPUT, 1);
    return X12(dialog, PKD_COMMAND, PKD_ID_OK, PKD_CLICKED) == PKD_END_OK;
}

TEST_F(PulsarkDevices, TheDialogReconfiguresTheDevices) {
    // The script's variables outlive each test, so a test that relies on the count must clear it
    // first.
    scriptCancels = false;
    scriptRuns = 0;
    X12(0, PKD_SETVIEW, 0, reinterpret_cast<intptr_t>(&ScriptedView));
    ASSERT_EQ(X11(), 1);
    EXPECT_EQ(InfoConfig(), LoopbackConfig({1, 2}, 1));
    // Again, cancelled: everything stays as it was.
    scriptCancels = true;
    EXPECT_EQ(X11(), 0);
    EXPECT_EQ(InfoConfig(), LoopbackConfig({1, 2}, 1));
}

TEST_F(PulsarkDevices, ACancelledDialogWithNothingConfiguredSays2) {
    // The count needs no reset here, because the flag alone makes the script cancel.
    scriptCancels = true;
    X12(0, PKD_SETVIEW, 0, reinterpret_cast<intptr_t>(&ScriptedView));
    EXPECT_EQ(X11(), 0);
    EXPECT_EQ(X13(nullptr, 0), PKE_NOT_CONFIGURED);
}

TEST_F(PulsarkDevices, TheDialogShowsAgainWhenADeviceWillNotOpen) {
    scriptCancels = false;
    scriptRuns = 0;
    // The script's first pass asks for both outputs and the second cannot open, which brings one
    // message and another showing.
    platform::loopback::SetPresent(1, false);
    X12(0, PKD_SETVIEW, 0, reinterpret_cast<intptr_t>(&ScriptedView));
    EXPECT_EQ(X11(), 0);
    // Put back here because TearDown restores only output 0.
    platform::loopback::SetPresent(1, true);
    EXPECT_EQ(scriptRuns, 2) << "shown again, then cancelled";
    EXPECT_EQ(messages.size(), 1u);
    EXPECT_EQ(X13(nullptr, 0), PKE_NOT_CONFIGURED);
    EXPECT_EQ(pulsark::State().portsOpen, 0);
}

TEST_F(PulsarkDevices, AnInputThatWillNotCloseKeepsItsHandle) {
    ASSERT_TRUE(X04(LoopbackConfig({1}, 1).c_str()));
    pulsark::LibraryState& s = pulsark::State();
    // Kept so that the handle can be compared after the failed close: it must be the same one, or
    // the device could no longer be closed.
    platform::HMIDIIN input = s.input.device;
    ASSERT_NE(input, nullptr);
    // With no window to hand them back, returned input buffers go straight back to the
    // device: it keeps refusing to close.
    pulsark::AddInputBuffers();
    scriptCancels = false;
    scriptRuns = 0;
    X12(0, PKD_SETVIEW, 0, reinterpret_cast<intptr_t>(&ScriptedView));
    EXPECT_EQ(X11(), 0);
    EXPECT_EQ(X13(nullptr, 0), PKE_MME);
    EXPECT_EQ(s.input.device, input);
    EXPECT_NE(s.input.deviceNumberPlus2, 0);
    // Once the buffers may go, the library can still close it.
    s.releaseInputBuffers.store(true);
    // With the release flag set, returned buffers stay out of the device, so this close can
    // succeed and clear the handle.
    X34();
    EXPECT_EQ(s.input.device, nullptr);
}

// Dialog number 1 names no running dialog, so both commands must answer 0.
TEST_F(PulsarkDevices, X12OutsideTheDialogDoesNothing) {
    PulsarkConfigState state;
    EXPECT_EQ(X12(1, PKD_GETSTATE, 0, reinterpret_cast<intptr_t>(&state)), 0);
    EXPECT_EQ(X12(1, PKD_COMMAND, PKD_ID_OK, 0), 0);
}

} // namespace
