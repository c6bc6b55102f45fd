// The programs' named calls: each must reach the export and option number the library's contract
// gives it, the information record must read back what the library wrote, and a session must
// hold the library exactly as long as it lives.
#include "test_support.h"

#include "platform/memory.h"
#include "platform/mmsystem.h"
#include "platform/mmtimer.h"
#include "pulsark/client.h"

#include <cstring>
#include <functional>
#include <ostream>

using namespace pulsark_test;
namespace loopback = platform::loopback;

namespace {

// Notes each export called, by number, and answers success.
class CallLog : public pulsark::Exports {
public:
    // Calls in the order made, each as text such as "X22(13,16)", so one comparison checks names,
    // arguments and order together.
    std::vector<std::string> calls;
    int X22(uint16_t code, uint16_t value) override { return Note("X22", code, value); }
    int X38(uint16_t code, uint16_t trackId, uint32_t value) override {
        return Note("X38", code, trackId, value);
    }
    // The block goes unlogged, so a case can check only the length and the track number of a
    // handed-in track.
    int X41(PkBlock, uint32_t length, uint16_t trackId) override {
        return Note("X41", length, trackId);
    }
    int X28(uint16_t status, uint16_t data1, uint16_t data2) override {
        return Note("X28", status, data1, data2);
    }

private:
    // Values are widened only after the override's parameter types have taken them, so the log
    // shows what the export would receive. A velocity offset of -1 logged as 255 proves the client
    // cut it to one byte; sign-extended to 32 bits it would read 4294967295.
    template <typename... Values> int Note(const char* name, Values... values) {
        std::string call = name;
        const char* separator = "(";
        // The pack unfolds left to right, and the separator turns from a bracket to a comma after
        // the first value: 37, 3, 254 gives "(37", ",3", ",254". At least one value is needed,
        // since an empty braced list has no element type to loop over.
        for (unsigned long v : {static_cast<unsigned long>(values)...}) {
            call += separator + std::to_string(v);
            separator = ",";
        }
        calls.push_back(call + ")");
        return 1;
    }
};

// One row of the table below: the label names the test, the call is run on a client, and the
// exports are the exact log it must leave.
struct NamedCallCase {
    const char* label;
    // The client comes as a const reference, so a row can use only its const methods.
    std::function<bool(const pulsark::Client&)> call;
    std::vector<std::string> exports;
};
// Test names and failures show the case's label, not its bytes.
void PrintTo(const NamedCallCase& c, std::ostream* os) {
    *os << c.label;
}

class PulsarkNamedCalls : public ::testing::TestWithParam<NamedCallCase> {};

// Whole logs are compared, so an extra, missing or swapped export call fails as surely as a wrong
// number. The log answers 1 to everything, so a client call that makes two exports must also
// report true.
TEST_P(PulsarkNamedCalls, ReachTheContractsNumbers) {
    CallLog log;
    EXPECT_TRUE(GetParam().call(pulsark::Client(log)));
    EXPECT_EQ(log.calls, GetParam().exports);
}

using C = const pulsark::Client&;
// Most rows expect one export. Filters sent through X22 need two: the mask goes first under code
// 13, then the code that uses it, as in X22(13,16) before X22(24,0). SetTrackMask needs just one,
// because X38 has room for track and mask together. Signed values arrive as bytes: transposing by
// -2 logs 256 - 2 = 254. The delay of 70000 is above 65535 on purpose, so it would come out wrong
// if it passed through 16 bits.
INSTANTIATE_TEST_SUITE_P(
    Options, PulsarkNamedCalls,
    ::testing::Values(
        NamedCallCase{"thru on", [](C c) { return c.SetThru(true); }, {"X22(0,0)"}},
        NamedCallCase{"thru off", [](C c) { return c.SetThru(false); }, {"X22(1,0)"}},
        NamedCallCase{
            "internal tempo", [](C c) { return c.SetTempoFromClock(false); }, {"X22(2,0)"}},
        NamedCallCase{"clock tempo", [](C c) { return c.SetTempoFromClock(true); }, {"X22(3,0)"}},
        NamedCallCase{"wait", [](C c) { return c.SetWaitForStart(true); }, {"X22(5,0)"}},
        NamedCallCase{"at once", [](C c) { return c.SetWaitForStart(false); }, {"X22(6,0)"}},
        NamedCallCase{"position", [](C c) { return c.SetStartPosition(12); }, {"X22(7,12)"}},
        NamedCallCase{"no beats", [](C c) { return c.StopBeatNotify(); }, {"X22(8,0)"}},
        NamedCallCase{"no played", [](C c) { return c.StopPlayNotify(); }, {"X22(9,0)"}},
        NamedCallCase{"no recorded", [](C c) { return c.StopRecordNotify(); }, {"X22(10,0)"}},
        NamedCallCase{"chase on", [](C c) { return c.SetChaseNotify(true); }, {"X22(11,0)"}},
        NamedCallCase{"chase off", [](C c) { return c.SetChaseNotify(false); }, {"X22(12,0)"}},
        NamedCallCase{"parameter", [](C c) { return c.SetParameterByte(111); }, {"X22(13,111)"}},
        NamedCallCase{"mask by parameter",
                      [](C c) { return c.SetTrackMaskByParameter(4, PKM_CHANNEL); },
                      {"X22(13,127)", "X22(14,4)"}},
        NamedCallCase{"start stop", [](C c) { return c.SetSendStartStop(true); }, {"X22(15,0)"}},
        NamedCallCase{
            "no start stop", [](C c) { return c.SetSendStartStop(false); }, {"X22(16,0)"}},
        NamedCallCase{"clock", [](C c) { return c.SetSendClock(true); }, {"X22(17,0)"}},
        NamedCallCase{"no clock", [](C c) { return c.SetSendClock(false); }, {"X22(18,0)"}},
        NamedCallCase{"metronome port", [](C c) { return c.SetMetronomePort(1); }, {"X22(19,1)"}},
        NamedCallCase{"send port", [](C c) { return c.SetSendPort(2); }, {"X22(20,2)"}},
        NamedCallCase{"real-time port", [](C c) { return c.SetRealTimePort(3); }, {"X22(21,3)"}},
        NamedCallCase{"thru port", [](C c) { return c.SetThruPort(4); }, {"X22(22,4)"}},
        NamedCallCase{"sysex port", [](C c) { return c.SetSysExPort(5); }, {"X22(23,5)"}},
        NamedCallCase{"play filter",
                      [](C c) { return c.SetPlayNotifyFilter(PKM_PROGRAM); },
                      {"X22(13,16)", "X22(24,0)"}},
        NamedCallCase{"record notify filter",
                      [](C c) { return c.SetRecordNotifyFilter(PKM_NOTE_ON); },
                      {"X22(13,2)", "X22(25,0)"}},
        NamedCallCase{"period", [](C c) { return c.SetMinTimerPeriod(3); }, {"X22(26,3)"}},
        NamedCallCase{"input size", [](C c) { return c.SetInputBufferSize(256); }, {"X22(27,256)"}},
        NamedCallCase{"input count", [](C c) { return c.SetInputBufferCount(); }, {"X22(28,0)"}},
        NamedCallCase{"sysex size", [](C c) { return c.SetSysExBufferSize(512); }, {"X22(29,512)"}},
        NamedCallCase{"sysex count", [](C c) { return c.SetSysExBufferCount(); }, {"X22(30,0)"}},
        NamedCallCase{"record filter",
                      [](C c) { return c.SetRecordFilter(PKM_SYSTEM); },
                      {"X22(13,128)", "X22(31,0)"}},
        NamedCallCase{"record sysex", [](C c) { return c.SetRecordSysEx(true); }, {"X22(32,0)"}},
        NamedCallCase{"no sysex", [](C c) { return c.SetRecordSysEx(false); }, {"X22(33,0)"}},
        NamedCallCase{"speed", [](C c) { return c.SetSpeed(2000); }, {"X22(34,2000)"}},
        NamedCallCase{
            "real-time mask", [](C c) { return c.SetRealTimeMask(0xFEFF); }, {"X22(35,65279)"}},
        NamedCallCase{
            "track mask", [](C c) { return c.SetTrackMask(3, PKM_CHANNEL); }, {"X38(14,3,127)"}},
        NamedCallCase{"delay", [](C c) { return c.SetTrackDelay(3, 70000); }, {"X38(36,3,70000)"}},
        NamedCallCase{
            "transpose down", [](C c) { return c.SetTranspose(3, -2); }, {"X38(37,3,254)"}},
        NamedCallCase{
            "channel", [](C c) { return c.SetChannel(3, PKT_CHANNEL_NONE); }, {"X38(38,3,255)"}},
        NamedCallCase{
            "velocity", [](C c) { return c.SetVelocityOffset(3, -1); }, {"X38(39,3,255)"}},
        NamedCallCase{"play count", [](C c) { return c.SetPlayCount(3, 2); }, {"X38(40,3,2)"}},
        NamedCallCase{"masked track",
                      [](C c) { return c.HandInTrack(1, 9, 2, PKM_PROGRAM); },
                      {"X22(13,16)", "X41(9,2)"}}),
    LabelName<NamedCallCase>);

// One call chooses the port, then each of the 16 MIDI channels gets five messages, which makes 81.
// Only the first call and the last channel are compared in full.
TEST(PulsarkNamedCalls, ResetPortPutsEveryChannelBackAtRest) {
    CallLog log;
    EXPECT_TRUE(pulsark::Client(log).ResetPort(1));
    // This has to stop the test on a wrong count, because the slice below starts at entry 76 and
    // would run past the end of a short log.
    ASSERT_EQ(log.calls.size(), 1u + 16 * 5);
    EXPECT_EQ(log.calls[0], "X22(20,1)");
    // Skipping the port call and 15 channels of five leaves 1 + 75 = 76, the start of channel 16.
    // Its status bytes are 0xB0 + 15 = 191 for controllers and 0xE0 + 15 = 239 for pitch bend,
    // whose data 0, 64 is the centre position.
    EXPECT_EQ(std::vector<std::string>(log.calls.begin() + 76, log.calls.end()),
              (std::vector<std::string>{"X28(191,123,0)", "X28(191,1,0)", "X28(191,7,127)",
                                        "X28(191,64,0)", "X28(239,0,64)"}));
}

class PulsarkClient : public LibraryTest {
protected:
    // Supplies the window id that a session is opened with.
    TestWindow window;
};

TEST_F(PulsarkClient, InfoReadsBackWhatTheLibraryWrote) {
    // Built without a log, so its calls go to the real library, which must be configured before
    // the record has ports to show.
    const pulsark::Client library;
    ASSERT_TRUE(library.Configure(LoopbackConfig({1, 2})));
    pulsark::InfoRecord info = library.Info();
    EXPECT_EQ(info.size, 172);
    EXPECT_EQ(info.version, 0x0224);
    EXPECT_EQ(info.driver, "MME");
    EXPECT_EQ(info.portCount, 2);
    // With the next line this spans eleven message numbers, both ends included.
    EXPECT_EQ(info.firstMessage, 0x464);
    EXPECT_EQ(info.lastMessage, 0x46E);
    EXPECT_EQ(info.level, 40);
    EXPECT_TRUE(info.sysEx && info.recording && info.playback);
    EXPECT_EQ(info.oldestProgram, 0x020A);
    // The record carries the configuration string unchanged, so it can be compared with the text
    // handed in.
    EXPECT_EQ(info.portConfig, LoopbackConfig({1, 2}));
    EXPECT_FALSE(info.thru);
    EXPECT_TRUE(info.Compatible(0x0224));

    // A short record reads as zeros past its end.
    uint8_t record[PULSARK_INFO_SIZE];
    // The record is filled completely and then decoded with a shorter length, so the zeros below
    // can come only from the cut and not from the library.
    MIDIVERSION(record, sizeof record);
    pulsark::InfoRecord cut = pulsark::InfoRecord::Decode(record, PKI_LEVEL);
    EXPECT_EQ(cut.level, 0);
    EXPECT_EQ(cut.portConfig, "");
    // A level of zero is below the one required, which alone is enough to refuse the record.
    EXPECT_FALSE(cut.Compatible(0x0224));
}

// The good record sits exactly on the limits, so moving a single field by one step must turn the
// answer.
TEST_F(PulsarkClient, CompatibilityNeedsEveryCondition) {
    pulsark::InfoRecord good;
    good.version = 0x0224;
    good.oldestProgram = 0x020A;
    good.firstMessage = PKN_STOPPED;
    good.lastMessage = PKN_RELEASED;
    good.level = PULSARK_LEVEL;
    EXPECT_TRUE(good.Compatible(0x0224));
    // Each entry spoils one field and leaves the others good, so no condition can hide behind
    // another. The oldest program is set to 0x0225, just above the 0x0224 asked about.
    const std::vector<std::function<void(pulsark::InfoRecord&)>> faults = {
        [](pulsark::InfoRecord& i) { i.version = 0x0223; },
        [](pulsark::InfoRecord& i) { i.oldestProgram = 0x0225; },
        [](pulsark::InfoRecord& i) { i.firstMessage = PKN_STOPPED + 1; },
        [](pulsark::InfoRecord& i) { i.lastMessage = PKN_RELEASED - 1; },
        [](pulsark::InfoRecord& i) { i.level = PULSARK_LEVEL - 1; },
    };
    for (size_t n = 0; n < faults.size(); ++n) {
        // A fresh copy each time keeps the faults from adding up; the index is printed on failure
        // because the functions have no names.
        pulsark::InfoRecord bad = good;
        faults[n](bad);
        EXPECT_FALSE(bad.Compatible(0x0224)) << n;
    }
}

TEST_F(PulsarkClient, SessionHoldsTheLibraryWhileItLives) {
    // The configuration outlasts this temporary client, since it belongs to the library and not to
    // the object that asked for it.
    ASSERT_TRUE(pulsark::Client().Configure(LoopbackConfig({1})));
    {
        pulsark::Session first(window.id());
        ASSERT_TRUE(first.Owned());
        pulsark::Session second(window.id());
        // A session that fails to take the library still exists: it tests false, keeps its own
        // error until ClearError reads it, and can try again later with Take.
        EXPECT_FALSE(second);
        EXPECT_EQ(second.ClearError(), PKE_IN_USE);
        EXPECT_TRUE(first.Release());
        EXPECT_FALSE(first.Release()) << "given back once";
        EXPECT_TRUE(second.Take(window.id()));
    }
    // The second session was the owner when the block closed, so this succeeds only if its
    // destructor released the library.
    pulsark::Session again(window.id());
    EXPECT_TRUE(again) << "the last session gave the library back as it went";
}

TEST_F(PulsarkClient, LoopbackSessionPlaysATrackAndNotesTheStop) {
    // The clock is put under the test's control before the session exists, so that playing
    // advances only when the loop below moves it.
    platform::UseManualClock(true, 1000);
    const size_t before = platform::GlobalBytesInUse();
    {
        // The inner block makes the session's destructor run before the memory count is compared.
        pulsark::LoopbackSession session(2);
        ASSERT_TRUE(session) << session.ClearError();
        // Reset once the devices are open, so that the bytes taken at the end come from playing
        // alone.
        loopback::ResetAll();
        // At 480 ticks a beat and 500000 microseconds a beat, the note-off at tick 480 falls due
        // after 500 ms, well inside the 2000 ms the loop allows.
        ASSERT_TRUE(session.SetTimebase(480));
        ASSERT_TRUE(session.SetTempo(500000));
        // Times are distances from the event before. The closing 0xFF event only marks the end of
        // the track and must not appear among the bytes received.
        ASSERT_TRUE(session.HandInBody(
            Track({{0, {0x91, 60, 100}}, {480, {0x81, 60, 0}}, {0, {0xFF, 0x2F, 0x00}}}), 0));
        ASSERT_TRUE(session.Start());
        // Each turn moves the clock 1 ms and then delivers waiting messages, which lets the
        // session learn of the stop. The bound ends the test even if no stop comes.
        for (int ms = 0; ms < 2000 && !session.stopped(); ++ms) {
            platform::AdvanceManualClock(1);
            platform::DispatchPendingMessages();
        }
        EXPECT_TRUE(session.stopped());
        std::vector<Bytes> got;
        for (auto& r : loopback::Take(0))
            got.push_back(r.bytes);
        EXPECT_EQ(got, (std::vector<Bytes>{{0x91, 60, 100}, {0x81, 60, 0}}))
            << "nothing but the track: no Start, Stop or clock";
    }
    pulsark::Client().Exit(); // the library's own blocks go with the devices
    EXPECT_EQ(platform::GlobalBytesInUse(), before) << "the session freed its blocks";
    // The clock and the loopback devices are shared by the whole process, so both are put back for
    // the tests that follow.
    platform::UseManualClock(false);
    loopback::ResetAll();
}

} // namespace
