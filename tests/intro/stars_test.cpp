// The star dots on an empty screen: their start, their steps and the rules
// at the end of a row.
#include "intro/effects/stars.h"
#include "intro/effects/frame.h"
#include "machine_fixture.h"
#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

namespace {

constexpr StarDot Placed[12] = {{0, 72},   {275, 83}, {87, 113}, {101, 80}, {119, 97},  {26, 100},
                                {22, 124}, {19, 89},  {293, 93}, {247, 91}, {223, 124}, {229, 89}};

// The columns of colour 160 in one row.
std::vector<int> dotColumns(int row) {
    std::vector<int> columns;
    for (int c = 0; c < 320; ++c)
        if (screenAt(row, c) == StarDotColour) columns.push_back(c);
    return columns;
}

// Which dot to start where (a column one more than it is placed at), and
// how many passes to run.
struct Scenario {
    int dot;  // 1 to 12, or 0 for none
    int16_t x;
    int passes;
};
Scenario scenario;
StarDot dots[12];
int lastPixelOfRow71;

void runScenario() {
    biosSetVideoMode(0x13);
    placeStarDots(StarDots);
    std::memcpy(dots, StarDots, sizeof dots);
    if (scenario.dot) StarDots[scenario.dot - 1].x = scenario.x;
    screenAt(71, 319) = 7;  // left of dot 1's start, in the linear order
    for (int i = 0; i < scenario.passes; ++i) moveStarDots(StarDots);
    lastPixelOfRow71 = screenAt(71, 319);
}

TEST(StarDots, StartWhereTheFirst24DrawsPutThem) {
    scenario = {0, 0, 0};
    runOnFreshMachine(runScenario);
    for (int n = 0; n < 12; ++n) {
        EXPECT_EQ(dots[n].x, Placed[n].x) << "dot " << n + 1;
        EXPECT_EQ(dots[n].y, Placed[n].y) << "dot " << n + 1;
    }
}

// Where each dot stands after the passes, as columns of its row; a dot
// advances two columns per step on an empty row.
struct Case {
    const char* what;
    Scenario scenario;
    int expected[12];
};

TEST(StarDots, StepsAndRowEnds) {
    for (const Case& c : {
             Case{"first step", {0, 0, 1}, {1, 276, 88, 102, 120, 27, 23, 20, 294, 248, 224, 230}},
             Case{"second step", {0, 0, 2}, {3, 278, 90, 104, 122, 29, 25, 22, 296, 250, 226, 232}},
             // Dot 5 drawn at 319, then past the end: dots 2 to 5 take two steps.
             Case{"drawn at 319", {5, 318, 2}, {3, 280, 92, 106, 3, 29, 25, 22, 296, 250, 226, 232}},
             // Dot 1 drawn at 318 steps onto column 0 of the row below, comes back
             // to its own row at once, and every dot steps after it.
             Case{"drawn at 318", {1, 317, 2}, {1, 278, 90, 104, 122, 29, 25, 22, 296, 250, 226, 232}},
         }) {
        scenario = c.scenario;
        runOnFreshMachine(runScenario);
        for (int n = 0; n < 12; ++n) {
            EXPECT_EQ(StarDots[n].x, c.expected[n] + 1) << c.what << ": dot " << n + 1;
            EXPECT_EQ(StarDots[n].y, Placed[n].y) << c.what << ": dot " << n + 1;
        }
        // Exactly one pixel per dot in its own row, none in the rows below.
        for (int row = 70; row <= 135; ++row) {
            std::vector<int> expected;
            for (int n = 0; n < 12; ++n)
                if (Placed[n].y == row) expected.push_back(c.expected[n]);
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(dotColumns(row), expected) << c.what << ": row " << row;
        }
        // The first step takes nothing away that no dot drew.
        EXPECT_EQ(lastPixelOfRow71, 7) << c.what;
    }
}

// A dot steps over anything that is not background, other dots included.
TEST(StarDots, StepOverPictureAndEachOther) {
    scenario = {0, 0, 0};
    runOnFreshMachine([] {
        biosSetVideoMode(0x13);
        placeStarDots(StarDots);
        for (int c = 1; c <= 9; ++c) screenAt(72, c) = 150;  // picture right of dot 1
        StarDots[7].x = 100;                                 // dot 8 in row 89 ...
        StarDots[11].x = 100;                                // ... and dot 12 right behind it
        moveStarDots(StarDots);
    });
    EXPECT_EQ(StarDots[0].x, 11);    // from 0 over the picture to column 10
    EXPECT_EQ(StarDots[7].x, 102);   // drawn at 101
    EXPECT_EQ(StarDots[11].x, 103);  // 101 is taken by dot 8
}

}  // namespace

namespace {

// In the scroller's rows the band moves left under a dot before the dot
// clears its last pixel, so each pass leaves a pixel behind that travels
// left with the text.
TEST(StarDots, InTheScrollerRowsLeaveATrailThatScrollsAway) {
    static std::vector<int> afterOne, afterTwo, afterThree;
    runOnFreshMachine([] {
        biosSetVideoMode(0x13);
        placeStarDots(StarDots);
        StarDots[2] = {99, 130};  // dot 3 steps to column 100 first
        static PaletteNode node;
        moveStarDots(StarDots);
        afterOne = dotColumns(130);
        frameUpdate(&node);
        moveStarDots(StarDots);
        afterTwo = dotColumns(130);
        frameUpdate(&node);
        moveStarDots(StarDots);
        afterThree = dotColumns(130);
    });
    EXPECT_EQ(afterOne, (std::vector<int>{100}));
    EXPECT_EQ(afterTwo, (std::vector<int>{99, 102}));
    EXPECT_EQ(afterThree, (std::vector<int>{98, 101, 104}));
}

}  // namespace
