/*
 * Converts between the stored numbers and the texts of times, note names and tempos. The parsers
 * share ReadLong, whose stop position tells them whether a second part follows a ":" or ".". Text
 * without a number counts as 0 and text after the last part read is ignored, so among the parsers
 * only ParseNoteName can refuse its input. ParseBeatTick instead reports whether the time fitted.
 */
#include "editor/editing/text_convert.h"

#include "song/song_ui.h"
#include "song/track_storage.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>

namespace editor::editing {

namespace {

// strtol's reading: leading blanks, a sign, digits up to the first non-digit; `end` is where
// reading stopped (the start when there was no number).
long ReadLong(const char* text, const char** end) {
    char* stop = nullptr;
    errno = 0;
    long v = std::strtol(text, &stop, 10);
    *end = stop;
    return v;
}

} // namespace

// With a timebase of 96, time 200 gives "2:008".
std::string FormatBeatTick(int64_t time, int timebase) {
    if (timebase <= 0)
        timebase = 1;
    return song::Format("%ld:%03ld", long(time / timebase), long(time % timebase));
}

// "2:8" at a timebase of 96 gives 2 * 96 + 8 = 200, and "2" alone gives 192.
BeatTick ParseBeatTick(const std::string& text, int timebase) {
    const char* end = nullptr;
    long beats = ReadLong(text.c_str(), &end);
    long ticks = 0;
    if (*end == ':')
        ticks = ReadLong(end + 1, &end);
    // Wrapping arithmetic keeps the low 24 bits right however large the parts are; the exact
    // sum is only needed to tell whether it fits, which parts this large never do.
    uint64_t wrapped = uint64_t(beats) * uint64_t(int64_t(timebase)) + uint64_t(ticks);
    BeatTick out;
    out.time = static_cast<uint32_t>(wrapped & song::kMaxRecordTime);
    constexpr long kHuge = 1L << 40;
    if (beats > kHuge || beats < -kHuge || ticks > kHuge || ticks < -kHuge) {
        out.fits = false;
    } else {
        // Ticks may be negative or exceed a beat, so only the sum is judged: at 96, "1:-10" is 86
        // and fits, while "0:-1" is -1 and does not.
        int64_t exact = int64_t(beats) * timebase + ticks;
        out.fits = exact >= 0 && exact <= int64_t(song::kMaxRecordTime);
    }
    return out;
}

std::string FormatNoteName(int key, const song::NoteNameTable& names, int middleC) {
    // Masking keeps the key in 0..127. Key 60 with middleC 0 is pitch class 0 in octave 5.
    key &= 0x7F;
    return song::Format("%s%2d", names[size_t(key % 12)], key / 12 + middleC);
}

bool ParseNoteName(const std::string& text, int middleC, uint8_t& key) {
    static const int kLetter[7] = {9, 11, 0, 2, 4, 5, 7}; // A..G
    size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    if (i >= text.size())
        return false;
    char c = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
    if (c < 'A' || c > 'G')
        return false;
    int semitone = kLetter[c - 'A'];
    ++i;
    while (i < text.size() && text[i] == ' ')
        ++i;
    int accidental = 0;
    if (i < text.size()) {
        // The first sign after the letter is the accidental, so "C-1" is C flat in octave 1 and a
        // negative octave needs "C--1".
        if (text[i] == '#' || text[i] == '+') {
            accidental = 1;
            ++i;
        } else if (text[i] == '-' || text[i] == 'b') {
            accidental = -1;
            ++i;
        }
    }
    const char* end = nullptr;
    long octave = ReadLong(text.c_str() + i, &end);
    // The limit keeps the multiplication by 12 small.
    octave = std::clamp<long>(octave, -100000, 100000);
    long value = (octave - middleC) * 12 + semitone + accidental;
    // Out-of-range notes wrap instead of being limited, and the second remainder brings negatives
    // into 0..127. With middleC 0, "C#5" is 61 and "C11" is 132, which becomes 4.
    key = static_cast<uint8_t>(((value % 128) + 128) % 128);
    return true;
}

uint16_t ParseTempo(const std::string& text) {
    const char* end = nullptr;
    long whole = ReadLong(text.c_str(), &end);
    long hundredths = 0;
    if (*end == '.')
        hundredths = ReadLong(end + 1, &end);
    whole = std::clamp<long>(whole, -1000000, 1000000);
    hundredths = std::clamp<long>(hundredths, -1000000, 1000000);
    // Digits after the point are a count, not a fraction: "120.5" is 12005, the same as "120.05".
    long value = whole * 100 + hundredths;
    return static_cast<uint16_t>(std::clamp<long>(value, kMinTempo, kMaxTempo));
}

std::string FormatTempo(uint16_t tempo) {
    return song::Format("%3lu.%02lu", static_cast<unsigned long>(tempo / 100),
                        static_cast<unsigned long>(tempo % 100));
}

} // namespace editor::editing
