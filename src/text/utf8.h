#pragma once

#include <array>
#include <cstdint>

// Reads the code points of UTF-8 bytes in [begin, end), at most `maxChars`
// of them when it is not negative. The text comes from other players, so a
// sequence that the end cuts short (a lead byte claiming more bytes than
// remain) yields nothing and ends the text: no byte past `end` is read.
// Following bytes are otherwise taken as they come, unchecked, so C3 41
// reads as one character, and a stray continuation byte stands for itself.
class FTUnicodeStringItr {
public:
    // Sequence length by lead byte.
    static constexpr std::array<unsigned char, 256> utf8bytes = [] {
        std::array<unsigned char, 256> lengths{};
        for (unsigned b = 0; b < 256; b++)
            lengths[b] = b < 0xC0   ? 1
                         : b < 0xE0 ? 2
                         : b < 0xF0 ? 3
                         : b < 0xF8 ? 4
                         : b < 0xFC ? 5
                                    : 6;
        return lengths;
    }();
    // What the bytes' marker bits add up to, by sequence length.
    static constexpr uint32_t offsetsFromUTF8[6] = {
        0x00000000u, 0x00003080u, 0x000E2080u, 0x03C82080u, 0xFA082080u, 0x82082080u,
    };

    FTUnicodeStringItr(const unsigned char* begin, const unsigned char* end, int maxChars = -1)
        : pos(begin), end(end), left(maxChars) {}
    FTUnicodeStringItr(const char* begin, const char* end, int maxChars = -1)
        : FTUnicodeStringItr(reinterpret_cast<const unsigned char*>(begin),
                             reinterpret_cast<const unsigned char*>(end), maxChars) {}

    // The next code point; false at the end of the text.
    bool next(unsigned& code) {
        if (pos >= end || left == 0)
            return false;
        unsigned n = utf8bytes[*pos];
        if (unsigned(end - pos) < n) {
            pos = end;
            return false;
        }
        uint32_t value = 0;
        for (unsigned i = 0; i < n; i++) {
            if (i > 0)
                value <<= 6;
            value += *pos++;
        }
        code = value - offsetsFromUTF8[n - 1];
        if (left > 0)
            left--;
        return true;
    }

private:
    const unsigned char* pos;
    const unsigned char* end;
    int left;
};

// The same over wide characters, each element one code point.
class FTWideStringItr {
public:
    FTWideStringItr(const wchar_t* begin, const wchar_t* end, int maxChars = -1)
        : pos(begin), end(end), left(maxChars) {}

    bool next(unsigned& code) {
        if (pos >= end || left == 0)
            return false;
        code = unsigned(*pos++);
        if (left > 0)
            left--;
        return true;
    }

private:
    const wchar_t* pos;
    const wchar_t* end;
    int left;
};
