#pragma once

#include <cstdint>

// Seconds since zk_init_time, from the monotonic clock when the system has
// one, else from the time of day. Never goes backwards for callers, even
// when the time of day is stepped back.
void zk_init_time();
double zk_get_time();

// Starts the clock on another raw source (counts of `resolution` seconds),
// so that a clock stepping backwards can be exercised.
using RawClock = bool (*)(uint64_t& count);
void zk_init_time(RawClock source, double resolution);
