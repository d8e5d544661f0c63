// The keyboard: the page's keys become scan code set 1 bytes (make, break =
// make | 80h, E0h before the extended keys), the keys named by
// KeyboardEvent.code (a place on the US keyboard).
//
// As on the host, the keyboard is the picture's while mode 13h shows and the
// terminal's otherwise; the page routes each event (web/page/keys.js):
// - in mode 13h a key sends its make when pressed (again while held, as the
//   PC's typematic does) and its break when released (webKey);
// - in text mode a key is typed, as on the host's terminal (webType): the
//   page finds the US key that types the event's character (the layout's
//   letter), with Shift or Ctrl held around it; its make now, its break once
//   the program has read the make from port 60h or 100 ms later at the
//   latest. So the key that answers a question is up before the program goes
//   on, however long it is held. A key held down is typed again at each of
//   the browser's repeats, as a terminal repeats it.
// Nothing typed in text mode reaches mode 13h: at the mode set every typed
// key is passed to the machine and comes up, before the program goes on.
// The page's events come between the program's waits; their bytes are
// passed to the machine at the program's next backend call.
#include <emscripten.h>
#include <cstring>
#include <vector>

#include "machine/backend.h"
#include "machine/web/internal.h"

namespace web {
namespace {

struct Key {
    const char* code;
    uint8_t scanCode;
    bool extended;
};

constexpr Key Keys[] = {
    {"Escape", 0x01, false}, {"Digit1", 0x02, false}, {"Digit2", 0x03, false}, {"Digit3", 0x04, false},
    {"Digit4", 0x05, false}, {"Digit5", 0x06, false}, {"Digit6", 0x07, false}, {"Digit7", 0x08, false},
    {"Digit8", 0x09, false}, {"Digit9", 0x0A, false}, {"Digit0", 0x0B, false}, {"Minus", 0x0C, false},
    {"Equal", 0x0D, false}, {"Backspace", 0x0E, false}, {"Tab", 0x0F, false}, {"KeyQ", 0x10, false},
    {"KeyW", 0x11, false}, {"KeyE", 0x12, false}, {"KeyR", 0x13, false}, {"KeyT", 0x14, false},
    {"KeyY", 0x15, false}, {"KeyU", 0x16, false}, {"KeyI", 0x17, false}, {"KeyO", 0x18, false},
    {"KeyP", 0x19, false}, {"BracketLeft", 0x1A, false}, {"BracketRight", 0x1B, false}, {"Enter", 0x1C, false},
    {"ControlLeft", 0x1D, false}, {"KeyA", 0x1E, false}, {"KeyS", 0x1F, false}, {"KeyD", 0x20, false},
    {"KeyF", 0x21, false}, {"KeyG", 0x22, false}, {"KeyH", 0x23, false}, {"KeyJ", 0x24, false},
    {"KeyK", 0x25, false}, {"KeyL", 0x26, false}, {"Semicolon", 0x27, false}, {"Quote", 0x28, false},
    {"Backquote", 0x29, false}, {"ShiftLeft", 0x2A, false}, {"Backslash", 0x2B, false}, {"KeyZ", 0x2C, false},
    {"KeyX", 0x2D, false}, {"KeyC", 0x2E, false}, {"KeyV", 0x2F, false}, {"KeyB", 0x30, false},
    {"KeyN", 0x31, false}, {"KeyM", 0x32, false}, {"Comma", 0x33, false}, {"Period", 0x34, false},
    {"Slash", 0x35, false}, {"ShiftRight", 0x36, false}, {"NumpadMultiply", 0x37, false}, {"AltLeft", 0x38, false},
    {"Space", 0x39, false}, {"CapsLock", 0x3A, false}, {"F1", 0x3B, false}, {"F2", 0x3C, false},
    {"F3", 0x3D, false}, {"F4", 0x3E, false}, {"F5", 0x3F, false}, {"F6", 0x40, false},
    {"F7", 0x41, false}, {"F8", 0x42, false}, {"F9", 0x43, false}, {"F10", 0x44, false},
    {"NumLock", 0x45, false}, {"ScrollLock", 0x46, false}, {"Numpad7", 0x47, false}, {"Numpad8", 0x48, false},
    {"Numpad9", 0x49, false}, {"NumpadSubtract", 0x4A, false}, {"Numpad4", 0x4B, false}, {"Numpad5", 0x4C, false},
    {"Numpad6", 0x4D, false}, {"NumpadAdd", 0x4E, false}, {"Numpad1", 0x4F, false}, {"Numpad2", 0x50, false},
    {"Numpad3", 0x51, false}, {"Numpad0", 0x52, false}, {"NumpadDecimal", 0x53, false},
    {"IntlBackslash", 0x56, false}, {"F11", 0x57, false}, {"F12", 0x58, false}, {"IntlRo", 0x73, false},
    {"IntlYen", 0x7D, false},
    {"NumpadEnter", 0x1C, true}, {"ControlRight", 0x1D, true}, {"NumpadDivide", 0x35, true},
    {"AltRight", 0x38, true}, {"Home", 0x47, true}, {"ArrowUp", 0x48, true}, {"PageUp", 0x49, true},
    {"ArrowLeft", 0x4B, true}, {"ArrowRight", 0x4D, true}, {"End", 0x4F, true}, {"ArrowDown", 0x50, true},
    {"PageDown", 0x51, true}, {"Insert", 0x52, true}, {"Delete", 0x53, true}, {"MetaLeft", 0x5B, true},
    {"MetaRight", 0x5C, true}, {"ContextMenu", 0x5D, true},
};
constexpr int KeyCount = sizeof Keys / sizeof Keys[0];
constexpr int PrintScreen = KeyCount;  // its place in Keyboard::pressed

// How long a typed key is held down at the longest.
constexpr double TypedKeyHoldMs = 100;

struct Keyboard {
    uint64_t received = 0;  // keys passed to the controller
    uint64_t seen = 0;      // received when a key wait last returned
    bool pressed[KeyCount + 1] = {};  // made in mode 13h and not yet broken
    std::vector<uint8_t> pending;  // window key bytes not yet passed to the machine
    std::vector<std::pair<std::vector<uint8_t>, std::vector<uint8_t>>> typed;  // make, break
    double releaseDue = 0;  // when typed keys come up at the latest (0: none held)
    bool waiting = false;   // the page was told that a key wait goes on
};
Keyboard keyboard;

// Text mode's cursor and blinking characters turn at every 8th frame
// (machine/text_mode.cpp).
constexpr uint64_t TextPhaseFrames = 8;

void send(const std::vector<uint8_t>& bytes) {
    keyboard.pending.insert(keyboard.pending.end(), bytes.begin(), bytes.end());
    wake();
}

void type(std::vector<uint8_t> make, std::vector<uint8_t> brk) {
    keyboard.typed.emplace_back(std::move(make), std::move(brk));
    wake();
}

EM_JS(void, pageWaitsForKey, (int waiting), { Module.page.waitsForKey(waiting); });

int indexOf(const char* code) {
    for (int i = 0; i < KeyCount; i++)
        if (std::strcmp(Keys[i].code, code) == 0) return i;
    return -1;
}

// The key of code as set 1 sends it: make and break; false for none of the PC's.
bool keyBytes(const char* code, int& index, std::vector<uint8_t>& make, std::vector<uint8_t>& brk) {
    if (std::strcmp(code, "PrintScreen") == 0) {
        index = PrintScreen;
        make = {0xE0, 0x2A, 0xE0, 0x37}, brk = {0xE0, 0xB7, 0xE0, 0xAA};
        return true;
    }
    index = indexOf(code);
    if (index < 0) return false;
    const Key& key = Keys[index];
    if (key.extended) make.push_back(0xE0), brk.push_back(0xE0);
    make.push_back(key.scanCode), brk.push_back(key.scanCode | 0x80);
    return true;
}

}  // namespace

// The program's side: keys of the page's events reach the machine.
void keyboardDeliver() {
    for (uint8_t b : keyboard.pending) keyboardReceive(b);
    if (!keyboard.pending.empty()) keyboard.received++;
    keyboard.pending.clear();
    for (auto& [make, brk] : keyboard.typed) {
        keyboardReceiveTyped(make, brk);
        keyboard.received++;
        keyboard.releaseDue = nowMs() + TypedKeyHoldMs;
    }
    keyboard.typed.clear();
    if (keyboard.releaseDue != 0 && nowMs() >= keyboard.releaseDue) {
        keyboard.releaseDue = 0;
        keyboardReleaseTyped();
    }
}

void keyboardTextModeEnds() {
    keyboardDeliver();
    keyboard.releaseDue = 0;
    keyboardReleaseTyped();
}

}  // namespace web

