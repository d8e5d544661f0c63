// The stop signals on Windows (machine/stop_signals.h): the console's control
// events, caught by SetConsoleCtrlHandler. Windows calls the handler on a
// thread of its own for each event; it hands the event on as a signal
// number to whichever thread reads nextStopSignal. Ctrl+C is SIGINT,
// Ctrl+Break SIGBREAK, the console's closing, a log-off or a shutdown
// SIGTERM. After those three Windows ends the process as soon as the handler
// returns (and a few seconds later in any case), so there the handler waits
// for the process to end itself.
#include <windows.h>

#include <atomic>
#include <csignal>

#include "machine/stop_signals.h"

namespace {

// The signals handed on, in order, and a semaphore that counts those not yet
// read. A watcher needs only the first two: later ones beyond the slots are dropped.
struct Caught {
    HANDLE waiting = nullptr;
    std::atomic<int> slots[16] = {};
    std::atomic<unsigned> written{0};
    unsigned read = 0;  // the reading thread's
};
Caught caught;

BOOL WINAPI onControl(DWORD event) {
    int signal = event == CTRL_C_EVENT ? SIGINT : event == CTRL_BREAK_EVENT ? SIGBREAK : SIGTERM;
    forwardStopSignal(signal);
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
        Sleep(INFINITE);
    return TRUE;
}

}  // namespace

bool catchStopSignals() {
    caught.waiting = CreateSemaphoreW(nullptr, 0, LONG(std::size(caught.slots)), nullptr);
    return caught.waiting && SetConsoleCtrlHandler(onControl, TRUE);
}

int nextStopSignal(int timeoutMs) {
    DWORD wait = timeoutMs < 0 ? INFINITE : DWORD(timeoutMs);
    if (!caught.waiting || WaitForSingleObject(caught.waiting, wait) != WAIT_OBJECT_0) return 0;
    return caught.slots[caught.read++];
}

bool forwardStopSignal(int signal) {
    unsigned slot = caught.written.fetch_add(1);
    if (slot >= std::size(caught.slots)) return true;
    caught.slots[slot] = signal;
    return caught.waiting && ReleaseSemaphore(caught.waiting, 1, nullptr);
}

void endAsSignalDoes(int) {
    TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
    ExitProcess(STATUS_CONTROL_C_EXIT);
}
