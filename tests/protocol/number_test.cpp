/*
 * Checks that string_to_int reads the leading decimal integer, skipping spaces and a sign and
 * ignoring trailing text, and returns the fallback when none fits an int.
 */
#include "protocol/number.h"

#include <gtest/gtest.h>

TEST(StringToInt, ReadsTheLeadingNumber) {
    struct Case {
        const char* text;
        int expected;
    };
    // -5 is the fallback; "0x10" stops at the 'x', so only its leading 0 is read.
    const Case cases[] = {
        {"7000", 7000},
        {"  80", 80},
        {"+80", 80},
        {"-1", -1},
        {"12ab", 12},
        {"70000", 70000},
        {"", -5},
        {"ab", -5},
        {" ", -5},
        {"2147483647", 2147483647},
        {"2147483648", -5},
        {"-2147483649", -5},
        {"99999999999", -5},
        {"0x10", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(string_to_int(c.text, -5), c.expected) << '"' << c.text << '"';
}
