// The terminal: standard output is the ANSI console, standard input the
// keyboard while no window is open.
//
// Console bytes are code page 437. To a terminal each becomes its UTF-8 glyph,
// except BEL, BS, TAB, LF, CR and ESC, which act as controls, and the bytes of
// an ANSI sequence, which pass unchanged (the terminal is the ANSI driver).
// To a file or a pipe the bytes are written as they are.
//
// A terminal on standard input is put into raw mode (no line editing, no echo)
// from start to exit. Signal keys stay on, so that Ctrl+C ends the program
// through its normal exit. TCSANOW, not TCSAFLUSH: keys that the program did
// not read stay in the input for the shell.
#include <cerrno>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "machine/backend.h"
#include "machine/cp437.h"
#include "machine/host/internal.h"
#include "machine/machine.h"

namespace host {
namespace {

struct Terminal {
    bool inputTty = false, outputTty = false;
    volatile sig_atomic_t saved = 0;
    termios original{}, raw{};
    AnsiSequence sequence = AnsiSequence::None;  // where the console is in an ANSI sequence
    int lastWriteError = 0;                      // errno of writeAll's last failed write, else 0
};
Terminal terminal;

// The answer to a console write that took done of count bytes: one that took
// none failed, unless the disk is full, which DOS reports as a short write.
long consoleResult(size_t done, size_t count) {
    int e = terminal.lastWriteError;
    bool diskFull = e == ENOSPC || e == EDQUOT || e == EFBIG;
    return done == 0 && count > 0 && !diskFull ? -long(DosWriteFault) : long(done);
}

// Writes all of data; returns the bytes written before an error.
size_t writeAll(int fd, const char* data, size_t count) {
    size_t done = 0;
    terminal.lastWriteError = 0;
    while (done < count) {
        ssize_t n = write(fd, data + done, count - done);
        if (n > 0) {
            done += size_t(n);
        } else if (n < 0 && errno == EAGAIN) {
            pollfd p = {fd, POLLOUT, 0};
            poll(&p, 1, 100);
        } else if (!(n < 0 && errno == EINTR)) {
            terminal.lastWriteError = n < 0 ? errno : 0;
            break;
        }
    }
    return done;
}

void writeText(const char* text) { writeAll(STDOUT_FILENO, text, strlen(text)); }

}  // namespace

bool inputIsTerminal() { return terminal.inputTty; }

void terminalStart() {
    terminal.inputTty = isatty(STDIN_FILENO);
    terminal.outputTty = isatty(STDOUT_FILENO);
    if (!terminal.inputTty || tcgetattr(STDIN_FILENO, &terminal.original) != 0) return;
    termios& raw = terminal.raw;
    raw = terminal.original;
    raw.c_lflag &= ~(ICANON | ECHO | ECHONL | IEXTEN);
    raw.c_iflag &= ~(ICRNL | INLCR | IGNCR | IXON);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    terminal.saved = 1;
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
}

void terminalResume() {
    if (terminal.saved) tcsetattr(STDIN_FILENO, TCSANOW, &terminal.raw);
}

void terminalRestore() {
    if (terminal.saved) tcsetattr(STDIN_FILENO, TCSANOW, &terminal.original);
    if (terminal.outputTty) {
        static const char reset[] = "\x1b[0m\x1b[?25h";
        writeAll(STDOUT_FILENO, reset, sizeof reset - 1);
    }
}

void terminalClearScreen() {
    if (terminal.outputTty) writeText("\x1b[2J\x1b[H");
}

}  // namespace host

using namespace host;

long backendConsoleWrite(const uint8_t* data, size_t count) {
    checkStop();
    if (!terminal.outputTty) {
        size_t done = writeAll(STDOUT_FILENO, reinterpret_cast<const char*>(data), count);
        return consoleResult(done, count);
    }
    std::string text;
    std::vector<size_t> ends(count);  // text length after each console byte
    for (size_t i = 0; i < count; i++) {
        if (passesUnchanged(terminal.sequence, data[i]))
            text += char(data[i]);
        else
            text += Cp437ToUtf8[data[i]];
        ends[i] = text.size();
    }
    size_t written = writeAll(STDOUT_FILENO, text.data(), text.size());
    if (written == text.size()) return long(count);
    size_t taken = 0;
    while (taken < count && ends[taken] <= written) taken++;
    return consoleResult(taken, count);
}
