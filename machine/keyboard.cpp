// The keyboard and its controller, with the controller's interrupt, IRQ 1
// (INT 09h).
//
//   60h read   the last scan code byte received (set 1); reading it takes it
//   64h read   status: 1Dh while a byte waits in 60h (output buffer full,
//              system flag, command, not inhibited), 1Ch once it was taken
//
// Keys (machine/pc_keys.h) go down and up on any thread through keyboardKey;
// their bytes wait in a queue. At the program's next call into the machine,
// with interrupts enabled and no handler running, each byte in turn is put
// into 60h and the INT 09h vector is called with interrupts disabled, as the
// processor enters a hardware interrupt. A key's last make byte carries the
// character the user's layout types with it, for the BIOS's buffer.
//
// Two rules of the keyboard as a program meets it:
// - A key typed where only characters are known (a terminal, a tap, a
//   test) has no release of its own. It comes up once the program itself
//   (not a keyboard handler) has read its make from 60h, or a tenth of a
//   second after it went down: so the key that answered a question is up
//   before the program goes on, and a key that ended one polling wait does
//   not end the next.
// - A key down when mode 13h is set comes up then: its break goes to the
//   handler in place, the BIOS's, and its repeats and its release are not
//   sent. On a PC the start-up that follows a question takes long enough for
//   the answer's release to come before a program hooks the keyboard; here
//   it takes no time, and the release would reach the hook.

#include <algorithm>
#include <deque>
#include <mutex>

#include "machine/backend.h"
#include "machine/core.h"
#include "machine/cp437.h"
#include "machine/machine.h"

CpuState cpu;
std::atomic<bool> keyboardIrqPending{false};
uint64_t keyboardNextRelease = UINT64_MAX;

namespace {

constexpr uint64_t TypedKeyHoldClocks = TimerInputHz / 10;

struct KeyboardController {
    uint8_t data = 0;
    uint8_t status = 0x1C;
    uint8_t character = 0;  // the layout's character of the make in data
};
KeyboardController controller;

struct Arrival {
    uint8_t byte;
    uint8_t character;  // code page 437; 0 for none
};

// A key's slot in the tables below: its code, with bit 7 for E0h.
int slotOf(PcKey key) { return key == PauseKey ? 0 : (key >> 8 ? 0x80 : 0) | (key & 0x7F); }
PcKey keyOfSlot(int slot) {
    return slot == 0 ? PauseKey : slot & 0x80 ? PcKey(0xE000 | (slot & 0x7F)) : slot;
}

// Under arrivalsLock: keys may come from any thread.
std::mutex arrivalsLock;
struct Keys {
    std::deque<Arrival> arrivals;
    bool down[256] = {};
    bool leftInTextMode[256] = {};  // down when mode 13h was set, not yet released
};
Keys keys;

// CPU thread.
struct TypedKey {
    PcKey key, modifier;
    uint8_t lastMake;
    uint64_t releaseAt;
};
std::vector<TypedKey> typedKeys;  // typed and not yet released

void push(const std::vector<uint8_t>& bytes, uint8_t character = 0) {
    for (size_t i = 0; i < bytes.size(); ++i)
        keys.arrivals.push_back({bytes[i], i + 1 == bytes.size() ? character : uint8_t(0)});
    if (!bytes.empty()) keyboardIrqPending.store(true, std::memory_order_release);
}

bool takeArrival(Arrival& arrival) {
    std::lock_guard<std::mutex> guard(arrivalsLock);
    if (keys.arrivals.empty()) {
        keyboardIrqPending.store(false, std::memory_order_release);
        return false;
    }
    arrival = keys.arrivals.front();
    keys.arrivals.pop_front();
    return true;
}

void noteNextRelease() {
    keyboardNextRelease = UINT64_MAX;
    for (const TypedKey& typed : typedKeys)
        keyboardNextRelease = std::min(keyboardNextRelease, typed.releaseAt);
}

void release(const TypedKey& typed) {
    keyboardKey(typed.key, false);
    if (typed.modifier) keyboardKey(typed.modifier, false);
}

// Typed key i comes up.
void releaseTypedKey(size_t i) {
    TypedKey typed = typedKeys[i];
    typedKeys.erase(typedKeys.begin() + long(i));
    noteNextRelease();
    release(typed);
}

// The typed keys due by clock now come up.
void releaseTyped(uint64_t now) {
    for (size_t i = 0; i < typedKeys.size();)
        if (typedKeys[i].releaseAt <= now)
            releaseTypedKey(i);
        else
            ++i;
}

// The program has read scanCode from 60h: the first typed key whose make it is comes up.
void releaseTypedKeySeen(uint8_t scanCode) {
    for (size_t i = 0; i < typedKeys.size(); ++i)
        if (typedKeys[i].lastMake == scanCode) return releaseTypedKey(i);
}

// The handler's time: interrupts off and no nesting, undone even when the
// handler ends the program.
struct InsideHandler {
    InsideHandler() { cpu.inHandler = true, cpu.interruptsEnabled = false; }
    ~InsideHandler() { cpu.inHandler = false, cpu.interruptsEnabled = true; }
};

}  // namespace

