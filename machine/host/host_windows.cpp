// The process on Windows. The programs are of the GUI subsystem, so that a
// double click opens the window with no console beside it; such a program
// gets no console of its own. Started from cmd or PowerShell it attaches
// theirs, so that the log reaches it and Ctrl+C ends the program; a standard
// handle that the parent redirected (a file, a pipe) stays as it is. One
// with nowhere to go (a double click, a parent without a console) is NUL,
// as a closed descriptor is /dev/null on POSIX systems. Crashes are left
// to Windows, since there is no terminal to restore, and there is no
// terminal console: the window is the console.
#include <cstdio>
#include <fcntl.h>
#include <io.h>

#include "machine/host/internal.h"

// Last: it defines far and near, which the machine's headers use as names.
#include <windows.h>

namespace host {
namespace {

// A handle the process was given: a console, a file, a pipe, a device.
bool usable(HANDLE handle) {
    return handle && handle != INVALID_HANDLE_VALUE && GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

// Standard handle `which` (and the C library's descriptor `fd`) onto `name`.
void reopenStandard(DWORD which, int fd, const wchar_t* name) {
    DWORD access = fd == 0 ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
    HANDLE handle =
        CreateFileW(name, access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return;
    SetStdHandle(which, handle);
    int opened = _open_osfhandle(intptr_t(handle), fd == 0 ? _O_RDONLY : _O_WRONLY);
    if (opened >= 0 && opened != fd) _dup2(opened, fd);
}

}  // namespace

void processStart() {
    bool attached = AttachConsole(ATTACH_PARENT_PROCESS);
    const DWORD handles[3] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    for (int fd = 0; fd <= 2; fd++) {
        if (usable(GetStdHandle(handles[fd]))) continue;
        reopenStandard(handles[fd], fd, !attached ? L"NUL" : fd == 0 ? L"CONIN$" : L"CONOUT$");
    }
}

void installSignals() { stopStart(); }

Console systemConsole(Console asked, const char* title) {
    if (asked == Console::Terminal)
        fprintf(stderr,
                "%s: VGA_CONSOLE=terminal: Windows has no terminal console; the window is the console\n",
                title);
    return Console::Window;
}

}  // namespace host
