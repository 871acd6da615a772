#include "support/gl_window.h"

#include <gtest/gtest.h>

// The display the client's tests draw on clears and reads back as expected.
TEST(TestWindow, ClearsAndReadsBack) {
    test_support::GLWindow window;
    ZK_REQUIRE_GL(window);
    window.clear(1, 0, 0);
    EXPECT_TRUE(test_support::near(window.pixel(400, 300), 255, 0, 0, 2));
    EXPECT_EQ(window.count_near(0, 0, 10, 10, 255, 0, 0, 2), 100);
}
