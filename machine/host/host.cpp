// Entry on the real backend. The main thread owns SDL video and events; the
// program runs on a second thread, the machine's CPU, which makes every
// backend call. Every way out restores the terminal and releases SDL:
// - the program's own end (dosExit, run-time error, returning) and a window
//   close (Escape pressed and released) end machineRun;
// - a signal whose default ends the process (SIGINT, SIGTERM, SIGHUP,
//   SIGQUIT and the others, stop.cpp; on Windows the console's Ctrl+C,
//   Ctrl+Break and closing) ends the program at its next machine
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
// windows (not SDL's offscreen driver), else the terminal. Windows has no
// terminal console: there it is the window (host_windows.cpp). Any other
// value: one line, exit code 1.
#include <SDL.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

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

Console consoleSetting() {
    const char* setting = getenv("VGA_CONSOLE");
    if (!setting || !*setting) return Console::Default;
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
    processStart();
    hostProgram = program;
    std::string tail = joinArguments(argc, argv);
    Console console = consoleSetting();
    if (console == Console::Unknown) {
        fprintf(stderr, "%s: VGA_CONSOLE is window or terminal, not \"%s\"\n", title, getenv("VGA_CONSOLE"));
        return 1;
    }
    console = systemConsole(console, title);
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
    if (!audioReleased) std::_Exit(exitCode);
    return exitCode;
}
