// The keyboard: the page's keys become the PC's keys (machine/pc_keys.h),
// passed to the machine's core as the page's events come, between the
// program's waits; each wakes a waiting program.
//
// A key event names the key's place (KeyboardEvent.code, which Emscripten's
// emscripten_compute_dom_pk_code numbers as set 1 does) and the character
// the user's layout types with it (KeyboardEvent.key): webKey passes both,
// as the key goes down, repeats and comes up, in either mode (web/page/
// keys.js). A tap on one of the page's keys, or a key of a soft keyboard
// (which has no place), is typed instead (webType): down now, and up once
// the program has read it, or a moment later, as the core lets typed keys
// come up.
#include <emscripten.h>
#include <emscripten/dom_pk_codes.h>

#include <algorithm>

#include "machine/backend.h"
#include "machine/cp437.h"
#include "machine/web/internal.h"

namespace web {
namespace {

struct Keyboard {
    uint64_t received = 0;  // keys passed to the core
    uint64_t seen = 0;      // received when a key wait last returned
    bool waiting = false;   // the page was told that a key wait goes on
};
Keyboard keyboard;

EM_JS(void, pageWaitsForKey, (int waiting), { Module.page.waitsForKey(waiting); });

// The PC's key at a KeyboardEvent.code; 0 for none of the PC's. Emscripten
// numbers Pause, Num Lock and Print Screen as USB's tables map them to set 1
// (45h, E045h, 54h); the PC's keyboard sends them as E1 1D 45, 45 and E0 37.
PcKey keyOfCode(const char* code) {
    PcKey key = PcKey(emscripten_compute_dom_pk_code(code));
    if (key == DOM_PK_PAUSE) key = PauseKey;
    else if (key == DOM_PK_NUM_LOCK) key = NumLockKey;
    else if (key == DOM_PK_PRINT_SCREEN) key = PrintScreenKey;
    return key && isPcKey(key) ? key : 0;
}

void received() {
    keyboard.received++;
    if (keyboard.waiting) pageWaitsForKey(0);  // the key ends the wait
    keyboard.waiting = false;
    wake();
}

}  // namespace
}  // namespace web

using namespace web;

// A key of the page's keyboard by its place, down (again while held: the
// typematic repeat) or up; character is what the layout types with it
// (Unicode, 0 for none). Returns 1 when the key is one of the PC's.
extern "C" EMSCRIPTEN_KEEPALIVE int webKey(const char* code, int down, int character) {
    PcKey key = keyOfCode(code);
    if (!key) return 0;
    keyboardKey(key, down != 0, char32_t(character));
    received();
    return 1;
}

// A key typed by a tap: the key at code, or, where code names no place, the
// US key that types character (with Shift or Ctrl). Returns 1 when there is one.
extern "C" EMSCRIPTEN_KEEPALIVE int webType(const char* code, int character) {
    UsKeystroke typed{keyOfCode(code), 0};
    if (!typed.key) typed = usKeystroke(cp437FromUnicode(char32_t(character)));
    if (!typed.key) return 0;
    keyboardType(typed.key, typed.modifier);
    received();
    return 1;
}

void backendWaitForKey(uint64_t notAfter) {
    if (keyboard.received == keyboard.seen) {
        if (!keyboard.waiting) pageWaitsForKey(1);  // the page offers keys to tap
        keyboard.waiting = true;
        // The screen goes on while the program waits: the wait returns where
        // the picture can change next (text mode's cursor turns), and the core
        // scans out what the screen shows (the question just written too).
        double deadline = msAtClock(std::min(notAfter, nextScreenChange()));
        while (keyboard.received == keyboard.seen && nowMs() < deadline) sleepUntil(deadline);
    }
    keyboard.seen = keyboard.received;
}

void backendKeyboardPoll() { yieldIfLong(); }
