// Track bytes built by tests and benchmarks: a delta time as the variable-length quantity of a
// Standard MIDI File track.
#pragma once

#include <cstdint>
#include <vector>

namespace qvbx_test {

inline void PutQuantity(std::vector<uint8_t>& out, uint32_t v) {
    uint8_t groups[5];
    int n = 0;
    do {
        groups[n++] = uint8_t(v & 0x7F);
        v >>= 7;
    } while (v != 0);
    while (n-- > 0)
        out.push_back(uint8_t(groups[n] | (n > 0 ? 0x80 : 0)));
}

} // namespace qvbx_test
