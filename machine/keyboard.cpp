// The keyboard controller and its interrupt, IRQ 1 (INT 09h).
//
//   60h read   the last scan code byte received (set 1); reading it takes it
//   64h read   status: 1Dh while a byte waits in 60h (output buffer full,
//              system flag, command, not inhibited), 1Ch once it was taken
//
// Bytes from the keyboard arrive on any thread through keyboardReceive and
// wait in a queue. At the program's next call into the machine, with
// interrupts enabled and no handler running, each byte in turn is put into
// 60h and the INT 09h vector is called with interrupts disabled, as the
// processor enters a hardware interrupt.
//
// A key typed on a terminal, or by a test, has no release of its own. Its
// break is held until the program itself (not a keyboard handler) has read
// the make from 60h, or until the backend lets it go: so the key that
// answered a question is up before the program goes on, and a key that ended
// one polling wait does not end the next.

#include <deque>
#include <mutex>
#include <vector>

#include "machine/backend.h"
#include "machine/core.h"
#include "machine/machine.h"

CpuState cpu;
std::atomic<bool> keyboardIrqPending{false};

namespace {

struct KeyboardController {
    uint8_t data = 0;
    uint8_t status = 0x1C;
};
KeyboardController controller;

std::mutex arrivalsLock;
std::deque<uint8_t> arrivals;

struct TypedKey {
    uint8_t lastMake;
    std::vector<uint8_t> heldBreak;
};
std::vector<TypedKey> typedKeys;  // keys typed and not yet released

bool takeArrival(uint8_t& scanCode) {
    std::lock_guard<std::mutex> guard(arrivalsLock);
    if (arrivals.empty()) {
        keyboardIrqPending.store(false, std::memory_order_release);
        return false;
    }
    scanCode = arrivals.front();
    arrivals.pop_front();
    return true;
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
    arrivals.push_back(scanCode);
    keyboardIrqPending.store(true, std::memory_order_release);
}

void keyboardReceiveTyped(const std::vector<uint8_t>& make, const std::vector<uint8_t>& brk) {
    for (uint8_t b : make) keyboardReceive(b);
    std::lock_guard<std::mutex> guard(arrivalsLock);
    typedKeys.push_back({make.empty() ? uint8_t(0) : make.back(), brk});
}

void keyboardReleaseTyped() {
    std::vector<TypedKey> keys;
    {
        std::lock_guard<std::mutex> guard(arrivalsLock);
        keys.swap(typedKeys);
    }
    for (const TypedKey& key : keys)
        for (uint8_t b : key.heldBreak) keyboardReceive(b);
}

// The program has read scanCode from 60h: a typed key whose make it is comes up.
void releaseTypedKeySeen(uint8_t scanCode) {
    std::vector<uint8_t> bytes;
    {
        std::lock_guard<std::mutex> guard(arrivalsLock);
        for (auto key = typedKeys.begin(); key != typedKeys.end(); ++key)
            if (key->lastMake == scanCode) {
                bytes = key->heldBreak;
                typedKeys.erase(key);
                break;
            }
    }
    for (uint8_t b : bytes) keyboardReceive(b);
}

void deliverKeyboardInterrupts() {
    uint8_t scanCode = 0;
    while (cpu.interruptsEnabled && !cpu.inHandler && takeArrival(scanCode)) {
        controller.data = scanCode;
        controller.status = 0x1D;
        InterruptHandler handler = vectorOf(0x09);
        InsideHandler inside;
        if (handler) handler();
    }
}

void keyboardControllerReset() {
    std::lock_guard<std::mutex> guard(arrivalsLock);
    arrivals.clear();
    keyboardIrqPending.store(false);
    controller = KeyboardController{};
    typedKeys.clear();
    cpu = CpuState{};
}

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
