// Entry on the real backend. The main thread owns SDL video and events; the
// program runs on a second thread, the machine's CPU, which makes every
// backend call. Every way out restores the terminal and releases SDL:
// - the program's own end (dosExit, run-time error, returning) and a window
//   close (Escape pressed and released) end machineRun;
// - a signal whose default ends the process (SIGINT, SIGTERM, SIGHUP,
//   SIGQUIT and the others, stop.cpp) ends the program at its next machine
//   call (or the one it waits in) through dosExit, so the exit procedures
//   run, and then the process as the signal would; a second signal, or a
//   program that does not end within a few seconds, ends the process at once
//   with the terminal restored;
// - a crash restores the terminal before the default action; so does a stop
//   (Ctrl+Z), and raw mode returns when the program continues;
// - a signal ignored at start stays ignored (nohup);
// - exit() called by a library (Xlib does so when the display is lost) first
//   ends the program as a signal would, so its exit procedures run, then
//   restores the terminal.
// Without a display the program does not start: one line, exit code 1.
//
// Where the console is, the screen of text mode, is the machine's setting
// VGA_CONSOLE: "window" or "terminal". Unset or empty, it is the window when
// standard input or output is not a terminal (a launcher, a file manager,
// setsid: no one would see the terminal) and a display answers that shows
// windows (not SDL's offscreen driver), else the terminal. Any other value:
// one line, exit code 1.
#include <SDL.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>

#include "machine/backend.h"
#include "machine/core.h"
#include "machine/host/host.h"
#include "machine/host/internal.h"
#include "machine/machine.h"
#include "machine/stop_signals.h"

namespace host {
namespace {

void (*hostProgram)();
int exitCode = 0;
std::thread::id cpuThread;
std::atomic<bool> libraryExit{false};
bool stopHandled = false;  // SIGTSTP was not ignored at start

void onFatalSignal(int signal, siginfo_t* info, void*) {
    // Sent by another process, it asks the program to end, as the others do.
    if (info->si_code <= 0 && info->si_pid != getpid()) return forwardStopSignal(signal);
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
void openStandardDescriptors() {
    for (int fd = 0; fd <= 2; fd++)
        if (fcntl(fd, F_GETFD) < 0 && errno == EBADF) open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
}

// exit() from somewhere other than hostMain's return while the program runs.
void onLibraryExit() {
    if (!programEnded() && std::this_thread::get_id() != cpuThread) {
        libraryExit = true;
        setStopSignal(SIGTERM);
        for (int i = 0; i < 300 && !programEnded(); i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    terminalRestore();
}

enum class Console { Terminal, Window, WindowIfDisplay, Unknown };

Console consoleSetting() {
    const char* setting = getenv("VGA_CONSOLE");
    if (!setting || !*setting)
        return isatty(STDIN_FILENO) && isatty(STDOUT_FILENO) ? Console::Terminal : Console::WindowIfDisplay;
    if (strcmp(setting, "window") == 0) return Console::Window;
    if (strcmp(setting, "terminal") == 0) return Console::Terminal;
    return Console::Unknown;
}

std::string joinArguments(int argc, char** argv) {
    std::string tail;
    for (int i = 1; i < argc; i++) {
        if (i > 1) tail += ' ';
        tail += argv[i];
    }
    return tail;
}

}  // namespace
}  // namespace host

using namespace host;

int hostMain(int argc, char** argv, void (*program)(), const char* title, bool windowRequired) {
    openStandardDescriptors();
    hostProgram = program;
    std::string tail = joinArguments(argc, argv);
    Console console = consoleSetting();
    if (console == Console::Unknown) {
        fprintf(stderr, "%s: VGA_CONSOLE is window or terminal, not \"%s\"\n", title, getenv("VGA_CONSOLE"));
        return 1;
    }
    clockStart();
    installSignals();
    const char* why = "";
    if (!displayStart(title, &why)) {
        fprintf(stderr, "%s: no window for mode 13h: %s\n", title, why);
        if (windowRequired || console == Console::Window) {
            SDL_Quit();
            return 1;
        }
    }
    displaySetConsole(console == Console::Window ? displayAvailable()
                                                 : console == Console::WindowIfDisplay && displayIsSeen());
    terminalStart(!displayIsConsole());
    std::atexit(onLibraryExit);
    std::thread cpu([&] {
        machineReset();
        // This machine's BIOS offers mode 13h only when a window can be opened.
        setMode13Supported(displayAvailable());
        // The window as the console is the screen from power-on.
        exitCode = displayIsConsole() && !displaySetWindow(true) ? 1 : machineRun(hostProgram, tail.c_str());
        setProgramEnded();
        // The display may be what is gone: SDL's wake-up would meet it again.
        if (!libraryExit) {
            displayHold();
            displayFinish();
        }
    });
    cpuThread = cpu.get_id();
    displayLoop();
    cpu.join();
    bool audioReleased = audioShutdown();
    displayStop();
    if (audioReleased) SDL_Quit();
    terminalRestore();
    if (stopSignal() != 0) endBySignal(stopSignal());
    // The C library's last flush at exit would write to the stalled device
    // that was left open (SDL's disk driver writes through stdio), and wait.
    if (!audioReleased) _exit(exitCode);
    return exitCode;
}
