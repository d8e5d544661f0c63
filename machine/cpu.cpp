// The processor's side of the machine: the interrupt flag and the I/O
// instructions, which route each port to its device.
//
//   CLI / STI           disableInterrupts / enableInterrupts
//   PUSHF + CALL FAR    callInterruptHandler: the handler's interrupt return
//                       pops the flags, so the interrupt flag is as before
//   IN / OUT            40h, 43h timer; 60h, 64h keyboard controller;
//                       3C7h to 3C9h DAC; 3DAh input status. Other ports
//                       read FFh and ignore writes, as an empty bus does.

#include "machine/core.h"
#include "machine/machine.h"

void disableInterrupts() {
    serviceInterrupts();
    cpu.interruptsEnabled = false;
}

void enableInterrupts() {
    cpu.interruptsEnabled = true;
    serviceInterrupts();
}

void callInterruptHandler(InterruptHandler handler) {
    serviceInterrupts();
    bool enabled = cpu.interruptsEnabled;
    if (handler) handler();
    cpu.interruptsEnabled = enabled;
}

namespace {

uint8_t portIn(uint16_t port) {
    switch (port) {
    case 0x40: return timerRead();
    case 0x60: return keyboardData();
    case 0x64: return keyboardStatus();
    case 0x3C7: return dacState();
    case 0x3C8: return dacWriteIndexValue();
    case 0x3C9: return dacReadData();
    case 0x3DA: return readInputStatus();
    default: return 0xFF;
    }
}

void portOut(uint16_t port, uint8_t value) {
    switch (port) {
    case 0x40: timerWrite(value); break;
    case 0x43: timerControl(value); break;
    case 0x3C7: dacReadIndex(value); break;
    case 0x3C8: dacWriteIndex(value); break;
    case 0x3C9: dacWriteData(value); break;
    default: break;
    }
}

}  // namespace

uint8_t inPort(uint16_t port) {
    serviceInterrupts();
    return portIn(port);
}

void outPort(uint16_t port, uint8_t value) {
    serviceInterrupts();
    portOut(port, value);
}

void outPortBlock(uint16_t port, const uint8_t* data, size_t count) {
    serviceInterrupts();
    for (size_t i = 0; i < count; ++i) portOut(port, data[i]);
}

void inPortBlock(uint16_t port, uint8_t* data, size_t count) {
    serviceInterrupts();
    for (size_t i = 0; i < count; ++i) data[i] = portIn(port);
}