using namespace web;

// A key of the picture's keyboard: pressed in mode 13h (repeat: the key is
// held), or released, in either mode; a release without a press seen here
// (the key was down before the page had the focus) sends nothing. Returns 1
// when the key is one of the PC's.
extern "C" EMSCRIPTEN_KEEPALIVE int webKey(const char* code, int down, int repeat) {
    if (std::strcmp(code, "Pause") == 0) {  // make only, never repeated
        if (down && !repeat) send({0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5});
        return 1;
    }
    int i = 0;
    std::vector<uint8_t> make, brk;
    if (!keyBytes(code, i, make, brk)) return 0;
    bool& pressed = keyboard.pressed[i];
    if (down) send(make);
    else if (pressed) send(brk);
    pressed = down;
    return 1;
}

// A key typed in text mode, with Shift (modifiers bit 0) or Ctrl (bit 1)
// held around it; returns 1 when the key is one of the PC's.
extern "C" EMSCRIPTEN_KEEPALIVE int webType(const char* code, int modifiers) {
    int i = 0;
    std::vector<uint8_t> make, brk;
    if (!keyBytes(code, i, make, brk)) return 0;
    if (modifiers & 2) make.insert(make.begin(), 0x1D), brk.push_back(0x9D);
    if (modifiers & 1) make.insert(make.begin(), 0x2A), brk.push_back(0xAA);
    type(make, brk);
    return 1;
}

void backendWaitForKey() {
    keyboardDeliver();
    if (keyboard.received == keyboard.seen) {
        if (!keyboard.waiting) pageWaitsForKey(1);  // the page offers keys to tap
        keyboard.waiting = true;
        // The screen goes on while the program waits: the wait returns at the
        // next boundary where text mode's cursor or blinking turns, and the
        // core scans out what the screen shows (the question just written too).
        uint64_t turn = (frameAtClock(backendClock()) / TextPhaseFrames + 1) * TextPhaseFrames;
        double until = msAtClock(frameStartClock(turn));
        while (keyboard.received == keyboard.seen && nowMs() < until) {
            sleepUntil(keyboard.releaseDue != 0 && keyboard.releaseDue < until ? keyboard.releaseDue : until);
            keyboardDeliver();
        }
        if (keyboard.received == keyboard.seen) return;
        pageWaitsForKey(0);
        keyboard.waiting = false;
    }
    keyboard.seen = keyboard.received;
}

void backendKeyboardPoll() {
    yieldIfLong();
    keyboardDeliver();
}
