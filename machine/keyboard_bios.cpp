// The BIOS keyboard services: the system's INT 09h handler and INT 16h.
//
//   INT 09h  takes the byte from port 60h; keeps the state of Shift, Ctrl,
//            Alt, Caps Lock and Num Lock (also at 0040:0017h, where the BIOS
//            keeps it); E0h marks the next byte as one of the extended keys,
//            and the Shifts the keyboard sends around some of those are no
//            keys; E1h starts Pause's sequence, whose bytes are skipped (the
//            pause itself is not kept). A make code stores the key's word
//            for the modifiers held (machine/pc_keys.cpp), or, when the
//            user's layout typed a character with it, the key's scan code
//            with that character, as a national keyboard driver does. Alt
//            with keypad digits types the character of that number as Alt
//            comes up.
//   INT 16h  AH=00h: waits for a key and takes it from the buffer (AX = scan
//            code in AH, character in AL) as the enhanced BIOS's function 00h
//            does: 00h for a grey key's E0h, the keypad's Enter and / under
//            the main keys' scan codes, and the words of the enhanced
//            keyboard alone taken and skipped. Waits with interrupts enabled.
//
// The buffer is the PC's ring of 16 words: one slot stays empty, so it holds
// 15 keys; a key arriving when it is full is dropped.

#include "machine/backend.h"
#include "machine/core.h"
#include "machine/machine.h"

