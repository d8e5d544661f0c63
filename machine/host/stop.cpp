// Ending the program on SIGINT, SIGTERM or SIGHUP: the signal handler
// (host.cpp) records the signal and wakes the CPU thread; the program ends at
// its next backend call that waits or meets the world, through dosExit, so
// its exit procedures run. One that has not ended a few seconds later is
// ended by the main thread.
#include <csignal>
#include <unistd.h>

#include "machine/host/internal.h"
#include "machine/machine.h"

namespace host {
namespace {

// A program that does not end within this time after a signal is ended here.
constexpr int64_t StopGraceNs = 3'000'000'000;

struct Stop {
    volatile sig_atomic_t signal = 0;
    bool exiting = false;  // CPU thread: dosExit has been called for it
    int64_t seenNs = 0;    // main thread: when it first saw the signal
};
Stop stop;

}  // namespace

int stopSignal() { return stop.signal; }

void setStopSignal(int signal) {
    stop.signal = signal;
    wakeCpu();
}

void checkStop() {
    if (stop.signal == 0 || stop.exiting) return;
    stop.exiting = true;
    dosExit(uint8_t(128 + stop.signal));
}

void endIfStopIgnored() {
    if (stop.signal == 0) return;
    if (stop.seenNs == 0) stop.seenNs = nowNs();
    if (nowNs() - stop.seenNs < StopGraceNs) return;
    terminalRestore();
    _exit(128 + stop.signal);
}

}  // namespace host
