// Input status 1 (3DAh) and the display's frames.
//
//   3DAh read   bit 3 vertical retrace, bit 0 display disabled
//
// The display runs at 70.086 Hz on a grid of frames counted on the timer's
// clock: frame k begins at k x 1,193,182,000 / 70,086 clocks. Each frame has
// one retrace. A read that finds the current frame's retrace not yet reported
// reports it and returns 09h; the first read after that in the same frame
// returns 01h; a read after that sleeps until the next frame begins and
// reports its retrace. So a loop reading until bit 3 is set is satisfied once
// per frame and never spins. Reporting hands screen and DAC to the display.
// A retrace reported more than a frame after its time is late: the frames in
// between were never shown.

#include "machine/backend.h"
#include "machine/core.h"
#include "machine/machine.h"

namespace {

constexpr uint64_t ClocksPerKiloFrame = uint64_t(TimerInputHz) * 1000;  // x 1000 / 70,086 Hz
constexpr uint64_t KiloHz = 70086;

struct Display {
    uint64_t reportedFrame = 0;  // the frame whose retrace was reported last
    bool statusRead = false;     // the 01h read of that frame has happened
    uint64_t late = 0;
};
Display display;

uint64_t frameAt(uint64_t clock) { return clock * KiloHz / ClocksPerKiloFrame; }
uint64_t frameStart(uint64_t frame) { return (frame * ClocksPerKiloFrame + KiloHz - 1) / KiloHz; }

}  // namespace

void retraceStart() {
    display.reportedFrame = frameAt(backendClock());
    display.statusRead = true;
    display.late = 0;
}

uint64_t lateRetraces() { return display.late; }

uint8_t readInputStatus() {
    uint64_t frame = frameAt(backendClock());
    if (frame == display.reportedFrame && !display.statusRead) {
        display.statusRead = true;
        return 0x01;
    }
    if (frame <= display.reportedFrame) {
        frame = display.reportedFrame + 1;
        backendWaitUntil(frameStart(frame));
    } else if (frame > display.reportedFrame + 1) {
        ++display.late;
    }
    display.reportedFrame = frame;
    display.statusRead = false;
    backendPresent(RealMemory + 0xA0000, dacColours());
    serviceInterrupts();
    return 0x09;
}
