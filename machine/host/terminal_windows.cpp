// Windows has no terminal console: the window is the console, and standard
// output is its log, where the console's bytes go as they are (code page
// 437, ANSI sequences and all): to a file, a pipe, or the console of the
// program that started this one (host_windows.cpp). A write that blocks
// (a pipe no one reads) is not ended by a stop signal; the end at once after
// the grace ends it.
#include "machine/backend.h"
#include "machine/host/internal.h"
#include "machine/machine.h"

// Last: it defines far and near, which the machine's headers use as names.
#include <windows.h>

namespace host {

bool inputIsTerminal() { return false; }
void terminalStart(bool) {}
void terminalRestore() {}
void terminalClearScreen() {}

}  // namespace host

long backendConsoleWrite(const uint8_t* data, size_t count) {
    host::checkStop();
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    size_t done = 0;
    DWORD error = 0;
    while (done < count) {
        DWORD n = 0;
        if (!WriteFile(output, data + done, DWORD(count - done), &n, nullptr)) {
            error = GetLastError();
            break;
        }
        done += n;
    }
    // One that took none failed, unless the disk is full, which DOS reports as a short write.
    bool diskFull = error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL;
    return done == 0 && count > 0 && !diskFull ? -long(DosWriteFault) : long(done);
}
