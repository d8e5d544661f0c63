// The host's clocks and sleeps on POSIX systems: CLOCK_MONOTONIC, the local
// time, and a sleep in ppoll on a wake pipe, which wakeCpu writes.
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "machine/host/internal.h"

namespace host {
namespace {

struct Wake {
    int read = -1, write = -1;
};
Wake wake;

}  // namespace

int64_t nowNs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

int64_t localTimeOfDayNs() {
    timespec real;
    clock_gettime(CLOCK_REALTIME, &real);
    tm local;
    time_t seconds = real.tv_sec;
    localtime_r(&seconds, &local);
    int64_t sinceMidnight = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
    return sinceMidnight * 1'000'000'000 + real.tv_nsec;
}

void sleepStart() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
        wake.read = fds[0];
        wake.write = fds[1];
    }
}

void wakeCpu() {
    int saved = errno;
    char byte = 1;
    if (wake.write >= 0 && write(wake.write, &byte, 1) < 0) {
        // The pipe is full: a wake is already pending.
    }
    errno = saved;
}

bool sleepUntilReady(int64_t deadlineNs, int fd, short events) {
    int64_t left = deadlineNs - nowNs();
    if (left <= 0) return false;
    pollfd fds[2] = {{wake.read, POLLIN, 0}, {fd, events, 0}};
    timespec timeout = {time_t(left / 1'000'000'000), long(left % 1'000'000'000)};
    int n = ppoll(fds, fd >= 0 ? 2 : 1, &timeout, nullptr);
    if (n > 0 && (fds[0].revents & POLLIN)) {
        char drain[64];
        while (read(wake.read, drain, sizeof drain) > 0) {
        }
    }
    return n > 0 && fd >= 0 && (fds[1].revents & (events | POLLHUP | POLLERR));
}

void sleepUntil(int64_t deadlineNs) { sleepUntilReady(deadlineNs, -1, 0); }

}  // namespace host
