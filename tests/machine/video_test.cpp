// DAC ports, the retrace of 3DAh, and the video BIOS.

#include <gtest/gtest.h>

#include <vector>

#include "machine/backend.h"
#include "machine/core.h"
#include "machine/frame.h"
#include "machine/machine.h"
#include "machine/sim/sim.h"
#include "vga/vga.h"

namespace {

constexpr double FrameHz = FrameRateMilliHz / 1000.0;

class Video : public ::testing::Test {
protected:
    void SetUp() override { sim::reset(); }
};

TEST_F(Video, DacWriteIndexAdvancesAfterEveryThirdByte) {
    outPort(DacWriteIndex, 10);
    for (uint8_t v : {1, 2, 3, 4, 5, 6, 7}) outPort(DacData, v);
    // Entries 10 and 11 complete; entry 12 has only its red level.
    const uint8_t* dac = sim::dac();
    EXPECT_EQ(std::vector<uint8_t>(dac + 30, dac + 37), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7}));
    // A new write index starts again at red.
    outPort(DacWriteIndex, 12);
    outPort(DacData, 40);
    EXPECT_EQ(dac[36], 40);
    EXPECT_EQ(inPort(DacWriteIndex), 12);
}

TEST_F(Video, DacReadAndWriteIndexesAreSeparate) {
    uint8_t colours[6] = {0x3F, 0x40 | 0x01, 0xFF, 9, 8, 7};  // upper two bits dropped
    writeDac(254, colours, 2);
    outPort(DacReadIndex, 255);
    outPort(DacWriteIndex, 0);  // moves only the write index
    uint8_t read[6];
    inPortBlock(DacData, read, 6);  // entry 255, then wraps to entry 0
    EXPECT_EQ(std::vector<uint8_t>(read, read + 6), (std::vector<uint8_t>{9, 8, 7, 0, 0, 0}));
    readDac(254, read, 1);
    EXPECT_EQ(std::vector<uint8_t>(read, read + 3), (std::vector<uint8_t>{0x3F, 0x01, 0x3F}));
}

TEST_F(Video, SetModeClearsScreenAndLoadsDefaultColours) {
    Screen[0] = 5;
    Screen[0xFFFF] = 6;
    outPort(DacWriteIndex, 1);
    outPort(DacData, 0);
    biosSetVideoMode(0x13);
    EXPECT_EQ(sim::videoMode(), 0x13);
    EXPECT_EQ(Screen[0], 0);
    EXPECT_EQ(Screen[0xFFFF], 0);
    struct Entry {
        int index;
        uint8_t r, g, b;
    };
    // CGA colours, greys, the first hue ring, a low-intensity ring, black.
    for (Entry e : std::vector<Entry>{{1, 0, 0, 42},
                                      {6, 42, 21, 0},
                                      {15, 63, 63, 63},
                                      {16, 0, 0, 0},
                                      {24, 28, 28, 28},
                                      {31, 63, 63, 63},
                                      {32, 0, 0, 63},
                                      {33, 16, 0, 63},
                                      {40, 63, 0, 0},
                                      {44, 63, 63, 0},
                                      {48, 0, 63, 0},
                                      {52, 0, 63, 63},
                                      {55, 0, 16, 63},
                                      {56, 31, 31, 63},
                                      {104, 0, 0, 28},
                                      {247, 11, 12, 16},
                                      {248, 0, 0, 0}}) {
        SCOPED_TRACE(e.index);
        EXPECT_EQ(sim::dac()[e.index * 3], e.r);
        EXPECT_EQ(sim::dac()[e.index * 3 + 1], e.g);
        EXPECT_EQ(sim::dac()[e.index * 3 + 2], e.b);
    }
    // Bit 7 keeps video memory.
    Screen[100] = 9;
    biosSetVideoMode(0x93);
    EXPECT_EQ(Screen[100], 9);
}

TEST_F(Video, FunctionalityTableSaysWhetherMode13IsSupported) {
    for (bool supported : {true, false}) {
        sim::reset();
        sim::setVgaMode13Supported(supported);
        uint8_t state[64];
        EXPECT_EQ(biosVideoState(0, state), 0x1B);
        uint32_t table = state[0] | state[1] << 8 | state[2] << 16 | uint32_t(state[3]) << 24;
        EXPECT_EQ(table >> 16, 0xF000u);
        EXPECT_EQ((farToPointer(table)[2] >> 3) & 1, supported ? 1 : 0);
    }
}

TEST_F(Video, GlyphsAreInRom) {
    const uint8_t* a = farPointer(GlyphTableSegment, GlyphTableOffset) + 'A' * 8;
    EXPECT_EQ(std::vector<uint8_t>(a, a + 8),
              (std::vector<uint8_t>{0x30, 0x78, 0xCC, 0xCC, 0xFC, 0xCC, 0xCC, 0x00}));
}

