// The BIOS time of day.
//
//   INT 1Ah AH=00h   CX:DX = ticks since midnight; AL = midnight flag, which
//                    the read clears
//   0040:006Ch       the tick count as a dword; 0040:0070h the midnight flag
//
// A tick is 65,536 timer clocks (18.2065 Hz), so tick = clock div 65,536, the
// clock counting from the midnight of the day the program started. As on a
// PC the count goes back to 0 when it reaches 1,573,040 (1800B0h), just short
// of a true day, and the midnight flag is set then. Reading a clock lets the
// backend know the program polls.

#include "machine/backend.h"
#include "machine/core.h"
#include "machine/machine.h"

namespace {

constexpr uint64_t TicksPerDay = 0x1800B0;
constexpr uint32_t TickCountAddress = 0x46C, MidnightFlagAddress = 0x470;

struct TimeOfDay {
    uint64_t day = 0;  // the day the count was last brought up to date
    // The last count read, and the timer's reads and the keyboard's bytes
    // then: a loop that reads the count again and again, with no other clock
    // read and no key in between, waits for the next tick.
    uint64_t lastTicks = UINT64_MAX;
    uint64_t timerReadsThen = 0, keyboardBytesThen = 0;
};
TimeOfDay timeOfDay;

uint32_t update() {
    uint64_t ticks = backendClock() >> 16;
    // Until the next tick the count reads the same, and only keys can change
    // what else such a loop reads: the backend may sleep to the tick (or the
    // next frame boundary), waking for a key, instead of polling every
    // millisecond. A loop that also reads the timer (a fine clock), or whose
    // keyboard interrupt has just run, polls.
    if (ticks == timeOfDay.lastTicks && timerReads() == timeOfDay.timerReadsThen &&
        keyboardBytes() == timeOfDay.keyboardBytesThen)
        pollingUntil((ticks + 1) << 16);
    else
        polling();
    ticks = backendClock() >> 16;
    timeOfDay.lastTicks = ticks;
    timeOfDay.timerReadsThen = timerReads();
    timeOfDay.keyboardBytesThen = keyboardBytes();
    uint64_t day = ticks / TicksPerDay;
    uint32_t count = uint32_t(ticks % TicksPerDay);
    if (day != timeOfDay.day) {
        timeOfDay.day = day;
        RealMemory[MidnightFlagAddress] = 1;
    }
    for (int i = 0; i < 4; ++i) RealMemory[TickCountAddress + i] = uint8_t(count >> (8 * i));
    return count;
}

}  // namespace

void timeBiosStart() {
    timeOfDay = TimeOfDay{};
    timeOfDay.day = (backendClock() >> 16) / TicksPerDay;
    RealMemory[MidnightFlagAddress] = 0;
}

uint32_t biosGetTickCount(uint8_t* midnightFlag) {
    serviceInterrupts();
    uint32_t count = update();
    if (midnightFlag) *midnightFlag = RealMemory[MidnightFlagAddress];
    RealMemory[MidnightFlagAddress] = 0;
    return count;
}

uint32_t biosTickCount() {
    serviceInterrupts();
    update();
    uint32_t count = 0;
    for (int i = 0; i < 4; ++i) count |= uint32_t(RealMemory[TickCountAddress + i]) << (8 * i);
    return count;
}
