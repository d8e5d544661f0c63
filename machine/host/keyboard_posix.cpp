// The keyboard's terminal half on POSIX systems: the keys of standard input
// while no window is open (machine/host/keyboard.cpp says how they are typed).
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>

#include "machine/backend.h"
#include "machine/host/internal.h"

namespace host {
namespace {

// How long the rest of a terminal escape sequence may take to arrive after ESC.
constexpr int64_t EscapeSequenceNs = 30'000'000;

struct Input {
    int peeked = 0;  // bytes seen waiting in the terminal
    bool inputEnded = false;
};
Input input;

int terminalWaiting() {
    int n = 0;
    return ioctl(STDIN_FILENO, FIONREAD, &n) == 0 ? n : 0;
}

int readByte() {
    uint8_t byte;
    ssize_t n = read(STDIN_FILENO, &byte, 1);
    return n == 1 ? byte : -1;
}

// The byte after ESC or after a final parameter, if it comes soon.
int readSoon() {
    if (terminalWaiting() == 0 && !sleepUntilReady(nowNs() + EscapeSequenceNs, STDIN_FILENO, POLLIN))
        return -1;
    return readByte();
}

// The key of an escape sequence (the ESC already read): cursor and editing
// keys, F1 to F12; ESC alone is Escape, ESC and a character is Alt with it.
UsKeystroke readEscapeSequence() {
    int c = readSoon();
    if (c < 0) return {EscapeKey, 0};
    if (c != '[' && c != 'O') {
        UsKeystroke k = usKeystroke(uint8_t(c));
        return k.key ? UsKeystroke{k.key, LeftAltKey} : UsKeystroke{EscapeKey, 0};
    }
    int number = 0, final = 0;
    bool modifiers = false;  // after ';': Shift, Alt, Ctrl, ignored
    for (int i = 0; i < 16; i++) {
        final = readSoon();
        if (final < 0) return {0, 0};
        if (final == ';')
            modifiers = true;
        else if (final < '0' || final > '9')
            break;
        else if (!modifiers)
            number = number * 10 + (final - '0');
    }
    switch (final) {
    case 'A': return {0xE048, 0};
    case 'B': return {0xE050, 0};
    case 'C': return {0xE04D, 0};
    case 'D': return {0xE04B, 0};
    case 'H': return {0xE047, 0};
    case 'F': return {0xE04F, 0};
    case 'P':
    case 'Q':
    case 'R':
    case 'S': return {PcKey(0x3B + final - 'P'), 0};
    case '~': break;
    default: return {0, 0};
    }
    switch (number) {
    case 1:
    case 7: return {0xE047, 0};
    case 2: return {0xE052, 0};
    case 3: return {0xE053, 0};
    case 4:
    case 8: return {0xE04F, 0};
    case 5: return {0xE049, 0};
    case 6: return {0xE051, 0};
    case 11:
    case 12:
    case 13:
    case 14:
    case 15: return {PcKey(0x3B + number - 11), 0};
    case 17:
    case 18:
    case 19:
    case 20:
    case 21: return {PcKey(0x40 + number - 17), 0};
    case 23: return {0x57, 0};
    case 24: return {0x58, 0};
    }
    return {0, 0};
}

// The key of byte c of the input; the rest of a UTF-8 character beginning
// with c is read with it.
UsKeystroke keyOfInput(int c) {
    if (c < 0x80) return usKeystroke(uint8_t(c));
    int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    for (int i = 0; i < more && readSoon() >= 0; i++) {
    }
    return {IsoKey, 0};
}

// One key from the terminal; key 0 for bytes that are no key of the PC.
UsKeystroke readTerminalKey() {
    int c = readByte();
    if (c < 0) return {0, 0};
    if (c == 0x1B) return readEscapeSequence();
    return keyOfInput(c);
}

void waitForTerminalKey(int64_t deadline) {
    if (terminalWaiting() > 0) {
        UsKeystroke key = readTerminalKey();
        if (key.key) typeKey(key, true);
        input.peeked = terminalWaiting();
        return;
    }
    while (nowNs() < deadline) {
        checkStop();
        if (!sleepUntilReady(std::min(deadline, nowNs() + 1'000'000'000), STDIN_FILENO, POLLIN)) continue;
        if (terminalWaiting() == 0) {  // hung up: no more keys will come
            input.inputEnded = true;
            return typeKey({EnterKey, 0});
        }
        UsKeystroke key = readTerminalKey();
        input.peeked = terminalWaiting();
        if (key.key) return typeKey(key);
    }
}

void waitForFileKey(int64_t deadline) {
    while (!input.inputEnded && nowNs() < deadline) {
        checkStop();
        if (!sleepUntilReady(std::min(deadline, nowNs() + 1'000'000'000), STDIN_FILENO, POLLIN)) continue;
        int c = readByte();
        if (c < 0) {
            input.inputEnded = true;
            break;
        }
        UsKeystroke key = keyOfInput(c);
        if (key.key) return typeKey(key);
    }
    if (input.inputEnded) typeKey({EnterKey, 0});
}

}  // namespace

void waitForInputKey(int64_t deadline) {
    if (inputIsTerminal())
        waitForTerminalKey(deadline);
    else
        waitForFileKey(deadline);
}

void noticeInputKeys() {
    if (!inputIsTerminal()) return;
    int waiting = terminalWaiting();
    if (waiting > input.peeked) typeKey({LeftShiftKey, 0});
    input.peeked = waiting;
}

}  // namespace host