uint64_t passes;
void retraceLoop() {
    biosSetVideoMode(0x13);
    for (passes = 0; passes < 700; ++passes) waitVerticalRetrace();
}

TEST_F(Video, OneRetraceWaitIsSatisfiedPerFrame) {
    std::vector<uint64_t> seen;
    sim::onRetrace([&](uint64_t n, const uint8_t*, const uint8_t*) { seen.push_back(n); });
    EXPECT_EQ(sim::run(retraceLoop), 0);
    EXPECT_EQ(sim::retraces(), 700u);
    ASSERT_EQ(seen.size(), 700u);
    EXPECT_EQ(seen.front(), 1u);
    EXPECT_EQ(seen.back(), 700u);
    // The run starts inside a frame, so the first wait is shorter than a frame.
    EXPECT_GT(sim::seconds(), 699 / FrameHz);
    EXPECT_LE(sim::seconds(), 700 / FrameHz);
}

uint8_t statusReads[4];
void statusSequence() {
    biosSetVideoMode(0x13);
    for (uint8_t& status : statusReads) status = inPort(InputStatus);
}

TEST_F(Video, StatusReadsWithinAFrame) {
    // 09h after waiting for retrace 1, then 01h in the same frame; the next
    // read waits for retrace 2.
    sim::run(statusSequence);
    EXPECT_EQ(std::vector<uint8_t>(statusReads, statusReads + 4),
              (std::vector<uint8_t>{0x09, 0x01, 0x09, 0x01}));
    EXPECT_EQ(sim::retraces(), 2u);
}

uint8_t frameValue;
void drawEachFrame() {
    biosSetVideoMode(0x13);
    for (frameValue = 1; frameValue <= 3; ++frameValue) {
        Screen[0] = frameValue;
        uint8_t level = uint8_t(frameValue * 10);
        writeDac(0, &level, 1);
        waitVerticalRetrace();
    }
}

TEST_F(Video, EachRetraceShowsTheFrameAsDrawn) {
    std::vector<std::pair<int, int>> shown;
    sim::onRetrace(
        [&](uint64_t, const uint8_t* screen, const uint8_t* dac) { shown.emplace_back(screen[0], dac[0]); });
    sim::run(drawEachFrame);
    EXPECT_EQ(shown, (std::vector<std::pair<int, int>>{{1, 10}, {2, 20}, {3, 30}}));
}

// The display shows video memory at every frame whether or not the program
// reads 3DAh: here it only polls the BIOS clock, drawing a new value every
// 20 ms. Each value is seen from the first frame after it was drawn.
std::vector<double> drawnAt;
void drawOnTheClock() {
    biosSetVideoMode(0x13);
    for (uint8_t value = 1; value <= 10; ++value) {
        Screen[0] = value;
        drawnAt.push_back(sim::seconds());
        double until = sim::seconds() + 0.02;
        while (sim::seconds() < until) biosTickCount();
    }
}

TEST_F(Video, EveryFrameIsShownWithoutRetraceWaits) {
    drawnAt.clear();
    std::vector<std::pair<uint64_t, int>> shown;
    sim::onRetrace(
        [&](uint64_t n, const uint8_t* screen, const uint8_t*) { shown.emplace_back(n, screen[0]); });
    sim::recordShownFrames();
    sim::run(drawOnTheClock);
    ASSERT_GE(shown.size(), 13u);
    for (size_t i = 0; i < shown.size(); ++i) EXPECT_EQ(shown[i].first, i + 1) << "every frame, in order";
    const auto& record = sim::shownFrames();
    ASSERT_EQ(record.size(), 10u) << "the record keeps the frames that changed";
    for (size_t v = 0; v < record.size(); ++v) {
        EXPECT_EQ(record[v].screen[0], v + 1);
        EXPECT_GE(record[v].seconds, drawnAt[v]);
        EXPECT_LT(record[v].seconds, drawnAt[v] + 1 / FrameHz);
    }
    EXPECT_EQ(lateFrames(), 0u);
}

// A wait of the machine that spans many frames ends at each boundary on the
// way and shows its frame, in either mode.
TEST_F(Video, AWaitOfManyFramesShowsEachInEitherMode) {
    for (bool graphics : {true, false}) {
        SCOPED_TRACE(graphics);
        sim::reset();
        static bool mode13;
        mode13 = graphics;
        std::vector<double> times;
        sim::onScanFrame([&](uint64_t, const ScanFrame& frame) {
            EXPECT_EQ(frame.width, graphics ? 320 : TextWidth);
            times.push_back(sim::seconds());
        });
        sim::run([] {
            if (mode13) biosSetVideoMode(0x13);
            waitUntil(backendClock() + TimerInputHz);
        });
        EXPECT_EQ(times.size(), 70u);
        for (size_t i = 1; i < times.size(); ++i) EXPECT_NEAR(times[i] - times[i - 1], 1 / FrameHz, 1e-5);
        EXPECT_EQ(lateFrames(), 0u);
    }
}

}  // namespace
