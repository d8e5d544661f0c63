// The keyboard: keys of the window and of the terminal become scan code set 1
// bytes (make, break = make | 80h, E0h before the extended keys), each passed
// to the keyboard controller, which raises IRQ 1.
//
// The window is the keyboard while mode 13h shows; otherwise standard input:
// - a terminal: a key is read only when the program waits in INT 16h. One
//   already waiting was typed earlier (make and break at once); one that
//   arrives during the wait shows its make code; its break follows once the
//   program has read that make from port 60h, or 100 ms later at the latest. A port read notices keys typed meanwhile without reading them (they
//   stay for the shell) and shows them as a key that types nothing (left
//   Shift), since which key it was is known only once it is read.
// - a file or pipe: each byte is one key typed when the program waits in
//   INT 16h; once it is used up, such a wait gets Enter.
// A character beyond ASCII (UTF-8) is one key, the ISO keyboard's extra key:
// a US keyboard has none for it, and any key must answer a question.
#include <SDL.h>
#include <atomic>
#include <cstring>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

#include "machine/backend.h"
#include "machine/host/internal.h"

namespace host {
namespace {

// A key as set 1 sends it: its code, the E0h prefix, and a modifier held around it.
struct Key {
    uint8_t code = 0;
    bool extended = false;
    uint8_t modifier = 0;
};

constexpr uint8_t LeftShift = 0x2A, Control = 0x1D, Alt = 0x38, Enter = 0x1C, Escape = 0x01;
// The ISO keyboard's key beside left Shift, where national layouts put
// characters of their own: what a character beyond ASCII is typed as.
constexpr uint8_t NationalKey = 0x56;
// How long a key typed on the terminal is held down.
constexpr int64_t TypedKeyHoldNs = 100'000'000;
// How long the rest of a terminal escape sequence may take to arrive after ESC.
constexpr int64_t EscapeSequenceNs = 30'000'000;

struct Keyboard {
    std::atomic<uint64_t> received{0};        // scan code bytes passed to the controller
    uint64_t seen = 0;                        // CPU thread: received when a key wait last returned
    bool windowDown[SDL_NUM_SCANCODES] = {};  // main thread: made and not yet broken
    int64_t releaseDue = INT64_MAX;           // CPU thread: when typed keys come up at the latest
    int peeked = 0;                           // bytes seen waiting in the terminal
    bool inputEnded = false;
};
Keyboard keyboard;

Key keyOfScancode(int scancode) {
    if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z) {
        static const uint8_t letters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                            0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                            0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
        return {letters[scancode - SDL_SCANCODE_A]};
    }
    if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_0)
        return {uint8_t(0x02 + scancode - SDL_SCANCODE_1)};
    if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F10)
        return {uint8_t(0x3B + scancode - SDL_SCANCODE_F1)};
    switch (scancode) {
    case SDL_SCANCODE_RETURN: return {Enter};
    case SDL_SCANCODE_ESCAPE: return {Escape};
    case SDL_SCANCODE_BACKSPACE: return {0x0E};
    case SDL_SCANCODE_TAB: return {0x0F};
    case SDL_SCANCODE_SPACE: return {0x39};
    case SDL_SCANCODE_MINUS: return {0x0C};
    case SDL_SCANCODE_EQUALS: return {0x0D};
    case SDL_SCANCODE_LEFTBRACKET: return {0x1A};
    case SDL_SCANCODE_RIGHTBRACKET: return {0x1B};
    case SDL_SCANCODE_BACKSLASH: return {0x2B};
    case SDL_SCANCODE_NONUSHASH: return {0x2B};
    case SDL_SCANCODE_SEMICOLON: return {0x27};
    case SDL_SCANCODE_APOSTROPHE: return {0x28};
    case SDL_SCANCODE_GRAVE: return {0x29};
    case SDL_SCANCODE_COMMA: return {0x33};
    case SDL_SCANCODE_PERIOD: return {0x34};
    case SDL_SCANCODE_SLASH: return {0x35};
    case SDL_SCANCODE_CAPSLOCK: return {0x3A};
    case SDL_SCANCODE_F11: return {0x57};
    case SDL_SCANCODE_F12: return {0x58};
    case SDL_SCANCODE_SCROLLLOCK: return {0x46};
    case SDL_SCANCODE_NUMLOCKCLEAR: return {0x45};
    case SDL_SCANCODE_KP_MULTIPLY: return {0x37};
    case SDL_SCANCODE_KP_MINUS: return {0x4A};
    case SDL_SCANCODE_KP_PLUS: return {0x4E};
    case SDL_SCANCODE_KP_7: return {0x47};
    case SDL_SCANCODE_KP_8: return {0x48};
    case SDL_SCANCODE_KP_9: return {0x49};
    case SDL_SCANCODE_KP_4: return {0x4B};
    case SDL_SCANCODE_KP_5: return {0x4C};
    case SDL_SCANCODE_KP_6: return {0x4D};
    case SDL_SCANCODE_KP_1: return {0x4F};
    case SDL_SCANCODE_KP_2: return {0x50};
    case SDL_SCANCODE_KP_3: return {0x51};
    case SDL_SCANCODE_KP_0: return {0x52};
    case SDL_SCANCODE_KP_PERIOD: return {0x53};
    case SDL_SCANCODE_NONUSBACKSLASH: return {0x56};
    case SDL_SCANCODE_INTERNATIONAL1: return {0x73};
    case SDL_SCANCODE_INTERNATIONAL3: return {0x7D};
    case SDL_SCANCODE_LCTRL: return {Control};
    case SDL_SCANCODE_LSHIFT: return {LeftShift};
    case SDL_SCANCODE_RSHIFT: return {0x36};
    case SDL_SCANCODE_LALT: return {Alt};
    case SDL_SCANCODE_KP_ENTER: return {Enter, true};
    case SDL_SCANCODE_KP_DIVIDE: return {0x35, true};
    case SDL_SCANCODE_RCTRL: return {Control, true};
    case SDL_SCANCODE_RALT: return {Alt, true};
    case SDL_SCANCODE_LGUI: return {0x5B, true};
    case SDL_SCANCODE_RGUI: return {0x5C, true};
    case SDL_SCANCODE_APPLICATION: return {0x5D, true};
    case SDL_SCANCODE_INSERT: return {0x52, true};
    case SDL_SCANCODE_DELETE: return {0x53, true};
    case SDL_SCANCODE_HOME: return {0x47, true};
    case SDL_SCANCODE_END: return {0x4F, true};
    case SDL_SCANCODE_PAGEUP: return {0x49, true};
    case SDL_SCANCODE_PAGEDOWN: return {0x51, true};
    case SDL_SCANCODE_UP: return {0x48, true};
    case SDL_SCANCODE_DOWN: return {0x50, true};
    case SDL_SCANCODE_LEFT: return {0x4B, true};
    case SDL_SCANCODE_RIGHT: return {0x4D, true};
    default: return {};
    }
}

