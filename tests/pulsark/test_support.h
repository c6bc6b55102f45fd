// Shared by the library's tests: a fresh library state for each test, a window that hands
// PKN_BUFFERDONE back as programs must, and the loopback devices' config strings.
#pragma once

#include "platform/messages.h"
#include "pulsark/pulsark.h"

#include <cctype>
#include <gtest/gtest.h>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace pulsark_test {

// Gives ownership back, closes every device and clears the error, so tests don't see each
// other's state.
void ResetLibrary();
// Library-wide settings outlive the owner: back to their load values.
void ResetLoadSettings();

using Bytes = std::vector<uint8_t>;
// A track body from (delta, event bytes) pairs.
Bytes Track(std::initializer_list<std::pair<uint32_t, Bytes>> events);

// "D0,<checksum of Loopback Out n>" and the like.
std::string LoopbackConfig(const std::vector<int>& outputs, int input = 0);
uint16_t Checksum(const std::string& name);

struct Posted {
    uint32_t message;
    uintptr_t wParam;
    intptr_t lParam;
};

// A window whose procedure records every message and hands PKN_BUFFERDONE to X31.
class TestWindow {
public:
    TestWindow();
    ~TestWindow();
    platform::WindowId id() const { return id_; }
    std::vector<Posted> received;
    bool passBufferDone = true;

private:
    platform::WindowId id_ = 0;
};

// Names parameterised cases after their labels ("a changed name" -> "AChangedName").
template <typename Case> std::string LabelName(const ::testing::TestParamInfo<Case>& info) {
    std::string name;
    bool upper = true;
    for (char c : std::string(info.param.label)) {
        if (std::isalnum(static_cast<unsigned char>(c))) {
            name += upper ? char(std::toupper(static_cast<unsigned char>(c))) : c;
            upper = false;
        } else {
            upper = true;
        }
    }
    return name;
}

class LibraryTest : public ::testing::Test {
protected:
    void SetUp() override { ResetLibrary(); }
    void TearDown() override { ResetLibrary(); }
};

} // namespace pulsark_test
