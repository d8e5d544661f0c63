// The PC's keyboard: set 1 bytes, the US layout and the BIOS's keystroke
// words, in one table.
//
// The words are those of a PC/AT-compatible enhanced BIOS's INT 16h
// keyboard table (scan code, character): plain, with Shift, with Ctrl, with
// Alt. The character of the plain and shifted words is what the US layout
// types. Marks, as the BIOS keeps them in its buffer:
//   xxE0h   a grey key (the extended keys' own copies of the keypad's)
//   xxF0h   a combination the 84-key keyboard did not have (Alt with
//           punctuation, Esc, Backspace, Enter, the keypad's grey keys)
//   > 84xxh a scan code of its own for the enhanced keyboard (F11, F12,
//           Ctrl with the arrows, Alt with the grey keys)
// INT 16h function 00h gives no word of the last two kinds, and 00h in
// place of E0h (keyboard_bios.cpp).
// Keys without a word for a modifier store nothing with it: the ISO key
// with Ctrl or Alt, Ctrl with most digits and punctuation. Alt with a keypad
// digit types the character's number (keyboard_bios.cpp), so those rows
// have no Alt word.

#include "machine/pc_keys.h"

namespace {

using K = BiosKeystrokes;

// clang-format off
constexpr BiosKeystrokes Table[] = {
    // key    kind       plain   Shift   Ctrl    Alt
    {0x01, K::Other,  0x011B, 0x011B, 0x011B, 0x01F0},  // Esc
    {0x02, K::Other,  0x0231, 0x0221, 0,      0x7800},  // 1 !
    {0x03, K::Other,  0x0332, 0x0340, 0x0300, 0x7900},  // 2 @ (Ctrl: NUL)
    {0x04, K::Other,  0x0433, 0x0423, 0,      0x7A00},  // 3 #
    {0x05, K::Other,  0x0534, 0x0524, 0,      0x7B00},  // 4 $
    {0x06, K::Other,  0x0635, 0x0625, 0,      0x7C00},  // 5 %
    {0x07, K::Other,  0x0736, 0x075E, 0x071E, 0x7D00},  // 6 ^
    {0x08, K::Other,  0x0837, 0x0826, 0,      0x7E00},  // 7 &
    {0x09, K::Other,  0x0938, 0x092A, 0,      0x7F00},  // 8 *
    {0x0A, K::Other,  0x0A39, 0x0A28, 0,      0x8000},  // 9 (
    {0x0B, K::Other,  0x0B30, 0x0B29, 0,      0x8100},  // 0 )
    {0x0C, K::Other,  0x0C2D, 0x0C5F, 0x0C1F, 0x8200},  // - _
    {0x0D, K::Other,  0x0D3D, 0x0D2B, 0,      0x8300},  // = +
    {0x0E, K::Other,  0x0E08, 0x0E08, 0x0E7F, 0x0EF0},  // Backspace
    {0x0F, K::Other,  0x0F09, 0x0F00, 0x9400, 0xA500},  // Tab
    {0x10, K::Letter, 0x1071, 0x1051, 0x1011, 0x1000},  // q
    {0x11, K::Letter, 0x1177, 0x1157, 0x1117, 0x1100},  // w
    {0x12, K::Letter, 0x1265, 0x1245, 0x1205, 0x1200},  // e
    {0x13, K::Letter, 0x1372, 0x1352, 0x1312, 0x1300},  // r
    {0x14, K::Letter, 0x1474, 0x1454, 0x1414, 0x1400},  // t
    {0x15, K::Letter, 0x1579, 0x1559, 0x1519, 0x1500},  // y
    {0x16, K::Letter, 0x1675, 0x1655, 0x1615, 0x1600},  // u
    {0x17, K::Letter, 0x1769, 0x1749, 0x1709, 0x1700},  // i
    {0x18, K::Letter, 0x186F, 0x184F, 0x180F, 0x1800},  // o
    {0x19, K::Letter, 0x1970, 0x1950, 0x1910, 0x1900},  // p
    {0x1A, K::Other,  0x1A5B, 0x1A7B, 0x1A1B, 0x1AF0},  // [ {
    {0x1B, K::Other,  0x1B5D, 0x1B7D, 0x1B1D, 0x1BF0},  // ] }
    {0x1C, K::Other,  0x1C0D, 0x1C0D, 0x1C0A, 0x1CF0},  // Enter
    {0x1E, K::Letter, 0x1E61, 0x1E41, 0x1E01, 0x1E00},  // a
    {0x1F, K::Letter, 0x1F73, 0x1F53, 0x1F13, 0x1F00},  // s
    {0x20, K::Letter, 0x2064, 0x2044, 0x2004, 0x2000},  // d
    {0x21, K::Letter, 0x2166, 0x2146, 0x2106, 0x2100},  // f
    {0x22, K::Letter, 0x2267, 0x2247, 0x2207, 0x2200},  // g
    {0x23, K::Letter, 0x2368, 0x2348, 0x2308, 0x2300},  // h
    {0x24, K::Letter, 0x246A, 0x244A, 0x240A, 0x2400},  // j
    {0x25, K::Letter, 0x256B, 0x254B, 0x250B, 0x2500},  // k
    {0x26, K::Letter, 0x266C, 0x264C, 0x260C, 0x2600},  // l
    {0x27, K::Other,  0x273B, 0x273A, 0,      0x27F0},  // ; :
    {0x28, K::Other,  0x2827, 0x2822, 0,      0x28F0},  // ' "
    {0x29, K::Other,  0x2960, 0x297E, 0,      0x29F0},  // ` ~
    {0x2B, K::Other,  0x2B5C, 0x2B7C, 0x2B1C, 0x2BF0},  // \ |
    {0x2C, K::Letter, 0x2C7A, 0x2C5A, 0x2C1A, 0x2C00},  // z
    {0x2D, K::Letter, 0x2D78, 0x2D58, 0x2D18, 0x2D00},  // x
    {0x2E, K::Letter, 0x2E63, 0x2E43, 0x2E03, 0x2E00},  // c
    {0x2F, K::Letter, 0x2F76, 0x2F56, 0x2F16, 0x2F00},  // v
    {0x30, K::Letter, 0x3062, 0x3042, 0x3002, 0x3000},  // b
    {0x31, K::Letter, 0x316E, 0x314E, 0x310E, 0x3100},  // n
    {0x32, K::Letter, 0x326D, 0x324D, 0x320D, 0x3200},  // m
    {0x33, K::Other,  0x332C, 0x333C, 0,      0x33F0},  // , <
    {0x34, K::Other,  0x342E, 0x343E, 0,      0x34F0},  // . >
    {0x35, K::Other,  0x352F, 0x353F, 0,      0x35F0},  // / ?
    {0x37, K::Other,  0x372A, 0x372A, 0x9600, 0x37F0},  // keypad *
    {0x39, K::Other,  0x3920, 0x3920, 0x3920, 0x3920},  // Space
    {0x3B, K::Other,  0x3B00, 0x5400, 0x5E00, 0x6800},  // F1
    {0x3C, K::Other,  0x3C00, 0x5500, 0x5F00, 0x6900},  // F2
    {0x3D, K::Other,  0x3D00, 0x5600, 0x6000, 0x6A00},  // F3
    {0x3E, K::Other,  0x3E00, 0x5700, 0x6100, 0x6B00},  // F4
    {0x3F, K::Other,  0x3F00, 0x5800, 0x6200, 0x6C00},  // F5
    {0x40, K::Other,  0x4000, 0x5900, 0x6300, 0x6D00},  // F6
    {0x41, K::Other,  0x4100, 0x5A00, 0x6400, 0x6E00},  // F7
    {0x42, K::Other,  0x4200, 0x5B00, 0x6500, 0x6F00},  // F8
    {0x43, K::Other,  0x4300, 0x5C00, 0x6600, 0x7000},  // F9
    {0x44, K::Other,  0x4400, 0x5D00, 0x6700, 0x7100},  // F10
    {0x47, K::Keypad, 0x4700, 0x4737, 0x7700, 0},       // keypad 7 Home
    {0x48, K::Keypad, 0x4800, 0x4838, 0x8D00, 0},       // keypad 8 Up
    {0x49, K::Keypad, 0x4900, 0x4939, 0x8400, 0},       // keypad 9 PgUp
    {0x4A, K::Other,  0x4A2D, 0x4A2D, 0x8E00, 0x4AF0},  // keypad -
    {0x4B, K::Keypad, 0x4B00, 0x4B34, 0x7300, 0},       // keypad 4 Left
    {0x4C, K::Keypad, 0x4CF0, 0x4C35, 0x8F00, 0},       // keypad 5
    {0x4D, K::Keypad, 0x4D00, 0x4D36, 0x7400, 0},       // keypad 6 Right
    {0x4E, K::Other,  0x4E2B, 0x4E2B, 0x9000, 0x4EF0},  // keypad +
    {0x4F, K::Keypad, 0x4F00, 0x4F31, 0x7500, 0},       // keypad 1 End
    {0x50, K::Keypad, 0x5000, 0x5032, 0x9100, 0},       // keypad 2 Down
    {0x51, K::Keypad, 0x5100, 0x5133, 0x7600, 0},       // keypad 3 PgDn
    {0x52, K::Keypad, 0x5200, 0x5230, 0x9200, 0},       // keypad 0 Ins
    {0x53, K::Keypad, 0x5300, 0x532E, 0x9300, 0},       // keypad . Del
    {0x56, K::Other,  0x565C, 0x567C, 0,      0},       // ISO key: \ |
    {0x57, K::Other,  0x8500, 0x8700, 0x8900, 0x8B00},  // F11
    {0x58, K::Other,  0x8600, 0x8800, 0x8A00, 0x8C00},  // F12
    {0xE01C, K::Other, 0xE00D, 0xE00D, 0xE00A, 0xA600}, // keypad Enter
    {0xE035, K::Other, 0xE02F, 0xE02F, 0x9500, 0xA400}, // keypad /
    {0xE037, K::Other, 0,      0,      0x7200, 0},      // Print Screen (Ctrl: print echo)
    {0xE047, K::Other, 0x47E0, 0x47E0, 0x77E0, 0x9700}, // Home
    {0xE048, K::Other, 0x48E0, 0x48E0, 0x8DE0, 0x9800}, // Up
    {0xE049, K::Other, 0x49E0, 0x49E0, 0x84E0, 0x9900}, // PgUp
    {0xE04B, K::Other, 0x4BE0, 0x4BE0, 0x73E0, 0x9B00}, // Left
    {0xE04D, K::Other, 0x4DE0, 0x4DE0, 0x74E0, 0x9D00}, // Right
    {0xE04F, K::Other, 0x4FE0, 0x4FE0, 0x75E0, 0x9F00}, // End
    {0xE050, K::Other, 0x50E0, 0x50E0, 0x91E0, 0xA000}, // Down
    {0xE051, K::Other, 0x51E0, 0x51E0, 0x76E0, 0xA100}, // PgDn
    {0xE052, K::Other, 0x52E0, 0x52E0, 0x92E0, 0xA200}, // Ins
    {0xE053, K::Other, 0x53E0, 0x53E0, 0x93E0, 0xA300}, // Del
};
// clang-format on

// Keys that store no word of their own.
constexpr PcKey Quiet[] = {
    LeftCtrlKey,  LeftShiftKey, RightShiftKey, LeftAltKey, CapsLockKey, NumLockKey, ScrollLockKey,
    0x54,                                                           // SysRq (Alt with Print Screen)
    0x73,         0x7D,                                             // the Japanese keyboard's Ro and Yen
    RightCtrlKey, RightAltKey,  0xE05B,        0xE05C,     0xE05D,  // Windows keys, menu
    PauseKey,
};

}  // namespace

