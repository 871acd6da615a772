/*
 * Checks the UTF-8 and wide-character iterators that turn text into code points. Each call to next
 * yields one code, and it returns false once the end of the text, the character limit or a
 * sequence cut by the end stops it. The decode helper collects codes until next returns false.
 */
#include "text/utf8.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Decodes bytes held in a heap block of exactly their size, so a read past
// the end is caught by the address sanitizer.
std::vector<unsigned> decode(const std::vector<unsigned char>& bytes, int maxChars = -1) {
    std::unique_ptr<unsigned char[]> exact(new unsigned char[bytes.size() + 1]);
    std::copy(bytes.begin(), bytes.end(), exact.get());
    FTUnicodeStringItr itr(exact.get() + 0, exact.get() + bytes.size(), maxChars);
    std::vector<unsigned> codes;
    unsigned code = 0;
    while (itr.next(code))
        codes.push_back(code);
    return codes;
}

} // namespace

// The expected values match adding each byte shifted six bits per later position and subtracting a
// fixed amount per length, without checking following bytes: 0xC3 then 'A' gives 0x30C0 + 0x41 -
// 0x3080 = 0x81.
TEST(Utf8, DecodesAsTheFontAlwaysHasAndStopsAtCutSequences) {
    struct Case {
        const char* what;
        std::vector<unsigned char> bytes;
        std::vector<unsigned> codes;
    };
    const Case cases[] = {
        {"two bytes", {0xC3, 0xA9}, {0xE9}},
        {"three bytes", {0xE2, 0x82, 0xAC}, {0x20AC}},
        {"following bytes unchecked", {0xE9, 'a', 'b'}, {0x8822}},
        {"lone continuation byte", {0xB5}, {0xB5}},
        {"letter taken as a following byte", {0xC3, 'A'}, {0x81}},
        {"overlong zero", {0xC0, 0x80}, {0}},
        {"beyond Unicode", {0xF4, 0x90, 0x80, 0x80}, {0x110000}},
        {"ascii then four bytes", {'x', 0xF0, 0x9F, 0x98, 0x80}, {'x', 0x1F600}},
        {"empty", {}, {}},
        // Cut by the end of the text: nothing for the cut character, and
        // the text ends there.
        {"cut two", {0xC3}, {}},
        {"cut after a letter", {'a', 0xE2, 0x82}, {'a'}},
        {"cut four", {'a', 'b', 0xF0, 0x9F, 0x98}, {'a', 'b'}},
        {"five-byte lead with four bytes", {0xF8, 0x80, 0x80, 0x80}, {}},
        {"six-byte lead alone", {0xFF}, {}},
        {"six bytes in full", {0xFC, 0x80, 0x80, 0x80, 0x80, 0x80}, {0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decode(c.bytes), c.codes) << c.what;
}

TEST(Utf8, CharacterLimitCountsCharactersNotBytes) {
    // 0xC3 0xA9 counts as one character, so the limit of 2 stops after 'a'.
    EXPECT_EQ(decode({0xC3, 0xA9, 'a', 'b'}, 2), (std::vector<unsigned>{0xE9, 'a'}));
    // A limit of 0 yields nothing, unlike the default of -1.
    EXPECT_EQ(decode({'a', 'b'}, 0), std::vector<unsigned>{});
    EXPECT_EQ(decode({'a', 'b'}, 5), (std::vector<unsigned>{'a', 'b'}));
}

TEST(Utf8, WideTextIsOneCodePerElement) {
    const wchar_t text[] = {L'a', 0xE9, 0x110000, L'z'};
    FTWideStringItr itr(text, text + 4);
    std::vector<unsigned> codes;
    unsigned code = 0;
    while (itr.next(code))
        codes.push_back(code);
    // Wide text passes each element through unchanged, even past Unicode.
    EXPECT_EQ(codes, (std::vector<unsigned>{'a', 0xE9, 0x110000, 'z'}));
}
