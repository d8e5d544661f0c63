// flicplay with real animations no one here made: a.fli, played as
// keldnfo.000, shows ffmpeg's frames in the player's order; hopper.fli, an
// FLC, is refused.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>

#include "flicplay/startup.h"
#include "machine/backend.h"
#include "machine/sim/sim.h"
#include "tests/fli/reference.h"
#include "tests/flicplay/shown.h"
#include "tools/fli/fields.h"

namespace {

const std::filesystem::path Fixtures = FIXTURES_DIR;

// The numbers (1-based) of the frames the player draws, in order, over
// steps frame steps: 1, 2 ... frames + 1 (the ring frame), 2 ... A frame that
// holds only its header is read but not drawn.
std::vector<uint32_t> drawingOrder(const std::vector<uint8_t>& file, size_t steps) {
    uint16_t frames = read16(&file[6]);
    std::vector<uint32_t> sizes;
    for (size_t at = 128; sizes.size() < size_t(frames) + 1; at += sizes.back())
        sizes.push_back(read32(&file[at]));
    std::vector<uint32_t> order;
    for (size_t step = 0, number = 1; step < steps; step++) {
        if (sizes[number - 1] > 16) order.push_back(uint32_t(number));
        number = number == size_t(frames) + 1 ? 2 : number + 1;
    }
    return order;
}

// At speed 5 a frame step takes 325 fine-clock units, about five frames of
// the display: every picture drawn is seen, but frame 1 when frame 2 is
// drawn over it at once (a.fli's frame 2 holds only its header). So the
// pictures shown, as colours on the screen, are ffmpeg's frames in drawing
// order, leaving out a frame that looks like the one before it (a change of
// colours no pixel uses); each new picture appears a whole number of frame
// steps after the last.
TEST(FlicplayFixtures, ARealAnimationShowsFfmpegsFramesInPlayingOrder) {
    if (!std::filesystem::exists(Fixtures / "a.fli")) GTEST_SKIP() << "no fixtures at " << Fixtures;
    if (!reference::ffmpegAvailable()) GTEST_SKIP() << "ffmpeg is not installed";
    std::vector<uint8_t> file = reference::readFile(Fixtures / "a.fli");
    auto ffmpeg = reference::decodeWithFfmpeg(Fixtures / "a.fli");
    ASSERT_TRUE(ffmpeg);
    ASSERT_EQ(ffmpeg->size(), 385 * reference::FrameBytes);
    auto picture = [&](uint32_t number) { return ffmpeg->data() + (number - 1) * reference::FrameBytes; };
    std::vector<uint32_t> order = drawingOrder(file, 385 + 384 + 40);
    std::vector<uint32_t> expected;
    for (size_t i = order[1] == 2 ? 1 : 0; i < order.size(); i++)
        if (expected.empty() ||
            std::memcmp(picture(order[i]), picture(expected.back()), reference::FrameBytes) != 0)
            expected.push_back(order[i]);
    for (bool xms : {true, false}) {
        SCOPED_TRACE(xms ? "from extended memory" : "from disk");
        size_t n = 0, wrong = 0;
        std::vector<uint32_t> wrongFrames;
        std::vector<uint8_t> last;
        sim::reset();
        sim::setXms(xms);
        shown::writeAnimation(file);
        shown::watch(0);
        shown::onShown([&](const uint8_t* screen, const uint8_t* dac) {
            std::vector<uint8_t> rgb = reference::toRgb(screen, dac);
            if (n >= expected.size() || rgb == last) return;
            last = rgb;
            if (std::memcmp(rgb.data(), picture(expected[n]), reference::FrameBytes) != 0 && wrong++ < 5)
                wrongFrames.push_back(expected[n]);
            if (++n == expected.size()) keyboardReceive(0x39);
        });
        sim::keyAtTime(600, 0x01);
        EXPECT_EQ(sim::run(flicplayMain), 0);
        EXPECT_EQ(n, expected.size());
        EXPECT_EQ(wrong, 0u) << "first frames unlike ffmpeg's: " << testing::PrintToString(wrongFrames);
        const auto& seen = shown::frames();
        for (size_t i = 1; i < seen.size(); i++) {
            double units = seen[i].units - seen[i - 1].units;
            double steps = std::round(units / 325);
            EXPECT_GE(steps, 1) << i;
            EXPECT_NEAR(units, steps * 325, 1 + shown::FrameUnits) << i;
        }
    }
}

TEST(FlicplayFixtures, AnFlcIsRefusedAfterABlankScreen) {
    if (!std::filesystem::exists(Fixtures / "hopper.fli")) GTEST_SKIP() << "no fixtures at " << Fixtures;
    std::vector<uint8_t> modes;
    sim::reset();
    sim::onVideoMode([&](uint8_t mode) { modes.push_back(mode); });
    shown::writeAnimation(reference::readFile(Fixtures / "hopper.fli"));
    shown::watch(0);
    EXPECT_EQ(sim::run(flicplayMain), 0);
    EXPECT_EQ(modes, (std::vector<uint8_t>{0x13, 0x03}));
    EXPECT_TRUE(shown::frames().empty());
    EXPECT_EQ(sim::console(), "");
}

}  // namespace
