// The programmable interval timer, counter 0.
//
//   43h write  control word: bits 7-6 counter (0 only; others ignored),
//              bits 5-4 access (00 latch, 01 low byte, 10 high byte, 11 low
//              then high), bits 3-1 mode, bit 0 BCD (not supported)
//   40h write  the reload value in the access order (0 means 65,536)
//   40h read   the latched count if latched, else the current count, in the
//              access order
//
// The counter runs on the machine's clock and steps down once per input
// clock from the reload value to 1: count = reload - (clock mod reload). With
// the BIOS's reload of 65,536 a period is a tick, so the count tells how far
// the current tick (clock div 65,536) has gone. Mode 3 steps by two per clock
// on the PC; here every mode counts like mode 2, which is what programs read
// positions from.

#include "machine/backend.h"
#include "machine/core.h"
#include "machine/machine.h"

namespace {

struct Counter0 {
    uint32_t reload = 65536;
    uint8_t access = 3, mode = 3;
    bool writeHigh = false;  // the next 40h write is the high byte
    bool readHigh = false;   // the next 40h read is the high byte
    bool latched = false;
    uint16_t latch = 0;
    uint8_t lowWritten = 0;
    uint64_t reads = 0;  // of port 40h, latched or not
};
Counter0 counter;

uint16_t currentCount() { return uint16_t(counter.reload - backendClock() % counter.reload); }

}  // namespace

void timerReset() { counter = Counter0{}; }

void timerControl(uint8_t value) {
    if ((value >> 6) != 0) return;
    uint8_t access = (value >> 4) & 3;
    if (access == 0) {
        if (!counter.latched) {
            counter.latch = currentCount();
            counter.latched = true;
        }
        return;
    }
    counter.access = access;
    counter.mode = (value >> 1) & 7;
    counter.writeHigh = counter.readHigh = false;
    counter.latched = false;
}

void timerWrite(uint8_t value) {
    uint16_t reload = 0;
    switch (counter.access) {
    case 1: reload = value; break;
    case 2: reload = uint16_t(value << 8); break;
    default:
        if (!counter.writeHigh) {
            counter.lowWritten = value;
            counter.writeHigh = true;
            return;
        }
        counter.writeHigh = false;
        reload = uint16_t(value << 8 | counter.lowWritten);
    }
    counter.reload = reload == 0 ? 65536 : reload;
}

uint64_t timerReads() { return counter.reads; }

uint8_t timerRead() {
    counter.reads++;
    if (!counter.latched) polling();
    uint16_t count = counter.latched ? counter.latch : currentCount();
    bool high = counter.access == 2 || (counter.access == 3 && counter.readHigh);
    if (counter.access == 3) counter.readHigh = !counter.readHigh;
    if (counter.access != 3 || !counter.readHigh) counter.latched = false;
    return high ? uint8_t(count >> 8) : uint8_t(count);
}
