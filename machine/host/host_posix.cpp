// The process on POSIX systems: its standard descriptors, the signals that
// are not stop signals (crashes, Ctrl+Z, SIGPIPE), and the terminal as the
// console's default place.
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include "machine/host/internal.h"
#include "machine/stop_signals.h"

namespace host {
namespace {

bool stopHandled = false;  // SIGTSTP was not ignored at start

void onFatalSignal(int signal, siginfo_t* info, void*) {
    // Sent by another process, it asks the program to end, as the others do.
    if (info->si_code <= 0 && info->si_pid != getpid()) {
        if (!forwardStopSignal(signal)) endBySignal(signal);
        return;
    }
    terminalRestore();
    std::signal(signal, SIG_DFL);
    raise(signal);
}

// Ctrl+Z: the shell gets its terminal as it was, and raw mode comes back on fg.
void onStop(int) {
    int saved = errno;
    terminalRestore();
    std::signal(SIGTSTP, SIG_DFL);
    raise(SIGTSTP);
    errno = saved;
}

void onContinue(int) {
    int saved = errno;
    if (stopHandled) std::signal(SIGTSTP, onStop);
    terminalResume();
    errno = saved;
}

}  // namespace

void installSignals() {
    stopStart();
    struct sigaction fatal {};
    fatal.sa_sigaction = onFatalSignal;
    fatal.sa_flags = SA_SIGINFO;
    sigemptyset(&fatal.sa_mask);
    for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS})
        if (!ignoredAtStart(s)) sigaction(s, &fatal, nullptr);
    stopHandled = !ignoredAtStart(SIGTSTP);
    if (stopHandled) std::signal(SIGTSTP, onStop);
    std::signal(SIGCONT, onContinue);
    // A closed pipe on standard output is a failed console write, not an end.
    std::signal(SIGPIPE, SIG_IGN);
}

// Descriptors 0 to 2 closed by the caller would otherwise be taken by the
// first files the machine opens: input then reads as ended, output vanishes.
void processStart() {
    for (int fd = 0; fd <= 2; fd++)
        if (fcntl(fd, F_GETFD) < 0 && errno == EBADF) open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
}

// A launcher, a file manager or setsid leaves no terminal that anyone would see.
Console systemConsole(Console asked, const char*) {
    if (asked != Console::Default) return asked;
    return isatty(STDIN_FILENO) && isatty(STDOUT_FILENO) ? Console::Terminal : Console::WindowIfDisplay;
}

}  // namespace host
