// The progress meter's arithmetic: what it shows for a range and position.
#pragma once

namespace setup {

// A range of 0 counts as range 1 at position 0; a position past the range shows the range.
inline unsigned MeterPercent(unsigned position, unsigned range) {
    if (range == 0)
        return 0;
    if (position > range)
        position = range;
    return static_cast<unsigned>(static_cast<unsigned long long>(position) * 100 / range);
}

// Width in pixels of the filled part of a meter `width` pixels wide.
inline int MeterFillWidth(int width, unsigned position, unsigned range) {
    if (range == 0 || width <= 0)
        return 0;
    if (position > range)
        position = range;
    return static_cast<int>(static_cast<long long>(width) * position / range);
}

} // namespace setup
