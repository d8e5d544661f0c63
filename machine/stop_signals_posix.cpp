// The stop signals on POSIX systems (machine/stop_signals.h): the list, their
// blocking and reading through a signalfd, the ones handed on by a handler
// through a pipe, and the end by a signal's default action.
#ifndef __EMSCRIPTEN__
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "machine/stop_signals.h"

namespace {

// The signals whose default ends the process and that come from outside it;
// SIGRTMIN to SIGRTMAX as well.
const int StopSignals[] = {SIGHUP,    SIGINT,  SIGQUIT, SIGUSR1,   SIGUSR2, SIGALRM, SIGTERM,
                           SIGSTKFLT, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR};

struct Caught {
    int signals = -1;                         // signalfd of the signals handled
    int forwardRead = -1, forwardWrite = -1;  // signals handed on by a handler
};
Caught caught;

}  // namespace

bool ignoredAtStart(int signal) {
    struct sigaction now {};
    return sigaction(signal, nullptr, &now) == 0 && now.sa_handler == SIG_IGN;
}

bool catchStopSignals() {
    sigset_t handled;
    sigemptyset(&handled);
    for (int s : StopSignals)
        if (!ignoredAtStart(s)) sigaddset(&handled, s);
    for (int s = SIGRTMIN; s <= SIGRTMAX; s++)
        if (!ignoredAtStart(s)) sigaddset(&handled, s);
    pthread_sigmask(SIG_BLOCK, &handled, nullptr);
    caught.signals = signalfd(-1, &handled, SFD_CLOEXEC);
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
        caught.forwardRead = fds[0];
        caught.forwardWrite = fds[1];
    }
    return caught.signals >= 0;
}

int nextStopSignal(int timeoutMs) {
    pollfd fds[2] = {{caught.signals, POLLIN, 0}, {caught.forwardRead, POLLIN, 0}};
    if (poll(fds, 2, timeoutMs) <= 0) return 0;
    if (fds[0].revents & POLLIN) {
        signalfd_siginfo info;
        if (read(caught.signals, &info, sizeof info) == sizeof info) return int(info.ssi_signo);
    }
    unsigned char number;
    if ((fds[1].revents & POLLIN) && read(caught.forwardRead, &number, 1) == 1) return number;
    return 0;
}

bool forwardStopSignal(int signal) {
    int saved = errno;
    unsigned char number = static_cast<unsigned char>(signal);
    bool handed = caught.forwardWrite >= 0 && write(caught.forwardWrite, &number, 1) == 1;
    errno = saved;
    return handed;
}

void endAsSignalDoes(int signal) {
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
#endif
