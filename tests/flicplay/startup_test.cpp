// flicplay's start-up on the simulated PC: the refusals that end it quietly,
// the run-time error exits, and the copy into extended memory.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "flicplay/startup.h"
#include "machine/machine.h"
#include "machine/sim/sim.h"
#include "tests/flicplay/shown.h"
#include "tools/fli/fli_encoder.h"

namespace {

struct Outcome {
    int exitCode;
    std::vector<uint8_t> modes;  // video modes set, in order
    std::string console;
};

// Runs flicplay in the world a test has set up, stopping it at the
// stopAfter-th picture shown.
Outcome runPlayer(uint64_t stopAfter = 3, const char* tail = "") {
    // Nothing is reset here, so the file, memory sizes and faults a test sets after freshWorld
    // still hold when the player starts.
    Outcome out;
    sim::onVideoMode([&](uint8_t mode) { out.modes.push_back(mode); });
    shown::watch(stopAfter);
    sim::keyAtTime(60, 0x01);  // should the stop never come
    out.exitCode = sim::run(flicplayMain, tail);
    out.console = sim::console();
    return out;
}

void freshWorld(bool xms = true, uint16_t xmsKb = 15360) {
    sim::reset();
    sim::setXms(xms, xmsKb);
}

using Modes = std::vector<uint8_t>;
// Refused and Played hold the same two modes, because a refusal after the switch to mode 13h also
// ends in text mode. Only the pictures shown tell them apart, so the tests check those as well.
const Modes Untouched{}, Refused{0x13, 0x03}, Played{0x13, 0x03};

// A file of exactly length bytes (at least 186): frame 1 carries its mark
// and padding up to the length, the ring frame its mark alone.
std::vector<uint8_t> fileOfLength(uint32_t length, uint32_t headerSize) {
    // A marked frame takes 29 bytes, hence the minimum of 128 + 2 x 29 = 186. For a length of
    // 1,024, frame 1 grows to 1,024 - 128 - 29 = 867 bytes, and its own size field is rewritten to
    // match, so that the ring frame is found right behind it.
    std::vector<uint8_t> ring = shown::markFrame(1);
    std::vector<uint8_t> frame1 = shown::markFrame(1);
    frame1.resize(length - 128 - ring.size(), 0);
    uint32_t frameSize = uint32_t(frame1.size());
    for (int i = 0; i < 4; i++) frame1[i] = uint8_t(frameSize >> (8 * i));
    frame1.insert(frame1.end(), ring.begin(), ring.end());
    std::vector<uint8_t> file = fliFile(1, 2, frame1);
    // The size in the file header is set apart from the true length, so that a test can make the
    // two disagree.
    for (int i = 0; i < 4; i++) file[i] = uint8_t(headerSize >> (8 * i));
    return file;
}

// Bytes up to the space count as blanks, 01h and 1Fh among them, while B0h is a parameter although
// it is negative where char is signed.
TEST(FlicplayStartup, AnyParameterEndsAtOnceAndBlanksAreNone) {
    struct Case {
        const char* tail;
        bool plays;
    };
    for (Case c : {Case{"-", false}, Case{"x", false}, Case{"  /?  ", false}, Case{"\t\x01z", false},
                   Case{"\xB0", false}, Case{"", true}, Case{"   ", true}, Case{" \t \x01\x1F", true}}) {
        SCOPED_TRACE(testing::Message() << '"' << c.tail << '"');
        freshWorld();
        shown::writeAnimation(shown::markedFile(3, 2));
        Outcome out = runPlayer(3, c.tail);
        EXPECT_EQ(out.exitCode, 0);
        EXPECT_EQ(out.modes, c.plays ? Played : Untouched);
        EXPECT_EQ(shown::frames().size(), c.plays ? 3u : 0u);
        EXPECT_EQ(out.console, "");
    }
}

TEST(FlicplayStartup, MissingReadOnlyOrNoRoomEndsQuietlyBeforeTheDisplayChanges) {
    enum World { Missing, ReadOnly, Heap65520, NoMode13, OpenFault };
    for (World w : {Missing, ReadOnly, Heap65520, NoMode13, OpenFault}) {
        SCOPED_TRACE(w);
        freshWorld();
        if (w != Missing) shown::writeAnimation(shown::markedFile(3, 2));
        if (w == ReadOnly) chmod(shown::animationPath().c_str(), 0444);
        if (w == Heap65520) sim::setConventionalMemory(65520);  // 4,095 paragraphs: one short
        if (w == NoMode13) sim::setVgaMode13Supported(false);
        if (w == OpenFault) sim::failFile(sim::FileOp::Open, DosTooManyOpenFiles);
        Outcome out = runPlayer();
        EXPECT_EQ(out.exitCode, 0);
        // The whole list is checked because a switch to 13h and back would also leave the final
        // mode at 03h.
        EXPECT_EQ(out.modes, Untouched);
        EXPECT_EQ(out.console, "");
        EXPECT_EQ(sim::videoMode(), 0x03);
    }
}

TEST(FlicplayStartup, TheFrameBufferFitsExactlyInOneSegment) {
    freshWorld();
    // 65,536 bytes are 4,096 paragraphs, one more than the heap that is refused in the test above.
    sim::setConventionalMemory(65536);
    shown::writeAnimation(shown::markedFile(3, 2));
    Outcome out = runPlayer(4);
    EXPECT_EQ(out.modes, Played);
    EXPECT_EQ(shown::marks(), (std::vector<int>{2, 3, 1, 2}));
    EXPECT_EQ(sim::conventionalFree(), 65536u);  // given back at the end
}

TEST(FlicplayStartup, FileFaultsEndThroughTheRunTimeErrorExit) {
    struct Case {
        const char* what;
        size_t length;  // bytes of the marked file kept
        bool xms;
        sim::FileOp op;
        uint16_t error;
        int nth;
        int exitCode;
        Modes modes;
        size_t pictures;  // frame 1 is never seen: frame 2 follows at once
        uint16_t site;
    };
    const size_t whole = shown::markedFile(3, 2).size();
    // Each failing call is reported at a fixed location of its own, 0001:site:
    // 1 the header, 2 and 3 the loading's seek and reads, 4 a frame's read
    // without XMS, 5 the seek back to frame 2, 6 the close.
    const Case cases[] = {
        {"empty file", 0, true, sim::FileOp::Read, 0, -1, 100, {0x13}, 0, 1},
        {"127 bytes", 127, true, sim::FileOp::Read, 0, -1, 100, {0x13}, 0, 1},
        {"header read fails", whole, true, sim::FileOp::Read, DosReadFault, 1, 30, {0x13}, 0, 1},
        {"seek before loading", whole, true, sim::FileOp::Seek, DosReadFault, 1, 30, {0x13}, 0, 2},
        {"read while loading", whole, true, sim::FileOp::Read, DosReadFault, 2, 30, {0x13}, 0, 3},
        {"frame 1 header short", 140, false, sim::FileOp::Read, 0, -1, 100, {0x13}, 0, 4},
        {"frame 2 read fails", whole, false, sim::FileOp::Read, DosReadFault, 4, 30, {0x13}, 0, 4},
        {"ring frame short", whole - 1, false, sim::FileOp::Read, 0, -1, 100, {0x13}, 2, 4},
        {"seek back to frame 2", whole, false, sim::FileOp::Seek, DosReadFault, 1, 30, {0x13}, 3, 5},
        {"close", whole, true, sim::FileOp::Close, DosInvalidHandle, 1, 6, {0x13, 0x03}, 5, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        freshWorld(c.xms);
        std::vector<uint8_t> file = shown::markedFile(3, 2);
        file.resize(c.length);
        shown::writeAnimation(file);
        if (c.nth >= 0) sim::failFile(c.op, c.error, c.nth);
        Outcome out = runPlayer(5);
        EXPECT_EQ(out.exitCode, c.exitCode);
        EXPECT_EQ(out.modes, c.modes);
        EXPECT_EQ(shown::frames().size(), c.pictures);
        char expected[40];
        std::snprintf(expected, sizeof expected, "Runtime error %03d at 0001:%04X.\r\n", c.exitCode, c.site);
        EXPECT_EQ(out.console, expected);
    }
}

// The magic is AF11h, low byte first: the pairs try a wrong low byte, the two bytes swapped, a
// wrong high byte and zeros.
TEST(FlicplayStartup, WrongMagicShowsABlankScreenThenTextMode) {
    for (auto [b4, b5] : {std::pair{0x12, 0xAF}, {0xAF, 0x11}, {0x11, 0xAE}, {0x00, 0x00}}) {
        SCOPED_TRACE(b4);
        freshWorld();
        std::vector<uint8_t> file = shown::markedFile(3, 2);
        file[4] = uint8_t(b4), file[5] = uint8_t(b5);
        shown::writeAnimation(file);
        Outcome out = runPlayer();
        EXPECT_EQ(out.exitCode, 0);
        EXPECT_EQ(out.modes, Refused);
        EXPECT_TRUE(shown::frames().empty());
        EXPECT_EQ(sim::xmsHandlesInUse(), 0);
    }
}

// The block must be larger than the file's size in KB, rounded up; the
// file itself is what the copy loop moves.
TEST(FlicplayStartup, ExtendedMemoryMustExceedTheSizeInKilobytes) {
    struct Case {
        uint32_t length, headerSize;
        uint16_t freeKb;
        bool plays;
    };
    // A size of 1,025 rounds up to 2 KB, so 2 KB free is refused and 3 KB plays.
    for (Case c : {Case{1024, 1024, 1, false}, Case{1024, 1024, 2, true}, Case{1024, 1025, 2, false},
                   Case{1024, 1025, 3, true}, Case{1023, 1023, 2, true}, Case{1025, 1025, 3, true},
                   Case{65533, 65533, 65, true}, Case{65534, 65534, 64, false}, Case{65535, 65535, 65, true},
                   Case{1024, 0, 1, false}}) {
        SCOPED_TRACE(testing::Message()
                     << c.length << " bytes, size " << c.headerSize << ", " << c.freeKb << " KB");
        freshWorld(true, c.freeKb);
        shown::writeAnimation(fileOfLength(c.length, c.headerSize));
        // The file has a single frame, so the first picture is mark 1 and the key is pressed as it
        // appears.
        Outcome out = runPlayer(1);
        EXPECT_EQ(out.exitCode, 0);
        EXPECT_EQ(out.modes, Refused);
        EXPECT_EQ(shown::marks(), (c.plays ? std::vector<int>{1} : std::vector<int>{}));
        EXPECT_EQ(sim::xmsHandlesInUse(), 0);
        EXPECT_EQ(out.console, "");
    }
}

// The copy loop moves the whole file whatever the header says; past the end
// of the block the driver refuses and the player ends in text mode.
TEST(FlicplayStartup, AFileLongerThanItsSizeEndsWithTheBlockFreed) {
    // A size of 1,024 gives a 1 KB block, which 1,025 bytes overrun by one. Unlike a file fault,
    // this leaves the exit code at 0.
    for (auto [length, headerSize] :
         {std::pair{1100u, 1024u}, {1025u, 1024u}, {70000u, 65536u}, {65536u, 1u}}) {
        SCOPED_TRACE(length);
        freshWorld();
        shown::writeAnimation(fileOfLength(length, headerSize));
        Outcome out = runPlayer(3);
        EXPECT_EQ(out.exitCode, 0);
        EXPECT_EQ(out.modes, Refused);
        EXPECT_TRUE(shown::frames().empty());
        EXPECT_EQ(sim::xmsHandlesInUse(), 0);
    }
}

}  // namespace
