// Time on the host: the timer's input clock (1,193,182 Hz) counted from the
// local midnight of the day the program started, driven by the monotonic
// clock so that it never goes back. Every wait of the CPU thread sleeps in
// ppoll on a wake pipe, so that a key from the window or a signal can end it.
// A poll never sleeps past the next frame boundary, where the core scans out.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "machine/backend.h"
#include "machine/host/internal.h"
#include "machine/machine.h"

namespace host {
namespace {

struct Clock {
    int64_t startNs = 0;  // monotonic time at start
    int64_t startSinceMidnightNs = 0;
    int wakeRead = -1, wakeWrite = -1;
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

int64_t monotonicNs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

}  // namespace

int64_t nowNs() { return monotonicNs(); }

void clockStart() {
    timing.startNs = monotonicNs();
    timespec real;
    clock_gettime(CLOCK_REALTIME, &real);
    tm local;
    time_t seconds = real.tv_sec;
    localtime_r(&seconds, &local);
    int64_t sinceMidnight = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
    timing.startSinceMidnightNs = sinceMidnight * 1'000'000'000 + real.tv_nsec;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
        timing.wakeRead = fds[0];
        timing.wakeWrite = fds[1];
    }
}

void wakeCpu() {
    int saved = errno;
    char byte = 1;
    if (timing.wakeWrite >= 0 && write(timing.wakeWrite, &byte, 1) < 0) {
        // The pipe is full: a wake is already pending.
    }
    errno = saved;
}

bool sleepUntil(int64_t deadlineNs, int fd, short events) {
    int64_t left = deadlineNs - monotonicNs();
    if (left <= 0) return false;
    pollfd fds[2] = {{timing.wakeRead, POLLIN, 0}, {fd, events, 0}};
    timespec timeout = {time_t(left / 1'000'000'000), long(left % 1'000'000'000)};
    int n = ppoll(fds, fd >= 0 ? 2 : 1, &timeout, nullptr);
    if (n > 0 && (fds[0].revents & POLLIN)) {
        char drain[64];
        while (read(timing.wakeRead, drain, sizeof drain) > 0) {
        }
    }
    return n > 0 && fd >= 0 && (fds[1].revents & (events | POLLHUP | POLLERR));
}

}  // namespace host

using namespace host;

uint64_t backendClock() {
    int64_t ns = timing.startSinceMidnightNs + (monotonicNs() - timing.startNs);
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
        keyboardDeliverDue();
        if (monotonicNs() >= deadline) return;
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
    keyboardDeliverDue();
    busy.inWait = true;
    sleepUntil(std::min(pollDeadline(monotonicNs()), deadlineOf(notAfter)));
    busy.lastPoll = monotonicNs();
}
