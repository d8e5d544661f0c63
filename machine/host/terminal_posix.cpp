// The terminal on POSIX systems: standard output is the ANSI console (with
// the window as the console, its log), standard input the keyboard while no
// window is open.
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
//
// Output stopped (tcflow, XOFF) must not hold the program: a terminal is
// written through a descriptor of the program's own that never blocks, the
// console waiting for room in the CPU's sleep, which a signal ends; the
// restore at the end lets the output go again and waits for room only a
// moment.
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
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

// How long the restore waits for the terminal to take its bytes.
constexpr int RestoreWaitMs = 100;

struct Terminal {
    bool inputTty = false, outputTty = false;
    int output = STDOUT_FILENO;  // to a terminal, the descriptor of our own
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

// CPU thread: writes all of data; returns the bytes written before an error.
size_t writeAll(const char* data, size_t count) {
    size_t done = 0;
    terminal.lastWriteError = 0;
    while (done < count) {
        ssize_t n = write(terminal.output, data + done, count - done);
        if (n > 0) {
            done += size_t(n);
        } else if (n < 0 && errno == EAGAIN) {
            checkStop();
            sleepUntilReady(nowNs() + 1'000'000'000, terminal.output, POLLOUT);
        } else if (!(n < 0 && errno == EINTR)) {
            terminal.lastWriteError = n < 0 ? errno : 0;
            break;
        }
    }
    return done;
}

void writeText(const char* text) { writeAll(text, strlen(text)); }

// Any thread, async-signal-safe: as much of data as the terminal takes
// within RestoreWaitMs.
void writeSoon(const char* data, size_t count) {
    for (int waits = 0; count > 0 && waits < RestoreWaitMs / 10; waits++) {
        pollfd p = {terminal.output, POLLOUT, 0};
        if (poll(&p, 1, 10) <= 0) continue;
        ssize_t n = write(terminal.output, data, count);
        if (n < 0 && errno != EAGAIN && errno != EINTR) return;
        if (n > 0) {
            data += n;
            count -= size_t(n);
        }
    }
}

// A descriptor of the terminal on standard output that never blocks, of its
// own so that the shell's keeps its flags; standard output if none opens.
int openOwnOutput() {
    const char* name = ttyname(STDOUT_FILENO);
    int fd = name ? open(name, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC) : -1;
    return fd >= 0 ? fd : STDOUT_FILENO;
}

}  // namespace

bool inputIsTerminal() { return terminal.inputTty; }

void terminalStart(bool keyboard) {
    terminal.inputTty = isatty(STDIN_FILENO);
    terminal.outputTty = isatty(STDOUT_FILENO);
    if (terminal.outputTty) terminal.output = openOwnOutput();
    if (!keyboard || !terminal.inputTty || tcgetattr(STDIN_FILENO, &terminal.original) != 0) return;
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
    int saved = errno;
    if (terminal.saved) tcsetattr(STDIN_FILENO, TCSANOW, &terminal.original);
    if (terminal.outputTty) {
        // Stopped output would hold the shell's prompt as it holds this.
        tcflow(STDOUT_FILENO, TCOON);
        static const char reset[] = "\x1b[0m\x1b[?25h";
        writeSoon(reset, sizeof reset - 1);
    }
    errno = saved;
}

void terminalClearScreen() {
    if (terminal.outputTty) writeText("\x1b[2J\x1b[H");
}

}  // namespace host

using namespace host;

long backendConsoleWrite(const uint8_t* data, size_t count) {
    checkStop();
    if (!terminal.outputTty) {
        size_t done = writeAll(reinterpret_cast<const char*>(data), count);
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
    size_t written = writeAll(text.data(), text.size());
    if (written == text.size()) return long(count);
    size_t taken = 0;
    while (taken < count && ends[taken] <= written) taken++;
    return consoleResult(taken, count);
}
