// The VGA's display side: scan-out at every frame boundary, and input status
// 1 (3DAh).
//
//   3DAh read   bit 3 vertical retrace, bit 0 display disabled
//
// The display runs at 70.086 Hz on a grid of frames counted on the timer's
// clock (frameStartClock in backend.h). At each boundary, the start of a
// vertical retrace, the frame that video memory and the DAC hold is scanned
// out and handed to the backend, in either mode, whatever the program does:
// mode 13h's 320 x 200 pixels or text mode's 720 x 400 (text_mode.cpp), with
// the DAC, and whether the picture differs from the one handed over before.
// That is decided here alone, for every backend, with the rows that changed:
// mode 13h's dots compared row by row, text mode's by the cells textFrame
// drew anew. The core gets
// control at every call into the machine (scanOutDue, through
// serviceInterrupts) and while it waits: a wait ends at each boundary on the
// way (waitUntil), and a poll never lets time pass beyond the next one, or
// beyond the next one whose picture can differ when the program waits for
// a clock that cannot change before (pollingUntil, nextScreenChange).
//
// Each frame has one retrace to report. A 3DAh read that finds the current
// frame's retrace not yet reported reports it and returns 09h; the first read
// after that in the same frame returns 01h; a read after that waits until the
// next frame begins and reports its retrace. So a loop reading until bit 3 is
// set is satisfied once per frame and never spins.

#include <cstring>

#include "machine/backend.h"
#include "machine/core.h"
#include "machine/frame.h"
#include "machine/machine.h"

namespace {

struct Scanout {
    uint64_t shownFrame = 0;     // the frame scanned out last
    uint64_t late = 0;           // boundaries skipped while the program kept the CPU
    uint64_t reportedFrame = 0;  // the frame whose retrace 3DAh reported last
    bool statusRead = false;     // the 01h read of that frame has happened
    // The picture handed over last, to tell whether the next one differs.
    bool modeSet = true;  // a mode was set since: the next picture is new
    uint16_t width = 0, height = 0;
    uint8_t pixels[320 * 200];  // mode 13h's, compared row by row
    uint8_t dac[768];
};
Scanout scanout;

// Whether the frame is a new picture (a mode set since the last, another
// size) or has new colours; each keeps what the next frame is compared with.
bool newPicture(const ScanFrame& frame) {
    bool changed = scanout.modeSet || frame.width != scanout.width || frame.height != scanout.height;
    scanout.modeSet = false;
    scanout.width = frame.width;
    scanout.height = frame.height;
    return changed;
}

bool newColours(const ScanFrame& frame) {
    if (std::memcmp(frame.dac, scanout.dac, sizeof scanout.dac) == 0) return false;
    std::memcpy(scanout.dac, frame.dac, sizeof scanout.dac);
    return true;
}

// The rows [top, bottom) from the first to the last where mode 13h's dots
// differ from those handed over last (none: 0, 0); keeps them.
void graphicsRowsChanged(const uint8_t* pixels, int& top, int& bottom) {
    auto same = [&](int row) {
        return std::memcmp(pixels + row * 320, scanout.pixels + row * 320, 320) == 0;
    };
    top = 0, bottom = 200;
    while (top < bottom && same(top)) top++;
    while (bottom > top && same(bottom - 1)) bottom--;
    if (top == bottom) top = bottom = 0;
    std::memcpy(scanout.pixels + top * 320, pixels + top * 320, size_t(bottom - top) * 320);
}

// Scans out the frame if a boundary has passed; those passed in between count
// as late (in mode 13h) unless the machine itself was blocked.
void scanOut(bool countLate) {
    uint64_t frame = frameAtClock(backendClock());
    if (frame <= scanout.shownFrame) return;
    bool graphics = currentVideoMode() == 0x13;
    if (countLate && graphics) scanout.late += frame - scanout.shownFrame - 1;
    scanout.shownFrame = frame;
    ScanFrame shown{};
    int top = 0, bottom = 0;
    if (graphics) {
        shown.width = 320;
        shown.height = 200;
        shown.pixels = RealMemory + VideoMemory;
        graphicsRowsChanged(shown.pixels, top, bottom);
    } else {
        shown.width = TextWidth;
        shown.height = TextHeight;
        shown.pixels = textFrame(frame, top, bottom);  // it knows which cells it drew anew
    }
    shown.dac = dacColours();
    bool newShape = newPicture(shown), coloursChanged = newColours(shown);
    if (newShape || coloursChanged) top = 0, bottom = shown.height;
    shown.changed = top < bottom;
    shown.changedTop = uint16_t(top);
    shown.changedBottom = uint16_t(bottom);
    backendPresent(shown);
}

uint64_t nextFrameStart() { return frameStartClock(scanout.shownFrame + 1); }

}  // namespace

void retraceStart() {
    scanout.late = 0;
    scanout.modeSet = true;
    scanout.shownFrame = scanout.reportedFrame = frameAtClock(backendClock());
    scanout.statusRead = true;
}

uint64_t lateFrames() { return scanout.late; }

void scanOutModeSet() { scanout.modeSet = true; }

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

void pollingUntil(uint64_t t) {
    uint64_t change = nextScreenChange();
    backendPollingUntil(t < change ? t : change);
    scanOutDue();
}

uint64_t nextScreenChange() {
    // In mode 13h every frame may be new; in text mode, with the colours and
    // the mode as they were, the text frame says when.
    bool still = currentVideoMode() != 0x13 && !scanout.modeSet &&
        std::memcmp(dacColours(), scanout.dac, sizeof scanout.dac) == 0;
    return frameStartClock(still ? textNextChange() : scanout.shownFrame + 1);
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