// A character on a US keyboard: the key and whether Shift or Ctrl makes it.
Key keyOfCharacter(uint8_t c) {
    static const char* const rows[][2] = {
        {"1234567890-=", "!@#$%^&*()_+"},   // from 02h
        {"qwertyuiop[]", "QWERTYUIOP{}"},   // from 10h
        {"asdfghjkl;'`", "ASDFGHJKL:\"~"},  // from 1Eh
        {"\\zxcvbnm,./", "|ZXCVBNM<>?"},    // from 2Bh
    };
    static const uint8_t firstCode[] = {0x02, 0x10, 0x1E, 0x2B};
    for (int row = 0; row < 4; row++)
        for (int shifted = 0; shifted < 2; shifted++)
            if (const char* at = c ? strchr(rows[row][shifted], c) : nullptr)
                return {uint8_t(firstCode[row] + (at - rows[row][shifted])), false,
                        uint8_t(shifted ? LeftShift : 0)};
    switch (c) {
    case ' ': return {0x39};
    case '\r':
    case '\n': return {Enter};
    case '\t': return {0x0F};
    case 0x08:
    case 0x7F: return {0x0E};
    case 0x1B: return {Escape};
    case 0x00: return {0x03, false, Control};  // Ctrl+@
    case 0x1C: return {0x2B, false, Control};
    case 0x1D: return {0x1B, false, Control};
    case 0x1E: return {0x07, false, Control};  // Ctrl+^
    case 0x1F: return {0x0C, false, Control};  // Ctrl+_
    }
    if (c >= 0x01 && c <= 0x1A) {
        Key letter = keyOfCharacter(uint8_t('a' + c - 1));
        return {letter.code, false, Control};
    }
    return {};
}

