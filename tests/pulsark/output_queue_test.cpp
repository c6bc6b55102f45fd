#include "pulsark/output_queue.h"
#include "pulsark/output_sending.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <thread>
#include <vector>
#include <ostream>

using pulsark::OutputQueue;

namespace {

// A device that takes messages only while `ready` is set.
std::vector<uint32_t> sent;
bool ready = true;
// A busy device records nothing, so a message that is retried later shows up once. 0xBAD is
// recorded before it is refused, which lets a test see that it was tried.
platform::MMRESULT FakeSend(platform::HMIDIOUT, uint32_t message) {
    if (!ready)
        return platform::MIDIERR_NOTREADY;
    sent.push_back(message);
    return message == 0xBAD ? platform::MMSYSERR_ERROR : platform::MMSYSERR_NOERROR;
}

TEST(PulsarkOutputQueue, HoldsAtMost127AndSendsThemInOrder) {
    OutputQueue queue;
    std::atomic<platform::MMRESULT> last{0};
    sent.clear();
    ready = false;
    int stored = 0;
    // The 73 messages that do not fit are turned away and do not push out older ones, so 0 to 126
    // are what gets sent later.
    for (uint32_t i = 0; i < 200; ++i)
        stored += queue.Enqueue(nullptr, i);
    EXPECT_EQ(stored, 127);
    EXPECT_EQ(queue.Size(), 127u);
    EXPECT_TRUE(queue.Flush(&FakeSend, last)) << "the busy device keeps them";
    EXPECT_EQ(last.load(), platform::MIDIERR_NOTREADY);
    ready = true;
    EXPECT_FALSE(queue.Flush(&FakeSend, last));
    ASSERT_EQ(sent.size(), 127u);
    for (uint32_t i = 0; i < 127; ++i)
        ASSERT_EQ(sent[i], i);
    EXPECT_TRUE(queue.Empty());
}

TEST(PulsarkOutputQueue, ARefusedMessageIsDroppedAndTheRestGoOn) {
    OutputQueue queue;
    std::atomic<platform::MMRESULT> last{0};
    sent.clear();
    ready = true;
    queue.Enqueue(nullptr, 1);
    queue.Enqueue(nullptr, 0xBAD);
    queue.Enqueue(nullptr, 3);
    EXPECT_FALSE(queue.Flush(&FakeSend, last));
    EXPECT_EQ(sent, (std::vector<uint32_t>{1, 0xBAD, 3}));
    EXPECT_EQ(last.load(), 0u) << "the last answer counts";
}

TEST(PulsarkOutputQueue, ProducersOnSeveralThreadsLoseNothingThatFits) {
    OutputQueue queue;
    std::atomic<platform::MMRESULT> last{0};
    std::atomic<int> stored{0};
    std::atomic<bool> done{false};
    sent.clear();
    std::thread consumer([&] {
        // `done` is read before Empty. It is set after the producers have ended, so an empty queue
        // seen after it is final; testing `done` alone could leave the last messages behind.
        while (!done.load() || !queue.Empty())
            queue.Flush(
                [](platform::HMIDIOUT, uint32_t message) {
                    sent.push_back(message);
                    return platform::MMRESULT{0};
                },
                last);
    });
    std::vector<std::thread> producers;
    for (uint32_t t = 0; t < 3; ++t)
        producers.emplace_back([&, t] {
            // The upper half names the producer and the lower half counts its messages, so order
            // can be checked per producer afterwards.
            for (uint32_t i = 0; i < 2000; ++i)
                stored += queue.Enqueue(nullptr, t << 16 | i);
        });
    for (auto& p : producers)
        p.join();
    done = true;
    consumer.join();
    // A full queue may refuse messages, so the total is compared with the number stored, not with
    // 6000.
    EXPECT_EQ(int(sent.size()), stored.load());
    // Each producer's messages arrive in its own order.
    for (uint32_t t = 0; t < 3; ++t) {
        int64_t previous = -1;
        for (uint32_t message : sent)
            if (message >> 16 == t) {
                // Numbers must rise but may skip, as refused messages leave gaps. Starting from -1
                // lets message 0 pass.
                ASSERT_GT(int64_t(message & 0xFFFF), previous);
                previous = message & 0xFFFF;
            }
    }
}

// A slot keeps the status in its low byte and the key in its high byte: key 60 on status 0x91 is
// 0x3C91. Zero marks a free slot.
struct HeldCase {
    const char* label;
    std::vector<uint32_t> messages;
    std::vector<uint16_t> held; // nonzero slots, in slot order
};
// CTest lists a case by this, not by its bytes.
void PrintTo(const HeldCase& c, std::ostream* os) {
    *os << c.label;
}

class PulsarkHeldNotes : public ::testing::TestWithParam<HeldCase> {};

TEST_P(PulsarkHeldNotes, FollowsNoteOnsAndOffs) {
    pulsark::HeldNotes held{};
    for (uint32_t m : GetParam().messages)
        pulsark::UpdateHeldNotes(held, m);
    std::vector<uint16_t> slots;
    for (uint16_t slot : held)
        if (slot != 0)
            slots.push_back(slot);
    EXPECT_EQ(slots, GetParam().held) << GetParam().label;
}

uint32_t Msg(uint8_t status, uint8_t key, uint8_t velocity) {
    return status | uint32_t(key) << 8 | uint32_t(velocity) << 16;
}

// In the last row key 1 takes the first slot and key 2 the second. Releasing key 1 frees the
// first, where key 3 goes, so 0x0390 comes before 0x0290.
INSTANTIATE_TEST_SUITE_P(
    PulsarkRules, PulsarkHeldNotes,
    ::testing::Values(
        HeldCase{"note-on held", {Msg(0x91, 60, 100)}, {0x3C91}},
        HeldCase{"0x8n frees it", {Msg(0x91, 60, 100), Msg(0x81, 60, 0)}, {}},
        HeldCase{"velocity 0 frees it", {Msg(0x91, 60, 100), Msg(0x91, 60, 0)}, {}},
        HeldCase{"other channel untouched", {Msg(0x91, 60, 100), Msg(0x82, 60, 0)}, {0x3C91}},
        HeldCase{"controllers ignored", {Msg(0xB0, 7, 100), Msg(0xC0, 5, 0)}, {}},
        HeldCase{"freed slot reused",
                 {Msg(0x90, 1, 1), Msg(0x90, 2, 1), Msg(0x80, 1, 0), Msg(0x90, 3, 1)},
                 {0x0390, 0x0290}}),
    pulsark_test::LabelName<HeldCase>);

TEST(PulsarkHeldNotesLimit, The65thNoteIsPlayedButNotRemembered) {
    pulsark::HeldNotes held{};
    for (uint8_t key = 0; key < 65; ++key)
        pulsark::UpdateHeldNotes(held, Msg(0x90, key, 100));
    // The 64 notes that came first keep their slots; the extra one must not overwrite any of them.
    for (uint8_t key = 0; key < 64; ++key)
        EXPECT_EQ(held[key], uint16_t(0x90 | key << 8));
    pulsark::UpdateHeldNotes(held, Msg(0x80, 64, 0)); // the 65th: nothing to free
    pulsark::UpdateHeldNotes(held, Msg(0x80, 0, 0));
    EXPECT_EQ(held[0], 0);
}

} // namespace
