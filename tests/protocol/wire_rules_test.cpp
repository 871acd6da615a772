// The rules of what a message may hold, which both ends apply.

#include "protocol/wire_rules.h"

#include <gtest/gtest.h>

#include <string>

TEST(SoundName, OnlyPlainNamesPass) {
    EXPECT_TRUE(is_valid_sound_name("hello"));
    EXPECT_TRUE(is_valid_sound_name("it is only a game"));
    EXPECT_TRUE(is_valid_sound_name("A-b_9"));
    EXPECT_TRUE(is_valid_sound_name(std::string(64, 'x')));
    EXPECT_FALSE(is_valid_sound_name(""));
    EXPECT_FALSE(is_valid_sound_name(std::string(65, 'x')));
    EXPECT_FALSE(is_valid_sound_name("../../etc/passwd"));
    EXPECT_FALSE(is_valid_sound_name("a/b"));
    EXPECT_FALSE(is_valid_sound_name("a.ogg"));
    EXPECT_FALSE(is_valid_sound_name("tab\there"));
}

TEST(PeerText, CutsOnCharacterBoundaries) {
    EXPECT_EQ(cut_text("hello", 255), "hello");
    EXPECT_EQ(cut_text(std::string(300, 'a'), 255).size(), 255u);
    // "é" is two bytes: cutting through it drops it whole.
    std::string text = std::string(254, 'a') + "\xc3\xa9" + "b";
    EXPECT_EQ(cut_text(text, 255), std::string(254, 'a'));
    EXPECT_EQ(cut_text(text, 256), std::string(254, 'a') + "\xc3\xa9");
    // Not UTF-8 at all: cut where asked.
    EXPECT_EQ(cut_text(std::string(10, '\x80'), 4).size(), 4u);
}

TEST(PeerText, CleaningRemovesControlBytesAndCutsAtSequenceStart) {
    const std::string e_acute = "\xC3\xA9"; // two bytes
    std::string many;
    for (int i = 0; i < 20; i++)
        many += e_acute;
    struct Case {
        std::string in;
        size_t max;
        std::string out;
    } cases[] = {
        {"bob", 32, "bob"},
        {"\x01"
         "ev\x1b[2Jil\x7f\n",
         32, "ev[2Jil"},
        {std::string(40, 'a'), 32, std::string(32, 'a')},
        // 'a' and fifteen whole characters fit; the sixteenth would be cut.
        {"a" + many, 32, "a" + many.substr(0, 30)},
        {many, 32, many.substr(0, 32)},
        // Not UTF-8 at all: cut where the size says.
        {std::string(40, '\x80'), 32, std::string(32, '\x80')},
        {"", 32, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(clean_text(c.in, c.max), c.out) << c.in;
}
