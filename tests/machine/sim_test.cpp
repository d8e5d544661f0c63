// The sim's scripted world: virtual time, scripted keys, observers, audio,
// the temporary directory and repeatable runs.

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "machine/backend.h"
#include "machine/machine.h"
#include "machine/sim/sim.h"
#include "vga/vga.h"

namespace {

// Checks the scripted machine itself: keys arriving by frame or by time, virtual time that moves
// when the program calls the machine, observers, pulled audio and the temporary directory. A test
// writes its script after sim::reset, runs a program and then compares the globals the program
// filled in. Since time is virtual, results can be compared with small tolerances or exactly.
class Sim : public ::testing::Test {
protected:
    void SetUp() override { sim::reset(); }
};

// Counts keyboard interrupts in front of the BIOS handler, as a hook would.
volatile uint8_t interrupts;
InterruptHandler saved;
// The earlier handler runs first, so its work is done by the time the count changes. The polling
// programs watch only the count.
void countingHandler() {
    callInterruptHandler(saved);
    interrupts = uint8_t(interrupts + 1);
}
// The count is zeroed and the old vector saved before the new one goes in, because countingHandler
// calls saved. The caller must put saved back before its program ends.
void hook() {
    interrupts = 0;
    saved = dosGetVector(0x09);
    dosSetVector(0x09, countingHandler);
}

std::vector<int> countAfterEachFrame;
void fiveFrames() {
    biosSetVideoMode(0x13);
    hook();
    countAfterEachFrame.clear();
    for (int i = 0; i < 5; ++i) {
        waitVerticalRetrace();
        countAfterEachFrame.push_back(interrupts);
    }
    dosSetVector(0x09, saved);
}

// Two keys are set for frame 3, a press (1Eh) and its release (9Eh), and each raises its own
// interrupt. The count read right after the third wait is therefore already 2, and the fifth wait
// brings it to 3.
TEST_F(Sim, FrameKeysArriveWithTheirRetraceBeforeTheWaitReturns) {
    sim::keyAtFrame(3, 0x1E);
    sim::keyAtFrame(3, 0x9E);
    sim::keyAtFrame(5, 0x01);
    sim::run(fiveFrames);
    EXPECT_EQ(countAfterEachFrame, (std::vector<int>{0, 0, 2, 2, 3}));
}

double secondsAtKey;
void pollUntilKey() {
    hook();
    while (interrupts == 0) biosTickCount();
    secondsAtKey = sim::seconds();
    dosSetVector(0x09, saved);
}

TEST_F(Sim, TimedKeysArriveWhenAPollingLoopReachesThem) {
    sim::keyAtTime(1.5, 0x39);
    sim::run(pollUntilKey);
    // The key is noticed at the first poll after it is due, so the time may be slightly over 1.5.
    EXPECT_NEAR(secondsAtKey, 1.5, 0.001);
}

uint32_t ticksWaited;
void waitFiftyFiveTicks() {
    uint32_t start = biosTickCount();
    // The loop ends when the count reaches start + 55. It has no body, so it finishes only because
    // each biosTickCount call lets virtual time pass.
    while (biosTickCount() <= start + 54) {
    }
    ticksWaited = biosTickCount() - start;
}

TEST_F(Sim, PollingLoopsProgressInVirtualTime) {
    sim::run(waitFiftyFiveTicks);
    EXPECT_EQ(ticksWaited, 55u);
    // start may fall anywhere inside a tick, so the wait can be up to one tick (about 0.055 s)
    // short of 55 full ones.
    EXPECT_NEAR(sim::seconds(), 55 * 65536.0 / TimerInputHz, 0.06);
}

uint16_t answer;
double secondsAtAnswer;
void question() {
    answer = biosReadKey();
    secondsAtAnswer = sim::seconds();
}

// A value of -1 leaves that kind of key out. A typed key answers at time 0 even though a timed one
// is scripted for 2.0 s; with only the timed key the clock moves on to 2.0. With neither, Enter
// (1C0Dh) comes at once, so a program cannot wait forever. The scan code is in the high byte and
// the character in the low one: 1579h is y.
TEST_F(Sim, KeyWaitTakesTypedKeysThenWaitsForTimedOnesThenGetsEnter) {
    struct Case {
        const char* what;
        int typed;
        double at;
        uint16_t answer;
        double seconds;
    };
    for (Case c : {Case{"typed", 0x15, 2.0, 0x1579, 0.0}, Case{"timed", -1, 2.0, 0x1579, 2.0},
                   Case{"neither", -1, -1, 0x1C0D, 0.0}}) {
        SCOPED_TRACE(c.what);
        sim::reset();
        if (c.typed >= 0) sim::typeKey(uint8_t(c.typed));
        if (c.at >= 0) sim::keyAtTime(c.at, 0x15);
        sim::run(question);
        EXPECT_EQ(answer, c.answer);
        EXPECT_NEAR(secondsAtAnswer, c.seconds, 1e-3);
    }
}

void modesAndFrames() {
    biosSetVideoMode(0x13);
    for (int i = 0; i < 3; ++i) waitVerticalRetrace();
    biosSetVideoMode(0x03);
}

TEST_F(Sim, ObserversSeeModesAndRetraces) {
    std::vector<int> events;
    sim::onVideoMode([&](uint8_t mode) { events.push_back(mode); });
    // Frame numbers go in negated, so modes and retraces share one list and their relative order
    // is checked too.
    sim::onRetrace([&](uint64_t n, const uint8_t*, const uint8_t*) { events.push_back(-int(n)); });
    sim::run(modesAndFrames);
    EXPECT_EQ(events, (std::vector<int>{0x13, -1, -2, -3, 0x03}));
    EXPECT_EQ(sim::videoMode(), 0x03);
}

// The program keeps the CPU for a second (time passes without a call into
// the machine): the frames of that second are never shown, and are late.
void busyForASecond() {
    biosSetVideoMode(0x13);
    waitVerticalRetrace();
    // This moves the clock without handing over the frames passed on the way.
    backendWaitUntil(backendClock() + TimerInputHz);
    waitVerticalRetrace();
    waitVerticalRetrace();
}

TEST_F(Sim, FramesMissedWhileTheProgramKeepsTheCpuAreLate) {
    sim::run(busyForASecond);
    // Frame 1, the newest frame after the second (the retrace found at
    // once), the next one.
    EXPECT_EQ(sim::retraces(), 3u);
    // About 70 frames fall due in that second. The newest is still shown by the next wait, so 69
    // count as late.
    EXPECT_EQ(lateFrames(), 70u - 1);
}

int16_t level;
// A rising count makes lost, repeated or reordered samples visible in what is pulled.
void pullSamples(int16_t* samples, int count) {
    for (int i = 0; i < count; ++i) samples[i] = level++;
}

TEST_F(Sim, AudioOpensAndIsPulledOrSaysOnceThatItIsMissing) {
    level = 0;
    EXPECT_TRUE(audioDeviceAvailable());
    EXPECT_TRUE(audioOpen(10000, pullSamples));
    EXPECT_TRUE(sim::audioIsOpen());
    EXPECT_EQ(sim::pullAudio(3), (std::vector<int16_t>{0, 1, 2}));
    audioClose();
    EXPECT_FALSE(sim::audioIsOpen());
    // With the device closed, a pull yields silence and does not call pullSamples, or the values
    // would go on from 3.
    EXPECT_EQ(sim::pullAudio(2), (std::vector<int16_t>{0, 0}));

    sim::reset();
    sim::setAudioAvailable(false);
    EXPECT_FALSE(audioDeviceAvailable());
    testing::internal::CaptureStderr();
    EXPECT_FALSE(audioOpen(10000, pullSamples));
    // The second attempt fails as well but adds nothing to the message, which the one-line check
    // below relies on.
    EXPECT_FALSE(audioOpen(10000, pullSamples));
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said.rfind("no audio device: ", 0), 0u) << said;
    EXPECT_EQ(said.find('\n'), said.size() - 1) << said;  // one line
    EXPECT_NE(said.find("playing silent"), std::string::npos);
}

