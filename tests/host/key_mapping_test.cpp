// The table of key cases (tests/keys/cases.tsv) through the host window's
// mapping: each place as SDL names it becomes the key whose bytes the table
// gives (the sim's run of the same table checks what those bytes do).
#include <gtest/gtest.h>

#include <SDL.h>
#include <map>

#include "machine/host/internal.h"
#include "tests/keys/cases.h"

namespace {

// The places the table names, as SDL names them (USB's usage numbers).
const std::map<std::string, SDL_Scancode> Places = {
    {"KeyY", SDL_SCANCODE_Y},
    {"KeyZ", SDL_SCANCODE_Z},
    {"KeyN", SDL_SCANCODE_N},
    {"KeyA", SDL_SCANCODE_A},
    {"Digit2", SDL_SCANCODE_2},
    {"Tab", SDL_SCANCODE_TAB},
    {"Enter", SDL_SCANCODE_RETURN},
    {"Space", SDL_SCANCODE_SPACE},
    {"ShiftLeft", SDL_SCANCODE_LSHIFT},
    {"ShiftRight", SDL_SCANCODE_RSHIFT},
    {"ControlLeft", SDL_SCANCODE_LCTRL},
    {"AltLeft", SDL_SCANCODE_LALT},
    {"ControlRight", SDL_SCANCODE_RCTRL},
    {"AltRight", SDL_SCANCODE_RALT},
    {"IntlBackslash", SDL_SCANCODE_NONUSBACKSLASH},
    {"NumLock", SDL_SCANCODE_NUMLOCKCLEAR},
    {"Numpad4", SDL_SCANCODE_KP_4},
    {"Numpad5", SDL_SCANCODE_KP_5},
    {"Numpad6", SDL_SCANCODE_KP_6},
    {"Numpad7", SDL_SCANCODE_KP_7},
    {"Numpad8", SDL_SCANCODE_KP_8},
    {"Numpad9", SDL_SCANCODE_KP_9},
    {"NumpadEnter", SDL_SCANCODE_KP_ENTER},
    {"NumpadDivide", SDL_SCANCODE_KP_DIVIDE},
    {"Home", SDL_SCANCODE_HOME},
    {"End", SDL_SCANCODE_END},
    {"PageUp", SDL_SCANCODE_PAGEUP},
    {"PageDown", SDL_SCANCODE_PAGEDOWN},
    {"ArrowUp", SDL_SCANCODE_UP},
    {"ArrowLeft", SDL_SCANCODE_LEFT},
    {"ArrowRight", SDL_SCANCODE_RIGHT},
    {"F1", SDL_SCANCODE_F1},
    {"F11", SDL_SCANCODE_F11},
    {"CapsLock", SDL_SCANCODE_CAPSLOCK},
    {"Quote", SDL_SCANCODE_APOSTROPHE},
    {"Pause", SDL_SCANCODE_PAUSE},
    {"PrintScreen", SDL_SCANCODE_PRINTSCREEN},
};

TEST(HostKeyMapping, TheWindowsKeysSendTheTablesBytes) {
    std::vector<KeyCase> cases = keyCases();
    ASSERT_GT(cases.size(), 40u) << KEY_CASES_FILE;
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes;
        for (const KeyEvent& e : c.events) {
            ASSERT_TRUE(Places.count(e.code)) << e.code;
            PcKey key = host::pcKeyOfScancode(Places.at(e.code));
            ASSERT_TRUE(isPcKey(key)) << e.code;
            std::vector<uint8_t> sent = e.down ? makeBytes(key) : breakBytes(key);
            bytes.insert(bytes.end(), sent.begin(), sent.end());
        }
        EXPECT_EQ(bytes, c.bytes);
    }
}

// Every key of the window's keyboard that SDL names is one of the PC's, and
// no two places are one key.
TEST(HostKeyMapping, EveryPlaceIsItsOwnKey) {
    std::map<PcKey, int> placeOf;
    for (int scancode = 1; scancode < SDL_NUM_SCANCODES; ++scancode) {
        PcKey key = host::pcKeyOfScancode(scancode);
        if (!key) continue;
        EXPECT_TRUE(isPcKey(key)) << SDL_GetScancodeName(SDL_Scancode(scancode));
        if (placeOf.count(key) && !(key == 0x2B))  // Backslash: the US and the ISO keyboard's place
            ADD_FAILURE() << SDL_GetScancodeName(SDL_Scancode(scancode)) << " and "
                          << SDL_GetScancodeName(SDL_Scancode(placeOf[key]));
        placeOf[key] = scancode;
    }
    EXPECT_GE(placeOf.size(), 104u);
}

}  // namespace
