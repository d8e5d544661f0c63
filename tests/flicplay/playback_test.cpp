// flicplay's playback on the simulated PC: the order of the frames, the
// pacing by the fine clock, the key that stops it and the shut-down.

#include <gtest/gtest.h>

#include <cmath>

#include "flicplay/fli/fli.h"
#include "flicplay/flicplay.h"
#include "machine/machine.h"
#include "machine/sim/sim.h"
#include "tests/flicplay/shown.h"
#include "tools/fli/fli_encoder.h"
#include "tools/fli/sample_frames.h"

namespace {

using Marks = std::vector<int>;

// Fine-clock units between the drawings of frame n and n + 1 (0-based).
double interval(size_t n) { return shown::frames()[n + 1].units - shown::frames()[n].units; }

std::vector<uint8_t> join(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(FlicplayPlayback, PassesRunFromFrame2ToTheRingFrame) {
    for (bool xms : {true, false}) {
        SCOPED_TRACE(xms);
        EXPECT_EQ(shown::play(shown::markedFile(4, 2), xms, 14), 0);
        EXPECT_EQ(shown::marks(), (Marks{1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4, 1, 2}));
        EXPECT_EQ(sim::videoMode(), 0x03);
        EXPECT_EQ(sim::xmsHandlesInUse(), 0);
        EXPECT_EQ(sim::conventionalFree(), 560u * 1024);
    }
}

// A real mix of chunks: extended memory and the disk give the same pictures
// at the same moments.
TEST(FlicplayPlayback, ExtendedMemoryAndDiskShowTheSameFramesAtTheSameTimes) {
    std::vector<uint8_t> file = encodeFli(sampleAnimation(24, 7), 3);
    if (file.size() % 2 == 0) file.push_back(0);  // an odd length: the copy loop's last move carries one byte more
    for (int i = 0; i < 4; i++) file[i] = uint8_t(file.size() >> (8 * i));
    shown::play(file, false, 60);
    std::vector<shown::Drawn> fromDisk = shown::frames();
    shown::play(file, true, 60);
    ASSERT_EQ(shown::frames().size(), fromDisk.size());
    for (size_t i = 0; i < fromDisk.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(shown::frames()[i].hash, fromDisk[i].hash);
        EXPECT_DOUBLE_EQ(shown::frames()[i].units, fromDisk[i].units);
    }
}

// The delay is speed x 65 fine-clock units, kept in 16 bits and signed; one
// poll of the clock lets a quarter of a unit pass on the sim.
TEST(FlicplayPlayback, TheDelayIsSpeedTimes65In16Bits) {
    struct Case {
        uint16_t speed;
        double units;
    };
    for (Case c : {Case{0, 0}, Case{1, 65}, Case{5, 325}, Case{504, 32760}, Case{505, 0}, Case{1009, 49},
                   Case{1008, 65520 - 65536}, Case{65535, 0}}) {
        SCOPED_TRACE(c.speed);
        shown::play(shown::markedFile(3, c.speed), true, 8);
        ASSERT_EQ(shown::frames().size(), 8u);
        EXPECT_LT(interval(0), 1) << "frame 2 follows frame 1 at once";
        double expected = std::max(c.units, 0.0);
        for (size_t n = 1; n < 7; n++) EXPECT_NEAR(interval(n), expected, 1) << n;
    }
}

TEST(FlicplayPlayback, OneFrameKeepsShowingFrame1WithOneWaitPerPass) {
    std::vector<uint8_t> ring = fliFrame(1, fliChunk(FLI_COLOR, {1, 0, 0, 1, 1, 0, 0}));
    std::vector<uint8_t> file = fliFile(1, 10, join({shown::markFrame(1), ring}));
    shown::play(file, true, 6);
    EXPECT_EQ(shown::marks(), (Marks{1, 1, 1, 1, 1, 1}));
    for (size_t n = 1; n < 5; n++) EXPECT_NEAR(interval(n), 650, 1);
}

// Frames that hold only their header are read and cost one interval each.
TEST(FlicplayPlayback, AHeaderOnlyFrameCostsAnIntervalAndChangesNothing) {
    std::vector<uint8_t> empty = fliFrame(0, {});
    std::vector<uint8_t> noChunks = fliFrame(0, {9, 9, 9, 9});
    std::vector<uint8_t> file = fliFile(4, 2, join({shown::markFrame(1), shown::markFrame(2), empty, noChunks,
                                                     shown::markFrame(1)}));
    shown::play(file, false, 5);
    EXPECT_EQ(shown::marks(), (Marks{1, 2, 2, 1, 2}));
    EXPECT_NEAR(interval(1), 2 * 130, 1);
    EXPECT_NEAR(interval(2), 130, 1);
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
        EXPECT_EQ(shown::play(file, xms, 3), 0);
        EXPECT_EQ(shown::marks(), (Marks{1, 2, 2}));
    }
}

// The key is seen at the key test after a wait and ends the pass there.
TEST(FlicplayPlayback, AKeyEndsPlaybackAfterTheFrameStepThatSawIt) {
    struct Case {
        double seconds;
        uint8_t scanCode;
        size_t drawn;
    };
    // speed 10: 650 units, 0.13946 s; the n-th frame drawn (n > 1) is drawn
    // at (n - 2) x 0.13946 s and waited for until (n - 1) x 0.13946 s.
    for (Case c : {Case{0.5, 0x1E, 5}, Case{0.7, 0x9E, 7}, Case{0.01, 0x1E, 2}, Case{1.2, 0x01, 10}}) {
        SCOPED_TRACE(c.seconds);
        sim::reset();
        shown::writeAnimation(shown::markedFile(6, 10));
        sim::keyAtTime(c.seconds, c.scanCode);
        shown::watch(20);
        EXPECT_EQ(sim::run(flicplayMain), 0);
        EXPECT_EQ(shown::frames().size(), c.drawn);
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
    for (size_t n = 1; n < 29; n++) EXPECT_NEAR(interval(n), 325, 3) << n;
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
        size_t drawn;
    };
    const Case cases[] = {
        {"size 0", withSize(0), 2},          {"size 15", withSize(15), 2},
        {"size 0xFFFFFFFF", withSize(0xFFFFFFFF), 2},
        {"65,535 bytes of data", withSize(16 + 65535), 2},
        {"65,534 bytes of data", bigFrame(65534), 5},
        {"65,533 bytes of data", bigFrame(65533), 5},
    };
    for (const Case& c : cases) {
        for (bool xms : {true, false}) {
            SCOPED_TRACE(testing::Message() << c.what << (xms ? " from extended memory" : " from disk"));
            std::vector<uint8_t> file =
                fliFile(3, 1, join({shown::markFrame(1), shown::markFrame(2), c.frame3, shown::markFrame(1)}));
            if (c.drawn == 2) file.resize(file.size() + 70000);  // the data the size promises
            for (int i = 0; i < 4; i++) file[i] = uint8_t(file.size() >> (8 * i));
            EXPECT_EQ(shown::play(file, xms, 5), 0);
            EXPECT_EQ(shown::frames().size(), c.drawn);
            EXPECT_EQ(sim::videoMode(), 0x03);
            EXPECT_EQ(sim::xmsHandlesInUse(), 0);
            EXPECT_EQ(sim::conventionalFree(), 560u * 1024);
            EXPECT_EQ(sim::console(), "");
        }
    }
}

}  // namespace
