// Ending the program on a signal. Every signal whose default action ends the
// process, apart from the crashes and SIGPIPE (host.cpp), is blocked in every
// thread from the start and read by a thread of its own, so that no call of
// the program or of a library is interrupted by it. A signal ignored at
// start (nohup, a shell's background job) is left ignored.
//
// The first signal is recorded and wakes the CPU thread: the program ends at
// its next backend call that waits or meets the world (or the one it waits
// in) through dosExit, so its exit procedures run; then hostMain ends the
// process as the signal would (its default action: a core where it makes
// one). A second signal ends the process at once, with the terminal
// restored; only the exit procedures already under way get a moment to
// finish, so that two signals back to back leave no temporary file. A
// process still there a few seconds after the first signal is ended the
// same way, whatever it waits in.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/signalfd.h>
#include <thread>
#include <unistd.h>

#include "machine/host/internal.h"
#include "machine/machine.h"

namespace host {
namespace {

// A process not ended this long after the first signal is ended at once.
constexpr int64_t StopGraceNs = 3'000'000'000;
// How long a second signal lets the exit procedures finish.
constexpr int64_t ExitProcsGraceNs = 250'000'000;

// The signals whose default ends the process and that come from outside it.
const int StopSignals[] = {SIGHUP,    SIGINT,  SIGQUIT, SIGUSR1,   SIGUSR2, SIGALRM, SIGTERM,
                           SIGSTKFLT, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR};

struct Stop {
    std::atomic<int> signal{0};  // read and set across threads
    bool exiting = false;        // CPU thread: dosExit has been called for it
    std::atomic<bool> programEnded{false};
    int signals = -1;                         // signalfd of the signals handled
    int forwardRead = -1, forwardWrite = -1;  // signals passed on by a handler
};
Stop stop;

// The next signal, 0 if none arrived before the deadline.
int nextSignal(int64_t deadlineNs) {
    int timeoutMs = -1;
    if (deadlineNs != INT64_MAX) timeoutMs = int(std::max<int64_t>(deadlineNs - nowNs(), 0) / 1'000'000) + 1;
    pollfd fds[2] = {{stop.signals, POLLIN, 0}, {stop.forwardRead, POLLIN, 0}};
    if (poll(fds, 2, timeoutMs) <= 0) return 0;
    if (fds[0].revents & POLLIN) {
        signalfd_siginfo info;
        if (read(stop.signals, &info, sizeof info) == sizeof info) return int(info.ssi_signo);
    }
    unsigned char number;
    if ((fds[1].revents & POLLIN) && read(stop.forwardRead, &number, 1) == 1) return number;
    return 0;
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

bool ignoredAtStart(int signal) {
    struct sigaction now {};
    return sigaction(signal, nullptr, &now) == 0 && now.sa_handler == SIG_IGN;
}

void stopStart() {
    sigset_t handled;
    sigemptyset(&handled);
    for (int s : StopSignals)
        if (!ignoredAtStart(s)) sigaddset(&handled, s);
    for (int s = SIGRTMIN; s <= SIGRTMAX; s++)
        if (!ignoredAtStart(s)) sigaddset(&handled, s);
    // Threads created from here on inherit the mask.
    pthread_sigmask(SIG_BLOCK, &handled, nullptr);
    stop.signals = signalfd(-1, &handled, SFD_CLOEXEC);
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
        stop.forwardRead = fds[0];
        stop.forwardWrite = fds[1];
    }
    std::thread(watchSignals).detach();
}

void forwardStopSignal(int signal) {
    int saved = errno;
    unsigned char number = static_cast<unsigned char>(signal);
    if (stop.forwardWrite < 0 || write(stop.forwardWrite, &number, 1) != 1) endBySignal(signal);
    errno = saved;
}

[[noreturn]] void endBySignal(int signal) {
    terminalRestore();
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigaction(signal, &byDefault, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal);
    _exit(128 + signal);  // a signal whose default does not end the process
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
