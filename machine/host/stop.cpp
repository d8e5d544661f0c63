// Ending the program on a signal, on every system. The stop signals
// (machine/stop_signals.h: on POSIX systems blocked in every thread from the
// start, on Windows the console's control events; the crashes and SIGPIPE
// are host_posix.cpp's) are read by a thread of its own.
//
// The first signal is recorded and wakes the CPU thread: the program ends at
// its next backend call that waits or meets the world (or the one it waits
// in) through dosExit, so its exit procedures run; then hostMain ends the
// process as the signal would (its default action: a core where it makes
// one; on Windows Ctrl+C's exit code). A second signal ends the process at
// once, with the terminal restored; only the exit procedures already under
// way get a moment to finish, so that two signals back to back leave no
// temporary file. A process still there a few seconds after the first
// signal is ended the same way, whatever it waits in.
#include <algorithm>
#include <atomic>
#include <thread>

#include "machine/host/internal.h"
#include "machine/machine.h"
#include "machine/stop_signals.h"

namespace host {
namespace {

// How long a second signal lets the exit procedures finish.
constexpr int64_t ExitProcsGraceNs = 250'000'000;

struct Stop {
    std::atomic<int> signal{0};  // read and set across threads
    bool exiting = false;        // CPU thread: dosExit has been called for it
    std::atomic<bool> programEnded{false};
};
Stop stop;

// The next signal, 0 if none arrived before the deadline.
int nextSignal(int64_t deadlineNs) {
    if (deadlineNs == INT64_MAX) return nextStopSignal(-1);
    return nextStopSignal(int(std::max<int64_t>(deadlineNs - nowNs(), 0) / 1'000'000) + 1);
}

void watchSignals() {
    int64_t endAt = INT64_MAX;  // when the process is ended at once
    bool second = false;
    for (;;) {
        // After a second signal, looks every 5 ms whether the exit procedures have run.
        int signal = nextSignal(second ? std::min(endAt, nowNs() + 5'000'000) : endAt);
        if (signal != 0 && stop.signal == 0) {
            setStopSignal(signal);
            endAt = nowNs() + StopGraceNs;
        } else if (signal != 0 && !second) {
            second = true;
            endAt = std::min(endAt, nowNs() + ExitProcsGraceNs);
        }
        if (nowNs() >= endAt || (second && programEnded())) endBySignal(stop.signal);
    }
}

}  // namespace

void stopStart() {
    // On POSIX systems threads created from here on inherit the mask.
    if (catchStopSignals()) std::thread(watchSignals).detach();
}

[[noreturn]] void endBySignal(int signal) {
    terminalRestore();
    endAsSignalDoes(signal);
}

int stopSignal() { return stop.signal; }

void setStopSignal(int signal) {
    stop.signal = signal;
    wakeCpu();
}

void checkStop() {
    // After its end the program has no exit path left to take (the window's hold).
    if (stop.signal == 0 || stop.exiting || stop.programEnded) return;
    stop.exiting = true;
    dosExit(uint8_t(128 + stop.signal));
}

void setProgramEnded() { stop.programEnded = true; }

bool programEnded() { return stop.programEnded; }

}  // namespace host