std::vector<uint8_t> makeBytes(Key key) {
    std::vector<uint8_t> bytes;
    if (key.modifier) bytes.push_back(key.modifier);
    if (key.extended) bytes.push_back(0xE0);
    bytes.push_back(key.code);
    return bytes;
}

std::vector<uint8_t> breakBytes(Key key) {
    std::vector<uint8_t> bytes;
    if (key.extended) bytes.push_back(0xE0);
    bytes.push_back(key.code | 0x80);
    if (key.modifier) bytes.push_back(key.modifier | 0x80);
    return bytes;
}

void send(const std::vector<uint8_t>& bytes) {
    for (uint8_t b : bytes) sendScanCode(b);
}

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
    if (terminalWaiting() == 0 && !sleepUntil(nowNs() + EscapeSequenceNs, STDIN_FILENO)) return -1;
    return readByte();
}

// The key of an escape sequence (the ESC already read): cursor and editing
// keys, F1 to F12; ESC alone is Escape, ESC and a character is Alt with it.
Key readEscapeSequence() {
    int c = readSoon();
    if (c < 0) return {Escape};
    if (c != '[' && c != 'O') {
        Key k = keyOfCharacter(uint8_t(c));
        return k.code ? Key{k.code, false, Alt} : Key{Escape};
    }
    int number = 0, final = 0;
    bool modifiers = false;  // after ';': Shift, Alt, Ctrl, ignored
    for (int i = 0; i < 16; i++) {
        final = readSoon();
        if (final < 0) return {};
        if (final == ';')
            modifiers = true;
        else if (final < '0' || final > '9')
            break;
        else if (!modifiers)
            number = number * 10 + (final - '0');
    }
    switch (final) {
    case 'A': return {0x48, true};
    case 'B': return {0x50, true};
    case 'C': return {0x4D, true};
    case 'D': return {0x4B, true};
    case 'H': return {0x47, true};
    case 'F': return {0x4F, true};
    case 'P':
    case 'Q':
    case 'R':
    case 'S': return {uint8_t(0x3B + final - 'P')};
    case '~': break;
    default: return {};
    }
    switch (number) {
    case 1:
    case 7: return {0x47, true};
    case 2: return {0x52, true};
    case 3: return {0x53, true};
    case 4:
    case 8: return {0x4F, true};
    case 5: return {0x49, true};
    case 6: return {0x51, true};
    case 11:
    case 12:
    case 13:
    case 14:
    case 15: return {uint8_t(0x3B + number - 11)};
    case 17:
    case 18:
    case 19:
    case 20:
    case 21: return {uint8_t(0x40 + number - 17)};
    case 23: return {0x57};
    case 24: return {0x58};
    }
    return {};
}

// The key of byte c of the input; the rest of a UTF-8 character beginning
// with c is read with it.
Key keyOfInput(int c) {
    if (c < 0x80) return keyOfCharacter(uint8_t(c));
    int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    for (int i = 0; i < more && readSoon() >= 0; i++) {
    }
    return {NationalKey};
}

// One key from the terminal; code 0 for bytes that are no key of the PC.
Key readTerminalKey() {
    int c = readByte();
    if (c < 0) return {};
    if (c == 0x1B) return readEscapeSequence();
    return keyOfInput(c);
}

