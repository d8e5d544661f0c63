#pragma once
// The clocks the benchmarks read, in seconds: CLOCK_MONOTONIC for wall time,
// CLOCK_PROCESS_CPUTIME_ID for the whole process, a thread's CPU clock.
#include <ctime>

inline double seconds(clockid_t clock) {
    timespec ts;
    clock_gettime(clock, &ts);
    return double(ts.tv_sec) + ts.tv_nsec * 1e-9;
}
