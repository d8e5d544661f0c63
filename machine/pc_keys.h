#pragma once
// The PC's keyboard, one table for the core and every backend: its keys by
// place, the scan code set 1 bytes each sends, what a US layout types with
// them, and the words the BIOS keeps in its buffer for each with every
// modifier (machine/pc_keys.cpp).

#include <cstdint>
#include <vector>

// A key by its place on the keyboard: its make code in set 1, E0xxh for the
// extended keys (the keyboard sends E0h, then xx). Pause is E11Dh: it sends
// E1h 1Dh 45h E1h 9Dh C5h when pressed and nothing when released.
using PcKey = uint16_t;

constexpr PcKey EscapeKey = 0x01, BackspaceKey = 0x0E, TabKey = 0x0F, EnterKey = 0x1C, LeftCtrlKey = 0x1D,
                LeftShiftKey = 0x2A, RightShiftKey = 0x36, LeftAltKey = 0x38, SpaceKey = 0x39,
                CapsLockKey = 0x3A, NumLockKey = 0x45, ScrollLockKey = 0x46,
                IsoKey = 0x56,  // the ISO keyboard's key beside left Shift
    RightCtrlKey = 0xE01D, RightAltKey = 0xE038, PrintScreenKey = 0xE037, PauseKey = 0xE11D;

// Whether key is one of the PC's (the 102 keys, the Windows and menu keys,
// the two Japanese ones).
bool isPcKey(PcKey key);
// The bytes key sends as it goes down (again at each typematic repeat) and as
// it comes up: the make code, and the break code (make | 80h), each after
// E0h for an extended key; Print Screen sends E0 2A E0 37 and E0 B7 E0 AA.
std::vector<uint8_t> makeBytes(PcKey key);
std::vector<uint8_t> breakBytes(PcKey key);

// The key a US layout types character with (code page 437, ASCII and the
// control characters), and the modifier held around it (Shift, Ctrl or 0);
// key 0 when no key types it.
struct UsKeystroke {
    PcKey key;
    PcKey modifier;
};
UsKeystroke usKeystroke(uint8_t character);

// What the BIOS keeps in its buffer for a key, as the enhanced (101/102-key)
// BIOS does: scan code in the high byte, character in the low; 0 for nothing.
// shift applies when Shift is held, and for letters with Caps Lock or keypad
// keys with Num Lock instead of it. E0h as character marks a grey key; F0h a
// word only the enhanced services return (as does a scan code above 84h).
struct BiosKeystrokes {
    PcKey key;
    enum Kind : uint8_t { Other, Letter, Keypad } kind;
    uint16_t normal, shift, ctrl, alt;
};
// The row of key; nullptr for a key that stores nothing (modifiers, locks).
const BiosKeystrokes* biosKeystrokes(PcKey key);
