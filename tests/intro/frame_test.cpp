// The per-frame update: the floor palette, the scroller's step and the two
// counters.
#include "intro/effects/frame.h"
#include "intro/effects/glyphs.h"
#include "machine_fixture.h"
#include <cstring>
#include <gtest/gtest.h>

namespace {

struct Step {
    int16_t scrollColumn, frameCounter;  // before
    int fedColumn;                       // GlyphStrip column fed at the right edge
    int16_t nextScrollColumn, nextFrameCounter;
};

// One pass from each state, on a strip whose column j holds j in every
// byte (mod 256) and a node whose colours count up from 1.
Step current;
uint8_t band[8][320], bandBefore[8][320];
uint8_t dacAfter[768], dacBefore[768];

void onePass() {
    biosSetVideoMode(0x13);
    for (int j = 0; j < 2392; ++j) std::memset(GlyphStrip + 8 * j, j & 255, 8);
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 320; ++c) screenAt(126 + r, c) = bandBefore[r][c] = uint8_t(r * 7 + c);
    static PaletteNode node;
    for (int i = 0; i < 384; ++i) node.colours[i] = uint8_t(i % 64);
    readDac(0, dacBefore, 256);
    scrollColumn = current.scrollColumn;
    frameCounter = current.frameCounter;
    frameUpdate(&node);
    readDac(0, dacAfter, 256);
    for (int r = 0; r < 8; ++r) std::memcpy(band[r], &screenAt(126 + r, 0), 320);
}

TEST(FrameUpdate, StepsTheScrollerAndTheCounters) {
    for (Step step : {
             Step{0, 1, 1, 2, 2},  // the first pass feeds the second column of character 1
             Step{2, 7, 3, 4, 8}, Step{2380, 19, 2381, 2382, 20},
             Step{2382, 20, 2383, 0, 1},  // the last column of character 298, then around
         }) {
        current = step;
        runOnFreshMachine(onePass);
        EXPECT_EQ(scrollColumn, step.nextScrollColumn) << "from " << step.scrollColumn;
        EXPECT_EQ(frameCounter, step.nextFrameCounter) << "from " << step.frameCounter;
        for (int r = 0; r < 8; ++r) {
            EXPECT_EQ(band[r][319], step.fedColumn & 255) << "row " << 126 + r;
            EXPECT_EQ(std::memcmp(band[r], bandBefore[r] + 1, 319), 0) << "row " << 126 + r;
        }
    }
}

TEST(FrameUpdate, LoadsTheNodeIntoEntries1To128Only) {
    current = {0, 1, 1, 2, 2};
    runOnFreshMachine(onePass);
    for (int i = 0; i < 768; ++i) {
        int expected = i >= 3 && i < 387 ? (i - 3) % 64 : dacBefore[i];
        ASSERT_EQ(dacAfter[i], expected) << "DAC byte " << i;
    }
}

}  // namespace
