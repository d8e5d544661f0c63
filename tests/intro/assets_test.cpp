// The properties of the picture, its palette and the scroll message that the
// show relies on.
#include "intro/assets/assets.h"
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <set>
#include <string>
#include <unistd.h>

namespace {

uint8_t pixel(int row, int column) { return PictureImage[320 * row + column]; }
const uint8_t* entry(int i) { return PicturePalette + 3 * i; }

TEST(PictureImage, DrawsOnlyInRows10To124) {
    for (int row = 0; row < 155; ++row) {
        if (row >= 10 && row <= 124) continue;
        for (int c = 0; c < 320; ++c) ASSERT_EQ(pixel(row, c), 0) << "row " << row << " column " << c;
    }
}

TEST(PictureImage, UsesTheRampAndTheDetailColoursOnly) {
    std::set<int> used(std::begin(PictureImage), std::end(PictureImage));
    std::set<int> allowed = {0, 96, 97, 98, 100, 106};
    for (int c = 144; c <= 159; ++c) allowed.insert(c);
    for (int c : used) EXPECT_TRUE(allowed.count(c)) << "colour " << c;
    // The logo is shaded through the ramp and has its details.
    for (int c : {96, 97, 98, 100, 106, 144, 145, 150, 155, 159})
        EXPECT_TRUE(used.count(c)) << "colour " << c;
}

// The star dots' searches end at column 0 of the next row at the latest.
TEST(PictureImage, StarRowsStartWithBackground) {
    for (int row = 70; row <= 135; ++row) EXPECT_EQ(pixel(row, 0), 0) << "row " << row;
}

// Enough background for the ceiling to show behind the logo and for the
// dots to travel.
TEST(PictureImage, LeavesRoomForCeilingAndDots) {
    auto background = [](int first, int last) {
        int zero = 0;
        for (int row = first; row <= last; ++row)
            for (int c = 0; c < 320; ++c) zero += pixel(row, c) == 0;
        return double(zero) / (320 * (last - first + 1));
    };
    EXPECT_GT(background(10, 60), 0.4);
    EXPECT_GT(background(70, 124), 0.7);
    EXPECT_LT(background(10, 124), 0.9) << "hardly anything drawn";
}

TEST(PicturePalette, FixedEntries) {
    struct Case {
        int index, r, g, b;
    };
    for (Case c : {Case{0, 0, 0, 0}, Case{160, 60, 54, 63}, Case{240, 10, 49, 12}, Case{247, 11, 10, 49}}) {
        EXPECT_EQ(entry(c.index)[0], c.r) << "entry " << c.index;
        EXPECT_EQ(entry(c.index)[1], c.g) << "entry " << c.index;
        EXPECT_EQ(entry(c.index)[2], c.b) << "entry " << c.index;
    }
    for (int i = 0; i < 768; ++i) EXPECT_LE(PicturePalette[i], 63) << "byte " << i;
}

// Green through cyan to blue: blue rises while green holds, then green falls.
TEST(PicturePalette, ScrollerRampPassesThroughCyan) {
    bool cyan = false;
    for (int i = 241; i <= 247; ++i) {
        EXPECT_GE(entry(i)[2], entry(i - 1)[2]) << "entry " << i;
        EXPECT_LE(entry(i)[1], entry(i - 1)[1]) << "entry " << i;
        EXPECT_LT(entry(i)[0], 20) << "entry " << i;
        cyan |= entry(i)[1] >= 40 && entry(i)[2] >= 40;
    }
    EXPECT_TRUE(cyan);
}

TEST(PicturePalette, LogoRampBrightensStepByStep) {
    auto brightness = [](int i) { return entry(i)[0] + entry(i)[1] + entry(i)[2]; };
    for (int i = 145; i <= 159; ++i) EXPECT_GT(brightness(i), brightness(i - 1)) << "entry " << i;
    EXPECT_LT(brightness(144), 15);
    EXPECT_GT(brightness(159), 160);
}

TEST(ScrollText, LengthByteThenPrintableCharacters) {
    EXPECT_EQ(ScrollText[0], 255);
    for (int i = 1; i <= 255; ++i) {
        EXPECT_GE(ScrollText[i], 32) << "character " << i;
        EXPECT_LE(ScrollText[i], 121) << "character " << i;
    }
    std::string text(ScrollText + 1, ScrollText + 256);
    EXPECT_NE(text.find("ZYNTHRA"), std::string::npos) << text;
    EXPECT_NE(text.find("PRESS A KEY"), std::string::npos) << text;
}

// The built assets are what the generator draws from its source, every time.
TEST(PictureGenerator, RedrawsTheBuiltAssetsExactly) {
#ifndef PICTURE_GENERATOR
    GTEST_SKIP() << "the generator is the build machine's (a native build), whose own tests run this";
#else
    std::string fresh = testing::TempDir() + "picture_assets_again-" + std::to_string(::getpid()) + ".cpp";
    std::string command =
        std::string("\"") + PICTURE_GENERATOR + "\" \"" + SCROLL_TEXT + "\" \"" + fresh + "\"";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    auto read = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    std::string built = read(BUILT_ASSETS);
    ASSERT_FALSE(built.empty());
    EXPECT_TRUE(read(fresh) == built);
    std::remove(fresh.c_str());
#endif
}

}  // namespace
