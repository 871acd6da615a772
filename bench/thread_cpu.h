#pragma once

// The calling thread's own CPU time, which other work on the machine does
// not inflate the way it does wall time.

#include <ctime>

namespace bench_support {

inline double thread_cpu_seconds() {
    timespec now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

} // namespace bench_support
