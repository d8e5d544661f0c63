// The real animation made outside the project, decoded by decodeFrame frame
// by frame as the player reads it, against ffmpeg's decoder of the format.

#include <gtest/gtest.h>

#include <cstring>

#include "machine/sim/sim.h"
#include "tests/fli/reference.h"
#include "tools/fli2png/fli2png.h"

namespace {

// Both tests load a whole file from this folder, reset the simulated machine and then hand the
// bytes to decodeFliFile, which reports through a callback, a summary and an error string. A
// missing file skips its test instead of failing it.
const std::filesystem::path Fixtures = FIXTURES_DIR;

TEST(FliFixture, EveryFrameOfTheRealAnimationMatchesFfmpeg) {
    std::filesystem::path fli = Fixtures / "a.fli";
    if (!std::filesystem::exists(fli))
        GTEST_SKIP() << fli << " is absent; the comparison with a real file is skipped";
    if (!reference::ffmpegAvailable())
        GTEST_SKIP() << "ffmpeg not found; the comparison with an independent decoder is skipped";
    auto expected = reference::decodeWithFfmpeg(fli);
    ASSERT_TRUE(expected);
    // The exact size keeps the comparison below in bounds: frame n starts at (n - 1) * 192000, so
    // frame 385 ends at byte 73,920,000.
    ASSERT_EQ(expected->size(), 385 * reference::FrameBytes)
        << "ffmpeg decodes 384 frames and the ring frame";

    std::vector<uint8_t> file = reference::readFile(fli);
    sim::reset();
    std::vector<uint32_t> differing;
    FliSummary summary;
    std::string error = decodeFliFile(
        file.data(), file.size(),
        [&](uint32_t n, const uint8_t* pixels, const uint8_t* dac) {
            std::vector<uint8_t> rgb = reference::toRgb(pixels, dac);
            // Frame numbers start at 1. The range test comes first so that a 386th frame is
            // recorded as differing without reading past ffmpeg's output.
            if (n > 385 ||
                std::memcmp(rgb.data(), expected->data() + (n - 1) * reference::FrameBytes, rgb.size()) != 0)
                differing.push_back(n);
            return true;
        },
        summary);
    EXPECT_EQ(error, "");
    EXPECT_EQ(summary.frames, 384);
    EXPECT_EQ(summary.speed, 5);
    EXPECT_EQ(summary.decoded, 385u);
    // The message is evaluated only on failure, so front() is never called on an empty list.
    EXPECT_TRUE(differing.empty()) << differing.size() << " frames differ, the first " << differing.front();
}

TEST(FliFixture, AnFlcFileIsRefused) {
    std::filesystem::path flc = Fixtures / "hopper.fli";
    if (!std::filesystem::exists(flc)) GTEST_SKIP() << flc << " is absent";
    std::vector<uint8_t> file = reference::readFile(flc);
    sim::reset();
    FliSummary summary;
    std::string error = decodeFliFile(
        file.data(), file.size(), [](uint32_t, const uint8_t*, const uint8_t*) { return true; }, summary);
    EXPECT_EQ(error, "not an FLI file: magic AF12h, expected AF11h");
    // Zero shows the refusal came before any frame was decoded.
    EXPECT_EQ(summary.decoded, 0u);
}

}  // namespace
