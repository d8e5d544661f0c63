// The VGA's display side: scan-out at every frame boundary, and input status
// 1 (3DAh).
//
//   3DAh read   bit 3 vertical retrace, bit 0 display disabled
//
// The display runs at 70.086 Hz on a grid of frames counted on the timer's
// clock (frameStartClock in backend.h). At each boundary, the start of a
// vertical retrace, the frame that video memory and the DAC hold is scanned
// out: handed to the backend in mode 13h, whatever the program does. The core gets
// control at every call into the machine (scanOutDue, through
// serviceInterrupts) and while it waits: a wait ends at each boundary on the
// way (waitUntil), and a poll never lets time pass beyond the next one.
//
// Each frame has one retrace to report. A 3DAh read that finds the current
// frame's retrace not yet reported reports it and returns 09h; the first read
// after that in the same frame returns 01h; a read after that waits until the
// next frame begins and reports its retrace. So a loop reading until bit 3 is
// set is satisfied once per frame and never spins.

#include "machine/backend.h"
#include "machine/core.h"
#include "machine/machine.h"

namespace {

struct Scanout {
    uint64_t shownFrame = 0;     // the frame scanned out last
    uint64_t late = 0;           // boundaries skipped while the program kept the CPU
    uint64_t reportedFrame = 0;  // the frame whose retrace 3DAh reported last
    bool statusRead = false;     // the 01h read of that frame has happened
};
Scanout scanout;

// Scans out the frame if a boundary has passed; those passed in between count
// as late unless the machine itself was blocked. Mode 13h shows video memory
// through the DAC; in text mode the console is the screen, and no frames are
// handed over.
void scanOut(bool countLate) {
    uint64_t frame = frameAtClock(backendClock());
    if (frame <= scanout.shownFrame) return;
    bool graphics = currentVideoMode() == 0x13;
    if (countLate && graphics) scanout.late += frame - scanout.shownFrame - 1;
    scanout.shownFrame = frame;
    if (graphics) backendPresent(RealMemory + VideoMemory, dacColours());
}

uint64_t nextFrameStart() { return frameStartClock(scanout.shownFrame + 1); }

}  // namespace

void retraceStart() {
    scanout = Scanout{};
    scanout.shownFrame = scanout.reportedFrame = frameAtClock(backendClock());
    scanout.statusRead = true;
}

uint64_t lateFrames() { return scanout.late; }

void scanOutDue() { scanOut(true); }
void scanOutAfterBlocking() { scanOut(false); }

void waitUntil(uint64_t t) {
    scanOutDue();
    for (;;) {
        uint64_t boundary = nextFrameStart();
        backendWaitUntil(boundary < t ? boundary : t);
        scanOutDue();
        if (boundary >= t) return;
    }
}

void polling() {
    backendPolling(nextFrameStart());
    scanOutDue();
}

uint8_t readInputStatus() {
    uint64_t frame = frameAtClock(backendClock());
    if (frame == scanout.reportedFrame && !scanout.statusRead) {
        scanout.statusRead = true;
        return 0x01;
    }
    if (frame <= scanout.reportedFrame) {
        frame = scanout.reportedFrame + 1;
        waitUntil(frameStartClock(frame));
    }
    scanout.reportedFrame = frame;
    scanout.statusRead = false;
    serviceInterrupts();
    return 0x09;
}
