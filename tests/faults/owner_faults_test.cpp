// The program that owns the library is killed while it plays: the next program takes the
// library at once, and plays.
#include "tests/faults/fault_support.h"

#include "platform/messages.h"
#include "pulsark/device_config.h"
#include "pulsark/pulsark.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace {

std::string LoopbackOut1() {
    return "D0," + std::to_string(pulsark::NameChecksum("Loopback Out 1"));
}

TEST(OwnerKilled, AnotherProgramTakesTheLibraryAtOnce) {
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        faults::Child owner({faults::Program("fault_owner"), LoopbackOut1()});
        ASSERT_TRUE(owner.WaitForLine("playing\n")) << owner.Output();
        EXPECT_EQ(X40(0), 0);
        EXPECT_EQ(X13(nullptr, 0), PKE_IN_USE) << "the library is in use by the player";

        owner.Kill();
        owner.Wait();
        // No waiting, no clean-up by the dead program: the lock went with it.
        ASSERT_EQ(X04(LoopbackOut1().c_str()), 1) << X13(nullptr, 0);
        ASSERT_EQ(X40(0), 1) << X13(nullptr, 0);
        EXPECT_EQ(X28(0x90, 60, 100), 1);
        EXPECT_EQ(X28(0x80, 60, 0), 1);
        ASSERT_EQ(X10(), 1);
        X34();
        platform::DispatchPendingMessages();
    }
}

} // namespace
