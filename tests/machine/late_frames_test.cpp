// The late-frame count: frame boundaries the display skipped in mode 13h
// because the program kept the CPU. Waits inside the machine (a key wait, a
// mode set that takes its time as a host's window does) are not late, and
// text mode shows no frames to be late.

#include <gtest/gtest.h>

#include <vector>

#include "machine/backend.h"
#include "machine/machine.h"
#include "machine/sim/sim.h"
#include "vga/vga.h"

namespace {

constexpr uint64_t HalfASecond = TimerInputHz / 2;

// From a frame boundary, keeps the CPU until just after the boundary
// `frames` + 1 frames on, then calls the machine: the `frames` boundaries in
// between were skipped.
void keepTheCpuThrough(uint64_t frames) {
    waitVerticalRetrace();
    uint64_t frame = frameAtClock(backendClock());
    backendWaitUntil(frameStartClock(frame + frames + 1));
    inPort(InputStatus);
}

void setMode13() { biosSetVideoMode(0x13); }
void setTextMode() { biosSetVideoMode(0x03); }
void waitForKey() { biosReadKey(); }
void busyTenFrames() { keepTheCpuThrough(10); }
void busyFiveFrames() { keepTheCpuThrough(5); }

struct Step {
    const char* what;
    void (*action)();
    uint64_t lateAfter;
};
const Step Steps[] = {
    {"mode 13h set, half a second", setMode13, 0},
    {"key wait of about a second in mode 13h", waitForKey, 0},
    {"CPU kept through 10 frames", busyTenFrames, 10},
    {"mode 13h set again, half a second", setMode13, 10},
    {"second key wait", waitForKey, 10},
    {"text mode set, half a second", setTextMode, 10},
    {"CPU kept through 10 frames in text mode", busyTenFrames, 10},
    {"key wait in text mode", waitForKey, 10},
    {"mode 13h set, half a second", setMode13, 10},
    {"CPU kept through 5 frames", busyFiveFrames, 15},
};
std::vector<uint64_t> lateAfterEachStep;

void runSteps() {
    for (const Step& step : Steps) {
        step.action();
        lateAfterEachStep.push_back(lateFrames());
    }
}

TEST(LateFrames, CountOnlyFramesTheProgramKeptTheCpuThroughInMode13h) {
    sim::reset();
    // Every mode set blocks for half a second, as a window opening does.
    sim::onVideoMode([](uint8_t) { backendWaitUntil(backendClock() + HalfASecond); });
    for (double seconds : {1.5, 4.0, 6.0}) sim::keyAtTime(seconds, 0x1E);
    lateAfterEachStep.clear();
    ASSERT_EQ(sim::run(runSteps), 0);
    ASSERT_EQ(lateAfterEachStep.size(), std::size(Steps));
    for (size_t i = 0; i < std::size(Steps); ++i)
        EXPECT_EQ(lateAfterEachStep[i], Steps[i].lateAfter) << Steps[i].what;
    EXPECT_GT(sim::seconds(), 6.0) << "the key waits lasted until their keys";
}

}  // namespace