namespace {

constexpr uint32_t ShiftFlagsAddress = 0x417;  // 0040:0017h
enum : uint8_t { RightShift = 1, LeftShift = 2, Ctrl = 4, Alt = 8, NumLock = 0x20, CapsLock = 0x40 };
// Modifier keys held, each its own bit: Ctrl and Alt are held while either of their two keys is.
enum : uint8_t { LeftCtrlDown = 1, RightCtrlDown = 2, LeftAltDown = 4, RightAltDown = 8 };

struct KeyboardBios {
    uint16_t buffer[16] = {};
    uint8_t head = 0, tail = 0;
    uint8_t shifts = 0;
    uint8_t modifiersDown = 0;
    uint8_t locksDown = 0;   // Caps Lock and Num Lock held: a repeat does not toggle again
    bool extended = false;   // the last byte was E0h
    uint8_t pauseBytes = 0;  // bytes of an E1h sequence still to skip
    bool altTyping = false;  // keypad digits typed with Alt
    uint8_t altNumber = 0;
};
KeyboardBios bios;

void store(uint16_t word) {
    uint8_t next = (bios.tail + 1) % 16;
    if (word == 0 || next == bios.head) return;
    bios.buffer[bios.tail] = word;
    bios.tail = next;
}

bool shiftHeld() { return (bios.shifts & (LeftShift | RightShift)) != 0; }

void setShift(uint8_t bit, bool on) { bios.shifts = on ? bios.shifts | bit : bios.shifts & ~bit; }

void setModifier(uint8_t key, uint8_t both, uint8_t shift, bool released) {
    bios.modifiersDown = released ? bios.modifiersDown & ~key : bios.modifiersDown | key;
    setShift(shift, (bios.modifiersDown & both) != 0);
}

// Alt comes up: the number typed on the keypad with it is a character.
void altReleased() {
    if (bios.altTyping && (bios.shifts & Alt) == 0) store(bios.altNumber);
    if ((bios.shifts & Alt) == 0) bios.altTyping = false, bios.altNumber = 0;
}

bool modifier(PcKey key, bool released) {
    switch (key) {
    case LeftShiftKey: setShift(LeftShift, !released); return true;
    case RightShiftKey: setShift(RightShift, !released); return true;
    case LeftCtrlKey: setModifier(LeftCtrlDown, LeftCtrlDown | RightCtrlDown, Ctrl, released); return true;
    case RightCtrlKey: setModifier(RightCtrlDown, LeftCtrlDown | RightCtrlDown, Ctrl, released); return true;
    case LeftAltKey:
    case RightAltKey:
        setModifier(key == LeftAltKey ? LeftAltDown : RightAltDown, LeftAltDown | RightAltDown, Alt,
                    released);
        if (released) altReleased();
        return true;
    default: return false;
    }
}

bool lock(PcKey key, bool released) {
    uint8_t bit = key == CapsLockKey ? CapsLock : key == NumLockKey ? NumLock : 0;
    if (!bit) return false;
    if (released)
        bios.locksDown &= ~bit;
    else if ((bios.locksDown & bit) == 0)
        bios.locksDown |= bit, bios.shifts ^= bit;
    return true;
}

int keypadDigit(PcKey key) {
    static const char Keypad[] = "789-456+1230.";  // scan codes 47h to 53h
    char c = key >= 0x47 && key <= 0x53 ? Keypad[key - 0x47] : 0;
    return c >= '0' && c <= '9' ? c - '0' : -1;
}

void makeCode(PcKey key) {
    const BiosKeystrokes* row = biosKeystrokes(key);
    if (uint8_t character = keyboardLayoutCharacter()) {
        uint8_t scan = row && row->normal ? uint8_t(row->normal >> 8) : uint8_t(key);
        store(uint16_t(scan << 8 | character));
        return;
    }
    if (!row) return;
    if (bios.shifts & Alt) {
        int digit = row->kind == BiosKeystrokes::Keypad ? keypadDigit(key) : -1;
        if (digit >= 0) {
            bios.altTyping = true;
            bios.altNumber = uint8_t(bios.altNumber * 10 + digit);
            return;
        }
        bios.altTyping = false, bios.altNumber = 0;
        store(row->alt);
    } else if (bios.shifts & Ctrl) {
        store(row->ctrl);
    } else {
        bool shifted = shiftHeld();
        if (row->kind == BiosKeystrokes::Letter && (bios.shifts & CapsLock)) shifted = !shifted;
        if (row->kind == BiosKeystrokes::Keypad && (bios.shifts & NumLock)) shifted = !shifted;
        store(shifted ? row->shift : row->normal);
    }
}

void handleByte(uint8_t byte) {
    if (bios.pauseBytes > 0) {
        --bios.pauseBytes;
        return;
    }
    if (byte == 0xE0 || byte == 0xE1) {
        bios.extended = byte == 0xE0;
        bios.pauseBytes = byte == 0xE1 ? 2 : 0;
        return;
    }
    bool extended = bios.extended;
    bios.extended = false;
    uint8_t code = byte & 0x7F;
    bool released = (byte & 0x80) != 0;
    // The Shifts some extended keys send around themselves.
    if (extended && (code == 0x2A || code == 0x36)) return;
    PcKey key = extended ? PcKey(0xE000 | code) : code;
    if (modifier(key, released) || lock(key, released) || released) return;
    makeCode(key);
}

// The next word of the buffer as function 00h gives it; false when it holds none.
bool takeCompatibleKey(uint16_t& key) {
    while (bios.head != bios.tail) {
        uint16_t word = bios.buffer[bios.head];
        bios.head = (bios.head + 1) % 16;
        uint8_t scan = word >> 8, character = word & 0xFF;
        if (scan == 0xE0)
            scan = character == 0x0D || character == 0x0A ? 0x1C : 0x35;  // keypad Enter, /
        else if (scan > 0x84 || (character == 0xF0 && scan != 0))
            continue;
        else if (character == 0xE0 && scan != 0)
            character = 0;
        key = uint16_t(scan << 8 | character);
        return true;
    }
    return false;
}

}  // namespace

void keyboardBiosReset() { bios = KeyboardBios{}; }

void biosKeyboardHandler() {
    handleByte(inPort(0x60));
    RealMemory[ShiftFlagsAddress] = bios.shifts;
}

uint16_t biosReadKey() {
    bool wasEnabled = cpu.interruptsEnabled;
    cpu.interruptsEnabled = true;
    uint16_t key = 0;
    for (;;) {
        serviceInterrupts();
        if (takeCompatibleKey(key)) break;
        if (keyboardIrqPending.load(std::memory_order_acquire)) continue;
        backendWaitForKey(keyboardNextRelease);
        scanOutAfterBlocking();
    }
    cpu.interruptsEnabled = wasEnabled;
    return key;
}