TEST_F(Sim, EachResetGivesAFreshDirectory) {
    std::string first = sim::directory();
    uint16_t h = 0;
    ASSERT_EQ(dosCreateFile("LEFT", 0, h), 0);
    dosCloseFile(h);
    sim::reset();
    EXPECT_NE(sim::directory(), first);
    EXPECT_EQ(access(first.c_str(), F_OK), -1);
    EXPECT_EQ(dosOpenFile("LEFT", 0, h), DosFileNotFound);
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // The sim's directory is not made the working directory of the test process, so host file
    // access must use the full path.
    EXPECT_NE(std::string(cwd), sim::directory());
}

// The exit code comes from the clock, so a run that took a different amount of virtual time could
// end with a different code.
void busyProgram() {
    uint16_t done = 0;
    biosSetVideoMode(0x13);
    for (int i = 0; i < 100; ++i) {
        Screen[i] = uint8_t(biosTickCount());
        waitVerticalRetrace();
    }
    biosSetVideoMode(0x03);
    uint16_t key = biosReadKey();
    dosWriteFile(StandardOutput, &key, 2, done);
    dosExit(uint8_t(biosTickCount()));
}

TEST_F(Sim, RunsRepeatExactly) {
    std::vector<std::string> consoles;
    std::vector<int> codes;
    std::vector<double> times;
    for (int run = 0; run < 3; ++run) {
        sim::reset();
        sim::typeKey(0x10);
        codes.push_back(sim::run(busyProgram));
        consoles.push_back(sim::console());
        times.push_back(sim::seconds());
    }
    EXPECT_EQ(codes[0], codes[1]);
    EXPECT_EQ(codes[1], codes[2]);
    // The key word 1071h is written low byte first: q, then its scan code 10h.
    EXPECT_EQ(consoles[0], std::string("q\x10", 2));
    EXPECT_EQ(consoles[0], consoles[2]);
    // Exact equality of doubles is intended, since virtual time must not depend on the host's
    // speed.
    EXPECT_EQ(times[0], times[2]);
}

}  // namespace
