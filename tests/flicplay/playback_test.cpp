// flicplay's playback on the simulated PC: the order of the frames, the
// pacing by the fine clock, the key that stops it and the shut-down.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "flicplay/fli/fli.h"
#include "flicplay/startup.h"
#include "machine/backend.h"
#include "machine/machine.h"
#include "machine/sim/sim.h"
#include "tests/flicplay/shown.h"
#include "tools/fli/fli_encoder.h"
#include "tools/fli/sample_frames.h"

namespace {

using Marks = std::vector<int>;

// Fine-clock units between the appearances of picture n and n + 1 (0-based).
double interval(size_t n) { return shown::frames()[n + 1].units - shown::frames()[n].units; }

std::vector<uint8_t> join(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Frame 1 is drawn over by frame 2 before the display shows it; from there
// on every frame of a pass is seen, up to the ring frame (frame 1's picture).
TEST(FlicplayPlayback, PassesRunFromFrame2ToTheRingFrame) {
    for (bool xms : {true, false}) {
        SCOPED_TRACE(xms);
        EXPECT_EQ(shown::play(shown::markedFile(4, 2), xms, 14), 0);
        EXPECT_EQ(shown::marks(), (Marks{2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3}));
        EXPECT_EQ(sim::videoMode(), 0x03);
        EXPECT_EQ(sim::xmsHandlesInUse(), 0);
        EXPECT_EQ(sim::conventionalFree(), 560u * 1024);
    }
}

// A real mix of chunks: extended memory and the disk give the same pictures
// at the same moments.
TEST(FlicplayPlayback, ExtendedMemoryAndDiskShowTheSameFramesAtTheSameTimes) {
    std::vector<uint8_t> file = encodeFli(sampleAnimation(24, 7), 3);
    if (file.size() % 2 == 0)
        file.push_back(0);  // an odd length: the copy loop's last move carries one byte more
    for (int i = 0; i < 4; i++) file[i] = uint8_t(file.size() >> (8 * i));
    shown::play(file, false, 60);
    std::vector<shown::Picture> fromDisk = shown::frames();
    shown::play(file, true, 60);
    ASSERT_EQ(fromDisk.size(), 60u);
    ASSERT_EQ(shown::frames().size(), fromDisk.size());
    for (size_t i = 0; i < fromDisk.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(shown::frames()[i].hash, fromDisk[i].hash);
        EXPECT_DOUBLE_EQ(shown::frames()[i].units, fromDisk[i].units);
    }
}

// Frame steps between two pictures of a file of 1,000 marked frames: the
// pass runs 2 to 1,000, then the ring frame (mark 1).
int stepsBetween(int markBefore, int markAfter) {
    auto position = [](int mark) { return mark == 1 ? 999 : mark - 2; };
    return (position(markAfter) - position(markBefore) + 1000) % 1000;
}

// The delay is speed x 65 fine-clock units, kept in 16 bits and signed. The
// display shows a new picture at most once a frame, so the time of a frame
// step is the time between the first and the last picture over the steps
// made meanwhile (known from the marks); on the sim one poll of the clock
// lets a quarter of a unit pass, and a step costs a unit at most beyond its delay.
TEST(FlicplayPlayback, TheDelayIsSpeedTimes65In16Bits) {
    struct Case {
        uint16_t speed;
        double units;
    };
    for (Case c : {Case{0, 0}, Case{1, 65}, Case{5, 325}, Case{504, 32760}, Case{505, 0}, Case{1009, 49},
                   Case{1008, 65520 - 65536}, Case{65535, 0}}) {
        SCOPED_TRACE(c.speed);
        double delay = std::max(c.units, 0.0);
        // About ten seconds of pictures, at least three.
        uint64_t pictures = uint64_t(std::clamp(46600 / std::max(delay, shown::FrameUnits), 3.0, 300.0));
        shown::play(shown::markedFile(1000, c.speed), true, pictures);
        const auto& seen = shown::frames();
        ASSERT_EQ(seen.size(), pictures);
        int steps = 0;
        for (size_t n = 1; n < seen.size(); n++) steps += stepsBetween(seen[n - 1].mark, seen[n].mark);
        double perStep = (seen.back().units - seen.front().units) / steps;
        double quantum = shown::FrameUnits / steps;  // pictures appear at frame boundaries
        EXPECT_GE(perStep, delay - quantum);
        EXPECT_LE(perStep, delay + 1 + quantum);
        if (delay >= shown::FrameUnits) {
            EXPECT_EQ(seen.front().mark, 2) << "frame 2 follows frame 1 at once";
        }
    }
}

struct Ended {
    int exitCode;
    double units;  // fine-clock units when the run set text mode again
};

// Plays file until the key pressed at the virtual time in seconds stops it.
Ended playUntilKey(const std::vector<uint8_t>& file, double seconds, uint8_t scanCode) {
    Ended out{-1, 0};
    sim::reset();
    shown::writeAnimation(file);
    shown::watch(0);
    sim::onVideoMode([&](uint8_t mode) {
        if (mode == 0x03) out.units = sim::seconds() * TimerInputHz / 256;
    });
    sim::keyAtTime(seconds, scanCode);
    out.exitCode = sim::run(flicplayMain);
    return out;
}

// Each pass reads only the ring frame: the picture stays as frame 1, and a
// pass lasts one wait, so a key is seen at the first multiple of it.
TEST(FlicplayPlayback, OneFrameKeepsShowingFrame1WithOneWaitPerPass) {
    std::vector<uint8_t> ring = fliFrame(1, fliChunk(FLI_COLOR, {1, 0, 0, 1, 1, 0, 0}));
    std::vector<uint8_t> file = fliFile(1, 10, join({shown::markFrame(1), ring}));
    Ended end = playUntilKey(file, 1.0, 0x1E);  // 4,661 units: within the eighth wait of 650
    EXPECT_EQ(end.exitCode, 0);
    EXPECT_EQ(shown::marks(), (Marks{1}));
    EXPECT_NEAR(end.units, 8 * 650, 3);
}

// Frames that hold only their header are read, cost one interval each and
// change nothing that is seen.
TEST(FlicplayPlayback, AHeaderOnlyFrameCostsAnIntervalAndChangesNothing) {
    std::vector<uint8_t> empty = fliFrame(0, {});
    std::vector<uint8_t> noChunks = fliFrame(0, {9, 9, 9, 9});
    std::vector<uint8_t> file =
        fliFile(4, 2, join({shown::markFrame(1), shown::markFrame(2), empty, noChunks, shown::markFrame(1)}));
    shown::play(file, false, 5);
    EXPECT_EQ(shown::marks(), (Marks{2, 1, 2, 1, 2}));
    EXPECT_NEAR(interval(0), 3 * 130, shown::FrameUnits);
    EXPECT_NEAR(interval(1), 130, shown::FrameUnits);
    EXPECT_NEAR(interval(0) + interval(1), 4 * 130, shown::FrameUnits);
}

// 65,535 frames, the most the header can count: the pass still ends at the
// ring frame although the 16-bit frame index goes round there.
TEST(FlicplayPlayback, ThePassEndsAtTheRingFrameOfTheLongestFile) {
    std::vector<uint8_t> body = shown::markFrame(1);
    std::vector<uint8_t> empty = fliFrame(0, {});
    for (int k = 2; k <= 65535; k++) body.insert(body.end(), empty.begin(), empty.end());
    std::vector<uint8_t> ring = shown::markFrame(2);
    body.insert(body.end(), ring.begin(), ring.end());
    std::vector<uint8_t> file = fliFile(65535, 0, body);
    for (bool xms : {true, false}) {
        SCOPED_TRACE(xms);
        EXPECT_EQ(shown::play(file, xms, 2), 0);
        EXPECT_EQ(shown::marks(), (Marks{1, 2}));
        // One pass: 65,535 frame steps, each reading the keyboard's status
        // and data ports (a quarter unit each).
        EXPECT_NEAR(interval(0), 65535 / 2.0, shown::FrameUnits);
    }
}

// The key is seen at the key test after a wait and ends the pass there.
TEST(FlicplayPlayback, AKeyEndsPlaybackAfterTheFrameStepThatSawIt) {
    struct Case {
        double seconds;
        uint8_t scanCode;
        size_t steps;
    };
    // speed 10: 650 units, 0.13946 s; frame step n (n > 1) draws at
    // (n - 2) x 0.13946 s and waits until (n - 1) x 0.13946 s. Frame 1 is not
    // seen: steps - 1 pictures.
    for (Case c : {Case{0.5, 0x1E, 5}, Case{0.7, 0x9E, 7}, Case{0.01, 0x1E, 2}, Case{1.2, 0x01, 10}}) {
        SCOPED_TRACE(c.seconds);
        Ended end = playUntilKey(shown::markedFile(6, 10), c.seconds, c.scanCode);
        EXPECT_EQ(end.exitCode, 0);
        EXPECT_EQ(shown::frames().size(), c.steps - 1);
        EXPECT_NEAR(end.units, double(c.steps - 1) * 650, 3);
        EXPECT_EQ(sim::videoMode(), 0x03);
        EXPECT_EQ(sim::xmsHandlesInUse(), 0);
    }
}

// The key stays in the BIOS buffer for whoever reads the keyboard next.
TEST(FlicplayPlayback, TheStoppingKeyIsLeftInTheBiosBuffer) {
    sim::reset();
    shown::writeAnimation(shown::markedFile(6, 10));
    sim::keyAtTime(0.5, 0x1E);
    shown::watch(0);
    sim::run(flicplayMain);
    EXPECT_EQ(sim::run([] { dosExit(uint8_t(biosReadKey() >> 8)); }), 0x1E);
}

// Across midnight the tick count starts again at 0: the wait keeps its pace,
// give or take the few units between the last reading before and the first
// after.
TEST(FlicplayPlayback, MidnightNeitherStallsNorSkipsAWait) {
    sim::reset();
    sim::setTimeOfDay(86400 - 1.0);
    shown::writeAnimation(shown::markedFile(6, 5));
    shown::watch(30);
    sim::keyAtTime(60, 0x01);
    sim::run(flicplayMain);
    ASSERT_EQ(shown::frames().size(), 30u);
    for (size_t n = 0; n < 29; n++) EXPECT_NEAR(interval(n), 325, 3 + shown::FrameUnits) << n;
    EXPECT_NEAR(shown::frames()[29].units - shown::frames()[0].units, 29 * 325, 3 + shown::FrameUnits);
    EXPECT_LT(sim::seconds(), 2.5);
}

// A frame size below the header's 16 bytes, or data beyond the 65,534-byte
// buffer (the extra byte of an odd move counted), ends playback through the
// ordinary shut-down, from disk and from extended memory alike.
TEST(FlicplayPlayback, AFrameThatCannotFitEndsPlaybackInTextMode) {
    auto withSize = [](uint32_t size) {
        std::vector<uint8_t> f = fliFrame(0, {});
        for (int i = 0; i < 4; i++) f[i] = uint8_t(size >> (8 * i));
        return f;
    };
    std::vector<uint8_t> copyChunk = fliChunk(FLI_COPY, std::vector<uint8_t>(64000, 5));
    auto bigFrame = [&](uint32_t dataBytes) {
        std::vector<uint8_t> data = copyChunk;
        data.resize(dataBytes, 0);
        return fliFrame(1, data);
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> frame3;
        size_t pictures;  // frame 2 alone, or frame 2, frame 3, the ring frame, frame 2
    };
    const Case cases[] = {
        {"size 0", withSize(0), 1},
        {"size 15", withSize(15), 1},
        {"size 0xFFFFFFFF", withSize(0xFFFFFFFF), 1},
        {"65,535 bytes of data", withSize(16 + 65535), 1},
        {"65,534 bytes of data", bigFrame(65534), 4},
        {"65,533 bytes of data", bigFrame(65533), 4},
    };
    for (const Case& c : cases) {
        for (bool xms : {true, false}) {
            SCOPED_TRACE(testing::Message() << c.what << (xms ? " from extended memory" : " from disk"));
            std::vector<uint8_t> file = fliFile(
                3, 2, join({shown::markFrame(1), shown::markFrame(2), c.frame3, shown::markFrame(1)}));
            if (c.pictures == 1) file.resize(file.size() + 70000);  // the data the size promises
            for (int i = 0; i < 4; i++) file[i] = uint8_t(file.size() >> (8 * i));
            EXPECT_EQ(shown::play(file, xms, 4), 0);
            EXPECT_EQ(shown::frames().size(), c.pictures);
            EXPECT_EQ(sim::videoMode(), 0x03);
            EXPECT_EQ(sim::xmsHandlesInUse(), 0);
            EXPECT_EQ(sim::conventionalFree(), 560u * 1024);
            EXPECT_EQ(sim::console(), "");
        }
    }
}

}  // namespace