// The machine holds the break until the program has seen the make in port
// 60h; it goes at the latest when the key has been held long enough.
void typedNow(Key key) {
    keyboardReceiveTyped(makeBytes(key), breakBytes(key));
    keyboard.received.fetch_add(1);
    wakeCpu();
    keyboard.releaseDue = nowNs() + TypedKeyHoldNs;
}

// Returns at the next frame boundary without a key, so that the core scans
// out while the program waits (the question shows, the cursor blinks); the
// BIOS asks again.
void waitForWindowKey() {
    int64_t boundary = deadlineOf(frameStartClock(frameAtClock(backendClock()) + 1));
    while (keyboard.received.load() == keyboard.seen && nowNs() < boundary) {
        checkStop();
        sleepUntil(boundary);
    }
}

void waitForTerminalKey() {
    if (terminalWaiting() > 0) {
        Key key = readTerminalKey();
        if (key.code) {
            send(makeBytes(key));
            send(breakBytes(key));
        }
        keyboard.peeked = terminalWaiting();
        return;
    }
    for (;;) {
        checkStop();
        bool ready = sleepUntil(std::min(keyboard.releaseDue, nowNs() + 1'000'000'000), STDIN_FILENO);
        uint64_t before = keyboard.received.load();
        keyboardDeliverDue();
        if (keyboard.received.load() != before) return;
        if (!ready) continue;
        if (terminalWaiting() == 0) {  // hung up: no more keys will come
            keyboard.inputEnded = true;
            typedNow({Enter});
            return;
        }
        Key key = readTerminalKey();
        keyboard.peeked = terminalWaiting();
        if (key.code) {
            typedNow(key);
            return;
        }
    }
}

void waitForInputKey() {
    while (!keyboard.inputEnded) {
        checkStop();
        if (!sleepUntil(nowNs() + 1'000'000'000, STDIN_FILENO)) continue;
        int c = readByte();
        if (c < 0) {
            keyboard.inputEnded = true;
            break;
        }
        Key key = keyOfInput(c);
        if (key.code) {
            typedNow(key);
            return;
        }
    }
    typedNow({Enter});
}

}  // namespace

void sendScanCode(uint8_t code) {
    keyboardReceive(code);
    keyboard.received.fetch_add(1);
    wakeCpu();
}

void windowKey(int scancode, bool down, bool repeat) {
    if (scancode <= 0 || scancode >= SDL_NUM_SCANCODES) return;
    if (scancode == SDL_SCANCODE_PAUSE) {  // make only, never repeated
        if (down && !repeat) send({0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5});
        return;
    }
    bool& isDown = keyboard.windowDown[scancode];
    if (scancode == SDL_SCANCODE_PRINTSCREEN) {
        if (down)
            send({0xE0, 0x2A, 0xE0, 0x37});
        else if (isDown)
            send({0xE0, 0xB7, 0xE0, 0xAA});
        isDown = down;
        return;
    }
    Key key = keyOfScancode(scancode);
    if (!key.code) return;
    if (down) {
        send(makeBytes(key));
    } else if (isDown) {
        send(breakBytes(key));
    }
    isDown = down;
}

void keyboardDeliverDue() {
    if (nowNs() < keyboard.releaseDue) return;
    keyboard.releaseDue = INT64_MAX;
    keyboardReleaseTyped();
}

}  // namespace host

using namespace host;

void backendWaitForKey() {
    checkStop();
    keyboardDeliverDue();
    if (keyboard.received.load() == keyboard.seen) {
        if (windowIsKeyboard())
            waitForWindowKey();
        else if (inputIsTerminal())
            waitForTerminalKey();
        else
            waitForInputKey();
    }
    keyboard.seen = keyboard.received.load();
}

void backendKeyboardPoll() {
    endBusyWait();
    checkStop();
    keyboardDeliverDue();
    if (windowIsKeyboard() || !inputIsTerminal()) return;
    int waiting = terminalWaiting();
    if (waiting > keyboard.peeked) typedNow({LeftShift});
    keyboard.peeked = waiting;
}
