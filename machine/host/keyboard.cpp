// The keyboard: the window's keys and the terminal's characters become the
// PC's keys (machine/pc_keys.h), passed to the machine's core.
//
// The window is the keyboard while it is open; otherwise standard input
// (keyboard_posix.cpp; on Windows the window is always open):
// - the window: each key by its place (its SDL scancode) as it goes down, is
//   repeated and comes up, with the character the user's layout typed with
//   it (SDL's text input) for the BIOS's buffer.
// - a terminal knows characters only: each is typed (keyboardType) as the US
//   key that types it, with Shift, Ctrl or Alt, and the core lets it come up.
//   A key is read only when the program waits in INT 16h. One already
//   waiting was typed earlier (down and up at once); one that arrives during
//   the wait shows its make code. A port read notices keys typed meanwhile
//   without reading them (they stay for the shell) and shows them as a key
//   that types nothing (left Shift), since which key it was is known only
//   once it is read.
// - a file or pipe: each byte is one key typed when the program waits in
//   INT 16h; once it is used up, such a wait gets Enter.
// A character beyond ASCII (UTF-8) is one key, the ISO keyboard's extra key:
// a US keyboard has none for it, and any key must answer a question.
#include <SDL.h>
#include <algorithm>
#include <atomic>

#include "machine/backend.h"
#include "machine/host/internal.h"

