// A stand-in for the MIDI library in the play-sequence tests: records each export called, with
// its arguments, and fails the exports it is told to fail.
#pragma once

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "player/library_info.h"
#include "player/midi_library.h"
#include "player/prompts.h"

namespace player_test {

// Scripts failures and keeps the order of calls for a test to check. Most exports go through Call,
// which logs the text and picks the result. X13 and X34 log directly, so `failing` has no effect
// on them, and MIDIVERSION is not logged at all.
class FakeLibrary : public player::MidiLibrary {
public:
    std::vector<std::string> calls;
    std::set<std::string> failing; // export names that return 0
    uint16_t errorCode = PKE_IN_USE;
    std::string errorText = "Another program is using the MIDI devices";
    uint16_t portCount = 1;
    bool open = false;

    // Empties the log as it hands it over, so the next check sees just the calls made since; Only
    // leaves the log as it was.
    std::vector<std::string> Take() { return std::exchange(calls, {}); }
    // Calls whose names start with `prefix`.
    std::vector<std::string> Only(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const auto& c : calls)
            if (c.compare(0, prefix.size(), prefix) == 0)
                out.push_back(c);
        return out;
    }

    uint16_t MIDIVERSION(void* buffer, uint16_t size) override {
        uint8_t b[PULSARK_INFO_SIZE] = {};
        // Stores the low byte first, so 0x0102 goes in as 02 01.
        auto word = [&](size_t at, uint16_t v) {
            b[at] = uint8_t(v);
            b[at + 1] = uint8_t(v >> 8);
        };
        word(PKI_SIZE, PULSARK_INFO_SIZE);
        word(PKI_VERSION, PULSARK_VERSION);
        std::memcpy(b + PKI_DRIVER, "MME", PKI_DRIVER_LENGTH);
        word(PKI_PORTS, portCount);
        word(PKI_FIRST_MESSAGE, PKN_STOPPED);
        word(PKI_LAST_MESSAGE, PKN_RELEASED);
        word(PKI_LEVEL, PULSARK_LEVEL);
        word(PKI_PLAYBACK, 1);
        word(PKI_OLDEST_PROGRAM, PULSARK_OLDEST_PROGRAM);
        std::memcpy(b + PKI_CONFIG, "D0,65535", 9);
        // A caller with a smaller buffer gets just the leading `size` bytes.
        std::memcpy(buffer, b, std::min<size_t>(size, sizeof b));
        return 0x224;
    }
    int X04(const char* c) override { return Call("X04(" + std::string(c ? c : "null") + ")"); }
    int X10() override {
        // Cleared before the result is chosen, so `open` drops to false even when X10 is told to
        // fail; X40 sets it only on success.
        open = false;
        return Call("X10");
    }
    int X11() override { return Call("X11"); }
    uint16_t X13(char* buffer, uint16_t size) override {
        calls.push_back("X13");
        if (buffer && size) {
            // strncpy adds no terminator when the text fills the space, hence the explicit zero in
            // the last byte.
            std::strncpy(buffer, errorText.c_str(), size - 1);
            buffer[size - 1] = '\0';
        }
        return errorCode;
    }
    int X16() override { return Call("X16"); }
    int X21(uint16_t t) override { return Call("X21(" + std::to_string(t) + ")"); }
    int X22(uint16_t code, uint16_t value) override {
        return Call("X22(" + std::to_string(code) + "," + std::to_string(value) + ")");
    }
    int X27() override { return Call("X27"); }
    int X28(uint16_t s, uint16_t d1, uint16_t d2) override {
        return Call("X28(" + std::to_string(s) + "," + std::to_string(d1) + "," +
                    std::to_string(d2) + ")");
    }
    int X31(uint16_t kind, intptr_t) override { return Call("X31(" + std::to_string(kind) + ")"); }
    void X34() override { calls.push_back("X34"); }
    int X40(uint32_t) override {
        int r = Call("X40");
        if (r)
            open = true;
        return r;
    }
    int X41(uint32_t, uint32_t length, uint16_t id) override {
        // The first argument is not recorded, nor are X40's argument and X31's second, so tests
        // cannot compare them.
        return Call("X41(" + std::to_string(length) + "," + std::to_string(id) + ")");
    }
    int X43(uint32_t us) override { return Call("X43(" + std::to_string(us) + ")"); }
    int X45() override { return Call("X45"); }

    // The call an option of X22 is recorded as.
    static std::string Option(uint16_t code, uint16_t value = 0) {
        // Has to match what X22 logs character for character: Option(7) gives "X22(7,0)".
        return "X22(" + std::to_string(code) + "," + std::to_string(value) + ")";
    }

private:
    int Call(const std::string& call) {
        calls.push_back(call);
        // Matches on the text before the bracket, so "X22" in `failing` fails that export whatever
        // its arguments. The call is logged either way.
        std::string name = call.substr(0, call.find('('));
        return failing.count(name) ? 0 : 1;
    }
};

} // namespace player_test
