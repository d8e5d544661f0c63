// The BIOS keyboard services: the system's INT 09h handler and INT 16h.
//
//   INT 09h  takes the byte from port 60h; keeps the shift, ctrl, alt, caps
//            lock and num lock state; E0h marks the next byte as one of the
//            extended keys, E1h starts the three-byte pause sequence (ignored);
//            a make code that yields a key puts (scan code, character) into
//            the keyboard buffer, US layout. Break codes (bit 7) only release
//            modifiers.
//   INT 16h  AH=00h: waits for a key and takes it from the buffer (AX = scan
//            code in AH, character in AL). Waits with interrupts enabled.
//
// The buffer is the PC's ring of 16 words: one slot stays empty, so it holds
// 15 keys; a key arriving when it is full is dropped. The shift state is also
// at 0040:0017h, where the BIOS keeps it.

#include "machine/backend.h"
#include "machine/core.h"
#include "machine/machine.h"

namespace {

constexpr uint32_t ShiftFlagsAddress = 0x417;  // 0040:0017h
enum : uint8_t { RightShift = 1, LeftShift = 2, Ctrl = 4, Alt = 8, NumLock = 0x20, CapsLock = 0x40 };

struct KeyboardBios {
    uint16_t buffer[16] = {};
    uint8_t head = 0, tail = 0;
    uint8_t shifts = 0;
    bool extended = false;   // the last byte was E0h
    uint8_t pauseBytes = 0;  // bytes of an E1h sequence still to skip
};
KeyboardBios bios;

// Characters of scan codes 00h to 39h, unshifted and shifted; 0 for none.
// clang-format off
const char Plain[] = "\0\x1b" "1234567890-=\b\t" "qwertyuiop[]\r\0" "asdfghjkl;'`\0\\" "zxcvbnm,./\0*\0 ";
const char Shifted[] = "\0\x1b" "!@#$%^&*()_+\b\0" "QWERTYUIOP{}\r\0" "ASDFGHJKL:\"~\0|" "ZXCVBNM<>?\0*\0 ";
// clang-format on
static_assert(sizeof Plain == 0x3A + 1 && sizeof Shifted == 0x3A + 1);
const char Keypad[] = "789-456+1230.";  // scan codes 47h to 53h

bool isLetter(char c) { return c >= 'a' && c <= 'z'; }

void store(uint8_t scan, uint8_t character) {
    uint8_t next = (bios.tail + 1) % 16;
    if (next == bios.head) return;
    bios.buffer[bios.tail] = uint16_t(scan << 8 | character);
    bios.tail = next;
}

bool modifier(uint8_t code, bool released) {
    uint8_t bit = 0;
    switch (code) {
    case 0x2A: bit = LeftShift; break;
    case 0x36: bit = RightShift; break;
    case 0x1D: bit = Ctrl; break;
    case 0x38: bit = Alt; break;
    default: return false;
    }
    bios.shifts = released ? bios.shifts & ~bit : bios.shifts | bit;
    return true;
}

void extendedKey(uint8_t code) {
    if (code == 0x1C)
        store(0x1C, '\r');
    else if (code == 0x35)
        store(0x35, '/');
    else if (code >= 0x47 && code <= 0x53 && code != 0x4A && code != 0x4E)
        store(code, 0);
}

void functionKey(uint8_t code) {
    uint8_t offset = bios.shifts & Alt           ? 0x2D
        : bios.shifts & Ctrl                     ? 0x23
        : bios.shifts & (LeftShift | RightShift) ? 0x19
                                                 : 0;
    store(uint8_t(code + offset), 0);
}

void keypadKey(uint8_t code) {
    char c = Keypad[code - 0x47];
    bool shifted = (bios.shifts & (LeftShift | RightShift)) != 0;
    bool digits = ((bios.shifts & NumLock) != 0) != shifted;
    if (c == '-' || c == '+' || digits)
        store(code, uint8_t(c));
    else
        store(code, 0);
}

void ctrlKey(uint8_t code) {
    char c = Plain[code];
    if (isLetter(c))
        store(code, uint8_t(c - 'a' + 1));
    else if (c == '[' || c == '\\' || c == ']')
        store(code, uint8_t(c - 0x40));
    else if (c == '\r')
        store(code, '\n');
    else if (c == '\b')
        store(code, 0x7F);
    else if (c == 0x1B || c == ' ')
        store(code, uint8_t(c));
    else if (c == '-')
        store(code, 0x1F);
    else if (c == '2')
        store(code, 0);  // NUL
    else if (c == '6')
        store(code, 0x1E);
}

void altKey(uint8_t code) {
    if (code >= 0x02 && code <= 0x0D)
        store(uint8_t(code + 0x76), 0);
    else if (isLetter(Plain[code]))
        store(code, 0);
}

void makeCode(uint8_t code) {
    if (code == 0x3A)
        bios.shifts ^= CapsLock;
    else if (code == 0x45)
        bios.shifts ^= NumLock;
    else if (code >= 0x3B && code <= 0x44)
        functionKey(code);
    else if (code >= 0x47 && code <= 0x53)
        keypadKey(code);
    else if (code == 0x56)  // the ISO keyboard's key beside left Shift: \ and | on a US layout
        store(code, (bios.shifts & (LeftShift | RightShift)) ? '|' : '\\');
    else if (code > 0x39 || Plain[code] == 0)
        return;
    else if (bios.shifts & Alt)
        altKey(code);
    else if (bios.shifts & Ctrl)
        ctrlKey(code);
    else {
        bool shifted = (bios.shifts & (LeftShift | RightShift)) != 0;
        if (isLetter(Plain[code]) && (bios.shifts & CapsLock)) shifted = !shifted;
        if (code == 0x0F && shifted)
            store(code, 0);
        else
            store(code, uint8_t(shifted ? Shifted[code] : Plain[code]));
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
    // The shifts some extended keys send around themselves.
    if (extended && (code == 0x2A || code == 0x36)) return;
    if (modifier(code, released) || released) return;
    if (extended)
        extendedKey(code);
    else
        makeCode(code);
}

}  // namespace

void keyboardBiosReset() { bios = KeyboardBios{}; }

void biosKeyboardHandler() {
    handleByte(inPort(0x60));
    RealMemory[ShiftFlagsAddress] = bios.shifts;
}

uint16_t biosReadKey() {
    serviceInterrupts();
    bool wasEnabled = cpu.interruptsEnabled;
    cpu.interruptsEnabled = true;
    while (bios.head == bios.tail) {
        backendWaitForKey();
        scanOutAfterBlocking();
        serviceInterrupts();
    }
    cpu.interruptsEnabled = wasEnabled;
    uint16_t key = bios.buffer[bios.head];
    bios.head = (bios.head + 1) % 16;
    return key;
}