namespace host {
namespace {

struct Keyboard {
    std::atomic<uint64_t> received{0};  // keys passed to the core
    uint64_t seen = 0;                  // CPU thread: received when a key wait last returned
};
Keyboard keyboard;

// Returns where the picture can change next at the latest, key or none, so
// that the core scans out while the program waits (the question shows, the
// cursor blinks); the BIOS asks again.
void waitForWindowKey(int64_t deadline) {
    deadline = std::min(deadline, deadlineOf(nextScreenChange()));
    while (keyboard.received.load() == keyboard.seen && nowNs() < deadline) {
        checkStop();
        sleepUntil(deadline);
    }
}

}  // namespace

PcKey pcKeyOfScancode(int scancode) {
    if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z) {
        static const uint8_t letters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                            0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                            0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
        return letters[scancode - SDL_SCANCODE_A];
    }
    if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_0)
        return PcKey(0x02 + scancode - SDL_SCANCODE_1);
    if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F10)
        return PcKey(0x3B + scancode - SDL_SCANCODE_F1);
    switch (scancode) {
    case SDL_SCANCODE_RETURN: return EnterKey;
    case SDL_SCANCODE_ESCAPE: return EscapeKey;
    case SDL_SCANCODE_BACKSPACE: return BackspaceKey;
    case SDL_SCANCODE_TAB: return TabKey;
    case SDL_SCANCODE_SPACE: return SpaceKey;
    case SDL_SCANCODE_MINUS: return 0x0C;
    case SDL_SCANCODE_EQUALS: return 0x0D;
    case SDL_SCANCODE_LEFTBRACKET: return 0x1A;
    case SDL_SCANCODE_RIGHTBRACKET: return 0x1B;
    case SDL_SCANCODE_BACKSLASH: return 0x2B;
    case SDL_SCANCODE_NONUSHASH: return 0x2B;
    case SDL_SCANCODE_SEMICOLON: return 0x27;
    case SDL_SCANCODE_APOSTROPHE: return 0x28;
    case SDL_SCANCODE_GRAVE: return 0x29;
    case SDL_SCANCODE_COMMA: return 0x33;
    case SDL_SCANCODE_PERIOD: return 0x34;
    case SDL_SCANCODE_SLASH: return 0x35;
    case SDL_SCANCODE_CAPSLOCK: return CapsLockKey;
    case SDL_SCANCODE_F11: return 0x57;
    case SDL_SCANCODE_F12: return 0x58;
    case SDL_SCANCODE_SCROLLLOCK: return ScrollLockKey;
    case SDL_SCANCODE_NUMLOCKCLEAR: return NumLockKey;
    case SDL_SCANCODE_KP_MULTIPLY: return 0x37;
    case SDL_SCANCODE_KP_MINUS: return 0x4A;
    case SDL_SCANCODE_KP_PLUS: return 0x4E;
    case SDL_SCANCODE_KP_7: return 0x47;
    case SDL_SCANCODE_KP_8: return 0x48;
    case SDL_SCANCODE_KP_9: return 0x49;
    case SDL_SCANCODE_KP_4: return 0x4B;
    case SDL_SCANCODE_KP_5: return 0x4C;
    case SDL_SCANCODE_KP_6: return 0x4D;
    case SDL_SCANCODE_KP_1: return 0x4F;
    case SDL_SCANCODE_KP_2: return 0x50;
    case SDL_SCANCODE_KP_3: return 0x51;
    case SDL_SCANCODE_KP_0: return 0x52;
    case SDL_SCANCODE_KP_PERIOD: return 0x53;
    case SDL_SCANCODE_NONUSBACKSLASH: return IsoKey;
    case SDL_SCANCODE_INTERNATIONAL1: return 0x73;
    case SDL_SCANCODE_INTERNATIONAL3: return 0x7D;
    case SDL_SCANCODE_LCTRL: return LeftCtrlKey;
    case SDL_SCANCODE_LSHIFT: return LeftShiftKey;
    case SDL_SCANCODE_RSHIFT: return RightShiftKey;
    case SDL_SCANCODE_LALT: return LeftAltKey;
    case SDL_SCANCODE_KP_ENTER: return 0xE01C;
    case SDL_SCANCODE_KP_DIVIDE: return 0xE035;
    case SDL_SCANCODE_RCTRL: return RightCtrlKey;
    case SDL_SCANCODE_RALT: return RightAltKey;
    case SDL_SCANCODE_LGUI: return 0xE05B;
    case SDL_SCANCODE_RGUI: return 0xE05C;
    case SDL_SCANCODE_APPLICATION: return 0xE05D;
    case SDL_SCANCODE_INSERT: return 0xE052;
    case SDL_SCANCODE_DELETE: return 0xE053;
    case SDL_SCANCODE_HOME: return 0xE047;
    case SDL_SCANCODE_END: return 0xE04F;
    case SDL_SCANCODE_PAGEUP: return 0xE049;
    case SDL_SCANCODE_PAGEDOWN: return 0xE051;
    case SDL_SCANCODE_UP: return 0xE048;
    case SDL_SCANCODE_DOWN: return 0xE050;
    case SDL_SCANCODE_LEFT: return 0xE04B;
    case SDL_SCANCODE_RIGHT: return 0xE04D;
    case SDL_SCANCODE_PRINTSCREEN: return PrintScreenKey;
    case SDL_SCANCODE_PAUSE: return PauseKey;
    default: return 0;
    }
}

void sendKey(PcKey key, bool down, char32_t character) {
    keyboardKey(key, down, character);
    keyboard.received.fetch_add(1);
    wakeCpu();
}

void typeKey(UsKeystroke key, bool alreadyUp) {
    keyboardType(key.key, key.modifier, alreadyUp);
    keyboard.received.fetch_add(1);
}

void windowKey(int scancode, bool down, char32_t character) {
    if (PcKey key = pcKeyOfScancode(scancode)) sendKey(key, down, character);
}

}  // namespace host

using namespace host;

void backendWaitForKey(uint64_t notAfter) {
    checkStop();
    if (keyboard.received.load() == keyboard.seen) {
        int64_t deadline = deadlineOf(notAfter);
        if (windowIsKeyboard())
            waitForWindowKey(deadline);
        else
            waitForInputKey(deadline);
    }
    keyboard.seen = keyboard.received.load();
}

void backendKeyboardPoll() {
    endBusyWait();
    checkStop();
    if (!windowIsKeyboard()) noticeInputKeys();
}
