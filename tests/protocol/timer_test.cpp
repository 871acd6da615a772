#include "protocol/timer.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

// A raw clock that replays a script of readings; 0 is a failed read.
std::vector<uint64_t> script;
size_t next_reading = 0;

bool scripted_clock(uint64_t& count) {
    uint64_t value = next_reading < script.size() ? script[next_reading++] : 0;
    if (value == 0)
        return false;
    count = value;
    return true;
}

} // namespace

TEST(Timer, StartsNearZeroAndNeverDecreases) {
    zk_init_time();
    double first = zk_get_time();
    EXPECT_GE(first, 0.0);
    EXPECT_LT(first, 1.0);
    double last = first;
    for (int i = 0; i < 10000; i++) {
        double now = zk_get_time();
        ASSERT_GE(now, last);
        last = now;
    }
}

TEST(Timer, ClockSteppingBackKeepsTheLastTime) {
    struct Step {
        uint64_t raw;
        double expected;
    };
    // Microsecond counts from a base of 10 s, as the time of day gives them.
    const Step steps[] = {
        {10500000, 0.5}, {10400000, 0.5}, // stepped back a little
        {9000000, 0.5},                   // back before the start
        {0, 0.5},                         // a failed read
        {12000000, 2.0}, {12000001, 2.000001},
    };
    script = {10000000};
    for (const Step& s : steps)
        script.push_back(s.raw);
    next_reading = 0;
    zk_init_time(scripted_clock, 1e-6);
    for (const Step& s : steps)
        EXPECT_DOUBLE_EQ(zk_get_time(), s.expected) << s.raw;
    zk_init_time();
}
