/*
 * Converts between System Exclusive bytes and hexadecimal text, in both directions and without
 * keeping any state. Reading comes in a tolerant form for text people type or paste and a strict
 * form for stored requests, and both turn characters into values through Digit. The three writers
 * share AppendByte, so they all produce upper-case pairs and differ only in separators and in how
 * they limit length.
 */
#include "editor/sysex/hex_text.h"

namespace editor::sysex {

namespace {

int Digit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

const char kHex[] = "0123456789ABCDEF";

void AppendByte(std::string& out, uint8_t b) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
}

} // namespace

HexText ParseHexText(std::string_view text, size_t limit) {
    HexText result;
    size_t i = 0;
    // The limit is tested before each character, so a bad character lying after the last wanted
    // byte is not seen and does not make the text invalid.
    while (i < text.size() && result.bytes.size() < limit) {
        char c = text[i];
        if (c == '\0')
            break;
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            ++i;
        } else if (c == ';') {
            while (i < text.size() && text[i] != '\n' && text[i] != '\r' && text[i] != '\0')
                ++i;
        } else if (int high = Digit(c); high >= 0) {
            ++i;
            // A lone digit is a whole byte: "F0 4 1" gives F0, 04, 01, while "F041" gives F0, 41.
            int low = i < text.size() ? Digit(text[i]) : -1;
            if (low >= 0) {
                result.bytes.push_back(uint8_t(high << 4 | low));
                ++i;
            } else {
                result.bytes.push_back(uint8_t(high));
            }
        } else {
            result.invalid = true;
            // The count is kept before the bytes are dropped, so a caller can tell text that was
            // wrong from the start (0) from text that went wrong after some bytes.
            result.readBeforeInvalid = result.bytes.size();
            result.bytes.clear();
            break;
        }
    }
    return result;
}

Bytes DecodeRequestPairs(std::string_view text, size_t limit) {
    Bytes bytes;
    for (size_t i = 0; i + 1 < text.size() && bytes.size() < limit; i += 2) {
        int high = Digit(text[i]);
        int low = Digit(text[i + 1]);
        if (high < 0 || low < 0)
            break;
        bytes.push_back(uint8_t(high << 4 | low));
    }
    return bytes;
}

std::string FormatClipboardText(const uint8_t* data, size_t size) {
    std::string out;
    // Three characters per byte, plus one more for each full line, whose CR LF replaces a single
    // space: 17 bytes reserve 53 characters.
    out.reserve(size * 3 + size / 16 * 2);
    for (size_t i = 0; i < size; ++i) {
        AppendByte(out, data[i]);
        bool lineEnds = (i % 16 == 15) || i + 1 == size;
        out += lineEnds ? "\r\n" : " ";
    }
    return out;
}

std::string FormatCompact(const Bytes& bytes, size_t maxChars) {
    std::string out;
    for (uint8_t b : bytes) {
        if (out.size() + 2 > maxChars)
            break;
        AppendByte(out, b);
    }
    return out;
}

std::string FormatSpaced(const Bytes& bytes, size_t maxChars) {
    std::string out;
    for (uint8_t b : bytes) {
        if (out.size() + 3 > maxChars)
            break;
        AppendByte(out, b);
        out += ' ';
    }
    return out;
}

} // namespace editor::sysex
