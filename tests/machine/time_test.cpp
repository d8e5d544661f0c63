// The BIOS tick count and the timer's counter 0.

#include <gtest/gtest.h>

#include <vector>

#include "machine/backend.h"
#include "machine/machine.h"
#include "machine/sim/sim.h"

namespace {

// Checks the tick count around midnight and the timer's counter 0 against backendClock, which runs
// at the timer's input rate with 65536 counts to a tick. The programs record readings in globals,
// and the tests work out the expected values from the recorded clock. There is no fixture, so each
// test must call sim::reset itself before it sets the time of day or runs anything.
struct Tick {
    uint32_t count;
    uint8_t flag;
    bool operator==(const Tick&) const = default;
};
std::vector<Tick> ticksSeen;

void watchMidnight() {
    uint8_t flag = 0;
    uint32_t last = biosGetTickCount(&flag);
    ticksSeen = {{last, flag}};
    while (ticksSeen.size() < 5) {
        uint32_t now = biosGetTickCount(&flag);
        // Testing the flag as well as the count means a flag that stayed set would add extra
        // entries and fail the comparison.
        if (now != last || flag) ticksSeen.push_back({now, flag});
        last = now;
    }
}

// A day has 1573040 ticks, so 1573039 is followed by 0. Reading the count with the flag clears it,
// which is why only the entry for 0 carries a 1.
TEST(TimeOfDay, TickCountWrapsAtMidnightWithTheFlagSetOnce) {
    sim::reset();
    // The extra millisecond puts the start safely inside the tick, where rounding cannot move it
    // into the one before.
    sim::setTimeOfDay(1573038 * 65536.0 / TimerInputHz + 0.001);
    sim::run(watchMidnight);
    EXPECT_EQ(ticksSeen, (std::vector<Tick>{{1573038, 0}, {1573039, 0}, {0, 1}, {1, 0}, {2, 0}}));
}

uint32_t memoryCount, serviceCount;
uint8_t flagAfterMemoryRead;
void readBothWays() {
    // Past midnight, to the count of 1.
    while (biosTickCount() != 1) {
    }
    uint32_t dword = 0;
    for (int i = 0; i < 4; ++i) dword |= uint32_t(farPointer(0x40, 0x6C)[i]) << (8 * i);
    memoryCount = dword;
    serviceCount = biosGetTickCount(&flagAfterMemoryRead);
}

// Neither biosTickCount nor the memory read uses up the midnight flag. It is still 1 when
// biosGetTickCount asks for it, after some 3000 polls have passed midnight.
TEST(TimeOfDay, TickCountInMemoryKeepsTheFlagForTheService) {
    sim::reset();
    sim::setTimeOfDay(1573039 * 65536.0 / TimerInputHz);
    sim::run(readBothWays);
    EXPECT_EQ(memoryCount, 1u);
    EXPECT_EQ(serviceCount, 1u);
    EXPECT_EQ(flagAfterMemoryRead, 1);
}

TEST(TimeOfDay, NoonIsWhereTheSimStarts) {
    sim::reset();
    EXPECT_EQ(biosGetTickCount(), uint32_t(12 * 3600 * double(TimerInputHz) / 65536));
}

struct Reading {
    uint64_t clock;
    uint32_t tick;
    uint16_t count;
};
std::vector<Reading> readings;

void sampleFineClock() {
    // Command 34h selects counter 0, low byte then high byte, in mode 2. The reload value 0 stands
    // for 65536, a full tick.
    outPort(0x43, 0x34);
    outPort(0x40, 0);
    outPort(0x40, 0);
    readings.clear();
    for (int i = 0; i < 5000; ++i) {
        uint32_t tick = biosGetTickCount();
        // Tick, clock and latch follow each other directly, so all three describe the same moment;
        // a call that takes time between them would break the exact comparisons.
        uint64_t clock = backendClock();
        outPort(0x43, 0x00);
        uint8_t low = inPort(0x40);
        uint8_t high = inPort(0x40);
        readings.push_back({clock, tick, uint16_t(high << 8 | low)});
    }
}

TEST(Timer, LatchedCountIsThePositionInTheCurrentTick) {
    sim::reset();
    sim::run(sampleFineClock);
    uint32_t firstTick = readings.front().tick, lastTick = readings.back().tick;
    EXPECT_GE(lastTick - firstTick, 4u);  // several ticks, with their boundaries
    for (const Reading& r : readings) {
        ASSERT_EQ(r.tick, r.clock >> 16);
        // Counts down from 65,536 (read as 0) to 1 within each tick.
        ASSERT_EQ(r.count, uint16_t(65536 - r.clock % 65536)) << r.clock;
    }
}

uint16_t latched, later;
uint64_t clockAtLatch, clockAtRead;
void latchHolds() {
    outPort(0x43, 0x34);
    outPort(0x40, 0);
    outPort(0x40, 0);
    outPort(0x43, 0x00);
    clockAtLatch = backendClock();
    for (int i = 0; i < 10; ++i) biosTickCount();  // time passes
    outPort(0x43, 0x00);                           // a second latch keeps the first
    latched = uint16_t(inPort(0x40) | inPort(0x40) << 8);
    clockAtRead = backendClock();
    later = uint16_t(inPort(0x40));
    later = uint16_t(later | inPort(0x40) << 8);
}

// The second latch command must not refresh the held count, so the value belongs to clockAtLatch
// although time has passed since. Once both bytes are taken, reads show the running count again.
TEST(Timer, LatchHoldsUntilBothBytesAreRead) {
    sim::reset();
    sim::run(latchHolds);
    EXPECT_EQ(latched, uint16_t(65536 - clockAtLatch % 65536));
    EXPECT_GT(clockAtRead, clockAtLatch);
    // Unlatched reads follow the running count.
    EXPECT_NE(later, latched);
}

void shortPeriod() {
    outPort(0x43, 0x34);
    outPort(0x40, 100);
    outPort(0x40, 0);
    outPort(0x43, 0x00);
    clockAtLatch = backendClock();
    latched = uint16_t(inPort(0x40) | inPort(0x40) << 8);
}

TEST(Timer, ReloadValueSetsThePeriod) {
    sim::reset();
    sim::run(shortPeriod);
    // The position comes from the clock modulo the period, not from when the reload was written: a
    // clock ending in 30 reads as 70.
    EXPECT_EQ(latched, 100 - clockAtLatch % 100);
}

}  // namespace
