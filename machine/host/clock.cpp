// Time on the host: the timer's input clock (1,193,182 Hz) counted from the
// local midnight of the day the program started, driven by the monotonic
// clock so that it never goes back. Every wait of the CPU thread sleeps
// until a deadline or a wake (clock_posix.cpp, clock_windows.cpp), so that
// a key from the window or a signal can end it. A poll never sleeps past
// the next frame boundary, where the core scans out.
#include <algorithm>
#include <cstdlib>

#include "machine/backend.h"
#include "machine/host/internal.h"
#include "machine/machine.h"

namespace host {
namespace {

struct Clock {
    int64_t startNs = 0;  // monotonic time at start
    int64_t startSinceMidnightNs = 0;
};
Clock timing;

// A busy-wait on a clock or a port gives up the core between polls. A
// program that paces itself on the clock ends each wait at the first reading
// past its target, so whatever a poll oversleeps is added to the interval.
// Polls with no look at the keyboard between them form one wait. When the
// last waits ended a steady interval apart, the next one is expected to end
// one interval after the last: the poll sleeps straight to just before that
// moment, then in short steps until a little past it. Otherwise a poll
// sleeps 1 ms.
constexpr int64_t PollingSleepNs = 1'000'000;
constexpr int64_t ExpectedEndLeadNs = 1'000'000, ExpectedEndTrailNs = 1'000'000;
constexpr int64_t ExpectedEndStepNs = 30'000;
constexpr int64_t SteadyIntervalNs = 5'000'000, SteadyToleranceNs = 2'000'000;

struct BusyWaits {
    bool inWait = false;
    int64_t lastPoll = 0;  // when the current wait's latest poll woke
    int64_t ends[3] = {};  // ends of the last three waits, newest first
};
BusyWaits busy;

int64_t pollDeadline(int64_t now) {
    int64_t interval = busy.ends[0] - busy.ends[1];
    int64_t before = busy.ends[1] - busy.ends[2];
    bool steady =
        busy.ends[2] != 0 && interval >= SteadyIntervalNs && std::abs(interval - before) < SteadyToleranceNs;
    if (!steady) return now + PollingSleepNs;
    int64_t expected = busy.ends[0] + interval;
    if (now < expected - ExpectedEndLeadNs) return expected - ExpectedEndLeadNs;
    if (now < expected + ExpectedEndTrailNs) return now + ExpectedEndStepNs;
    return now + PollingSleepNs;
}

}  // namespace

void clockStart() {
    timing.startNs = nowNs();
    timing.startSinceMidnightNs = localTimeOfDayNs();
    sleepStart();
}

}  // namespace host

using namespace host;

uint64_t backendClock() {
    int64_t ns = timing.startSinceMidnightNs + (nowNs() - timing.startNs);
    return uint64_t((unsigned __int128)ns * TimerInputHz / 1'000'000'000);
}

// The monotonic time at which the clock reaches t (rounded up, so that it has).
int64_t host::deadlineOf(uint64_t t) {
    if (t == UINT64_MAX) return INT64_MAX;
    return timing.startNs - timing.startSinceMidnightNs +
        int64_t(((unsigned __int128)t * 1'000'000'000 + TimerInputHz - 1) / TimerInputHz);
}

void backendWaitUntil(uint64_t t) {
    int64_t deadline = deadlineOf(t);
    for (;;) {
        checkStop();
        if (nowNs() >= deadline) return;
        sleepUntil(deadline);
    }
}

void host::endBusyWait() {
    if (!busy.inWait) return;
    busy.inWait = false;
    busy.ends[2] = busy.ends[1];
    busy.ends[1] = busy.ends[0];
    busy.ends[0] = busy.lastPoll;
}

void backendPolling(uint64_t notAfter) {
    checkStop();
    busy.inWait = true;
    sleepUntil(std::min(pollDeadline(nowNs()), deadlineOf(notAfter)));
    busy.lastPoll = nowNs();
}

// A key from the window or a signal wakes the CPU (wakeCpu), which ends the sleep.
void backendPollingUntil(uint64_t t) {
    checkStop();
    busy.inWait = true;
    sleepUntil(deadlineOf(t));
    busy.lastPoll = nowNs();
}
