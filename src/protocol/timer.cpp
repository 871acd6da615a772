/*
 * Keeps one process-wide clock in seconds. zk_init_time picks a raw counting source and its
 * resolution and stores the source's current count as the base. zk_get_time scales later counts
 * from that base and returns the largest value seen so far. Before zk_init_time runs, the base is
 * 0, so times count from the time-of-day zero.
 */
#include "protocol/timer.h"

#include <sys/time.h>
#include <time.h>

static bool read_monotonic(uint64_t& count) {
    timespec ts;
    if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0)
        return false;
    // Counts in nanoseconds: 2 s and 500 ns give 2000000500.
    count = uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec);
    return true;
}

static bool read_time_of_day(uint64_t& count) {
    timeval tv;
    if (gettimeofday(&tv, nullptr) != 0)
        return false;
    count = uint64_t(tv.tv_sec) * 1000000u + uint64_t(tv.tv_usec);
    return true;
}

static bool monotonic = false;
static RawClock source = read_time_of_day;
static double resolution = 1e-6;
static uint64_t base = 0;
static double last_time = 0.0;

void zk_init_time() {
    uint64_t probe;
    if (read_monotonic(probe))
        monotonic = true;
    if (monotonic)
        zk_init_time(read_monotonic, 1e-9);
    else
        zk_init_time(read_time_of_day, 1e-6);
}

void zk_init_time(RawClock new_source, double new_resolution) {
    source = new_source;
    resolution = new_resolution;
    // Cleared first because a failed read does not write it, so a failed start counts from zero
    // rather than from an older base.
    base = 0;
    source(base);
    last_time = 0.0;
}

double zk_get_time() {
    uint64_t now;
    if (!source(now))
        return last_time;
    // The time of day can be stepped back; callers that subtract times or
    // run catch-up loops must never see a negative interval.
    double elapsed = now > base ? double(now - base) * resolution : 0.0;
    if (elapsed > last_time)
        last_time = elapsed;
    return last_time;
}
