#include "world/resource.h"

#include <gtest/gtest.h>

#include <string>

TEST(ResourceName, AcceptsPlainNamesAndRefusesEscapes) {
    using namespace std::string_literals;
    const struct {
        std::string name;
        bool safe;
    } cases[] = {
        {"republic", true},
        {"data/maps/republic.json", true},
        {"characterwalk0001", true},
        {"a.b.c", true},
        {"..a", true},
        {"a..", true},
        {".hidden", true},
        {"dir/x", true},
        {"a b", true},
        {"dir/", false},
        {"a//b", false},
        {"a\x01b", false},
        {"a\tb", false},
        {"a\x7f", false},
        {std::string(RESOURCE_NAME_MAX, 'a'), true},
        {std::string(RESOURCE_NAME_MAX + 1, 'a'), false},
        {"", false},
        {"/etc/passwd", false},
        {"..", false},
        {".", false},
        {"../secret", false},
        {"maps/../../secret", false},
        {"maps/./x", false},
        {"maps/..", false},
        {"maps/.", false},
        {"a\\b", false},
        {"c:x", false},
        {"a\0b"s, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_safe_resource_name(c.name), c.safe) << '"' << c.name << '"';
    // Names typed in the editors have a shorter limit of their own.
    EXPECT_TRUE(is_safe_resource_name(std::string(TYPED_NAME_MAX, 'a'), TYPED_NAME_MAX));
    EXPECT_FALSE(is_safe_resource_name(std::string(TYPED_NAME_MAX + 1, 'a'), TYPED_NAME_MAX));
}

TEST(ResourceName, RefusalIsPrintedWithoutControlBytes) {
    testing::internal::CaptureStdout();
    EXPECT_TRUE(check_resource_name("crate"));
    EXPECT_FALSE(check_resource_name("../\x1b[2Jx"));
    EXPECT_FALSE(check_resource_name(std::string(200, 'b')));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Invalid resource name: ../?[2Jx\n"
                                                      "Invalid resource name: " +
                                                          std::string(RESOURCE_NAME_MAX, 'b') +
                                                          "...\n");
}