void keyboardReceive(uint8_t scanCode) {
    std::lock_guard<std::mutex> guard(arrivalsLock);
    push({scanCode});
}

void keyboardKey(PcKey key, bool down, char32_t character) {
    if (!isPcKey(key)) return;
    std::lock_guard<std::mutex> guard(arrivalsLock);
    int slot = slotOf(key);
    if (keys.leftInTextMode[slot]) {
        if (!down) keys.leftInTextMode[slot] = false;
        return;
    }
    if (!down && !keys.down[slot]) return;                   // went down before the machine was told
    if (down && key == PauseKey && keys.down[slot]) return;  // Pause does not repeat
    keys.down[slot] = down;
    if (down)
        push(makeBytes(key), cp437FromUnicode(character));
    else
        push(breakBytes(key));
}

void keyboardType(PcKey key, PcKey modifier, bool alreadyUp) {
    if (!isPcKey(key)) return;
    if (modifier) keyboardKey(modifier, true);
    keyboardKey(key, true);
    TypedKey typed{key, modifier, makeBytes(key).back(), backendClock() + TypedKeyHoldClocks};
    if (alreadyUp)
        release(typed);
    else
        typedKeys.push_back(typed), noteNextRelease();
}

void keyboardReleaseDue() {
    uint64_t now = backendClock();
    if (now >= keyboardNextRelease) releaseTyped(now);
}

void keyboardVideoModeSet(uint8_t mode) {
    if (mode != 0x13) return;
    releaseTyped(UINT64_MAX);
    {
        std::lock_guard<std::mutex> guard(arrivalsLock);
        for (int slot = 0; slot < 256; ++slot) {
            if (!keys.down[slot]) continue;
            push(breakBytes(keyOfSlot(slot)));
            keys.down[slot] = false;
            keys.leftInTextMode[slot] = true;
        }
    }
    if (keyboardIrqPending.load(std::memory_order_acquire)) deliverKeyboardInterrupts();
}

void deliverKeyboardInterrupts() {
    Arrival arrival{};
    while (cpu.interruptsEnabled && !cpu.inHandler && takeArrival(arrival)) {
        controller.data = arrival.byte;
        controller.character = arrival.character;
        controller.status = 0x1D;
        InterruptHandler handler = vectorOf(0x09);
        InsideHandler inside;
        if (handler) handler();
    }
}

void keyboardControllerReset() {
    std::lock_guard<std::mutex> guard(arrivalsLock);
    keys = Keys{};
    keyboardIrqPending.store(false);
    controller = KeyboardController{};
    typedKeys.clear();
    keyboardNextRelease = UINT64_MAX;
    cpu = CpuState{};
}

uint8_t keyboardLayoutCharacter() { return controller.character; }

uint8_t keyboardData() {
    backendKeyboardPoll();
    serviceInterrupts();
    controller.status = 0x1C;
    if (!cpu.inHandler) releaseTypedKeySeen(controller.data);
    return controller.data;
}

uint8_t keyboardStatus() {
    backendKeyboardPoll();
    serviceInterrupts();
    return controller.status;
}
