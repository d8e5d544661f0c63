#include "intro/control/keyboard.h"
#include "intro/control/sequence.h"

constexpr uint8_t KeyboardInterrupt = 0x09;

InterruptHandler savedKeyboardVector;

void hookKeyboard(InterruptHandler handler) {
    savedKeyboardVector = dosGetVector(KeyboardInterrupt);
    dosSetVector(KeyboardInterrupt, handler);
}

void unhookKeyboard() { dosSetVector(KeyboardInterrupt, savedKeyboardVector); }

// Entered on IRQ 1 with interrupts disabled. The machine keeps the
// interrupted code's registers and data segment, so what remains is to let
// the system's handler take the scan code first (as an interrupt: PUSHF, CALL
// FAR) and then count the interrupt. The popped flags keep interrupts off
// for the increment.
void keyboardHandler() {
    callInterruptHandler(savedKeyboardVector);
    exitRequested = uint8_t(exitRequested + 1);
}
