// The bundled keldnfo.000: a sound FLI for the player, made of the chunks
// it is meant to show off, and played on the simulated PC.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "flicplay/fli/fli.h"
#include "flicplay/startup.h"
#include "machine/sim/sim.h"
#include "tests/fli/reference.h"
#include "tests/flicplay/shown.h"
#include "tools/fli/fields.h"
#include "tools/fli2png/fli2png.h"

namespace {

const std::vector<uint8_t>& bundled() {
    static const std::vector<uint8_t> file = reference::readFile(KELDNFO_FILE);
    return file;
}

TEST(Keldnfo, IsAnFliThePlayerTakesWhole) {
    const std::vector<uint8_t>& file = bundled();
    ASSERT_GE(file.size(), 128u);
    EXPECT_EQ(read32(&file[0]), file.size());
    EXPECT_EQ(file[4], 0x11);
    EXPECT_EQ(file[5], 0xAF);
    uint16_t frames = read16(&file[6]);
    EXPECT_GE(frames, 300);
    EXPECT_LE(frames, 600);
    size_t at = 128, count = 0;
    while (at < file.size()) {
        uint32_t size = read32(&file[at]);
        ASSERT_GE(size, 16u) << "frame " << count + 1;
        ASSERT_LE(size - 16, 65534u) << "frame " << count + 1;
        at += size;
        count++;
    }
    EXPECT_EQ(at, file.size());
    EXPECT_EQ(count, size_t(frames) + 1);
}

// Colour cycling, deltas and whole pictures; the ring frame leads back to
// the first picture; the palette rises from black and falls back to it.
TEST(Keldnfo, ShowsItsChunksAndLoopsSeamlessly) {
    const std::vector<uint8_t>& file = bundled();
    std::vector<uint64_t> pictures;
    std::vector<int> brightest;
    FliSummary summary;
    sim::reset();
    std::string error = decodeFliFile(
        file.data(), file.size(),
        [&](uint32_t, const uint8_t* pixels, const uint8_t* dac) {
            pictures.push_back(shown::pictureHash(pixels, dac));
            brightest.push_back(*std::max_element(dac, dac + 768));
            return true;
        },
        summary);
    ASSERT_EQ(error, "");
    EXPECT_GT(summary.chunks[FLI_COLOR], summary.frames / 2);
    EXPECT_GT(summary.chunks[FLI_LC], summary.frames / 4);
    EXPECT_GE(summary.chunks[FLI_BRUN], 2u);
    EXPECT_EQ(pictures.back(), pictures.front());
    EXPECT_EQ(brightest.front(), 0);
    EXPECT_EQ(brightest[brightest.size() - 2], 0);
    EXPECT_EQ(*std::max_element(brightest.begin(), brightest.end()), 63);
    size_t distinct = std::set<uint64_t>(pictures.begin(), pictures.end()).size();
    EXPECT_GT(distinct, pictures.size() * 9 / 10);
}

// Frames that change nothing hold only their header and are not drawn. The
// pictures shown, from frame 2 on, repeat pass after pass.
TEST(Keldnfo, PlaysAndLoopsInThePlayer) {
    const std::vector<uint8_t>& file = bundled();
    std::vector<uint64_t> pictures;
    FliSummary summary;
    sim::reset();
    decodeFliFile(
        file.data(), file.size(),
        [&](uint32_t, const uint8_t* pixels, const uint8_t* dac) {
            pictures.push_back(shown::pictureHash(pixels, dac));
            return true;
        },
        summary);
    // A pass shows frames 2 to the ring frame, those that change the picture.
    size_t perPass = 0;
    for (size_t i = 1; i < pictures.size(); i++) perPass += pictures[i] != pictures[i - 1];
    for (bool xms : {true, false}) {
        SCOPED_TRACE(xms);
        EXPECT_EQ(shown::play(file, xms, 2 * perPass + 10), 0);
        const auto& seen = shown::frames();
        ASSERT_EQ(seen.size(), 2 * perPass + 10);
        EXPECT_EQ(seen[0].hash, pictures[1]);
        for (size_t i = perPass; i < seen.size(); i++) EXPECT_EQ(seen[i].hash, seen[i - perPass].hash) << i;
        EXPECT_EQ(sim::console(), "");
    }
}

}  // namespace