const BiosKeystrokes* biosKeystrokes(PcKey key) {
    for (const BiosKeystrokes& row : Table)
        if (row.key == key) return &row;
    return nullptr;
}

bool isPcKey(PcKey key) {
    for (PcKey quiet : Quiet)
        if (quiet == key) return true;
    return biosKeystrokes(key) != nullptr;
}

std::vector<uint8_t> makeBytes(PcKey key) {
    if (key == PauseKey) return {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5};
    if (key == PrintScreenKey) return {0xE0, 0x2A, 0xE0, 0x37};
    if (key >> 8 == 0xE0) return {0xE0, uint8_t(key)};
    return {uint8_t(key)};
}

std::vector<uint8_t> breakBytes(PcKey key) {
    if (key == PauseKey) return {};
    if (key == PrintScreenKey) return {0xE0, 0xB7, 0xE0, 0xAA};
    if (key >> 8 == 0xE0) return {0xE0, uint8_t(key | 0x80)};
    return {uint8_t(key | 0x80)};
}

UsKeystroke usKeystroke(uint8_t character) {
    // A terminal's Enter and Backspace, rather than Ctrl+J and Ctrl+Backspace.
    if (character == '\n') return {EnterKey, 0};
    if (character == 0x7F) return {BackspaceKey, 0};
    // The main block first: the keypad's characters are the main keys' too.
    for (const BiosKeystrokes& row : Table) {
        if (row.kind == K::Keypad || row.key == 0x37 || row.key >> 8) continue;
        if (character == 0) break;
        if ((row.normal & 0xFF) == character) return {row.key, 0};
        if ((row.shift & 0xFF) == character) return {row.key, LeftShiftKey};
    }
    for (const BiosKeystrokes& row : Table)
        if (row.ctrl && (row.ctrl >> 8) == row.key && (row.ctrl & 0xFF) == character)
            return {row.key, LeftCtrlKey};
    return {0, 0};
}
