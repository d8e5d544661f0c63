// The perspective floor, its mirrored left half and the ceiling.
#include "intro/effects/floor.h"
#include "machine_fixture.h"
#include <cstring>
#include <gtest/gtest.h>

namespace {

// A marker picture: colour 200 in a block of rows 1 to 60 and in rows 61 to
// 138 and 139 to 154, so what drawFloor must keep or overwrite shows.
constexpr uint8_t Marker = 200;
uint8_t before[64000];

class Floor : public testing::Test {
protected:
    static void SetUpTestSuite() {
        runOnFreshMachine([] {
            biosSetVideoMode(0x13);
            for (int r = 0; r < 155; ++r)
                for (int c = 0; c < 320; ++c)
                    if (r > 60 || (r >= 20 && r < 30 && c >= 100 && c < 110)) screenAt(r, c) = Marker;
            std::memcpy(before, Screen, sizeof before);
            drawFloor();
        });
    }
};

TEST_F(Floor, FloorRowsHoldCellIndicesOnly) {
    for (int r = 139; r <= 198; ++r)
        for (int c = 0; c < 320; ++c) {
            ASSERT_GE(screenAt(r, c), 1) << r << ", " << c;
            ASSERT_LE(screenAt(r, c), 128) << r << ", " << c;
        }
    for (int r : {0, 61, 100, 138, 199})
        for (int c = 0; c < 320; ++c) ASSERT_EQ(screenAt(r, c), before[320 * r + c]) << r << ", " << c;
}

struct PixelRun {
    int row, first, last, value;
};

// Runs of one colour index, screen row and columns, checked by hand against
// the line and band layout.
TEST_F(Floor, RowsAtBothEndsOfTheFloor) {
    for (PixelRun run : {
             PixelRun{198, 160, 164, 1},
             PixelRun{198, 165, 170, 2},
             PixelRun{198, 155, 159, 16},
             PixelRun{198, 159, 159, 16},  // span 0 begins at column 159, overwritten by the mirror
             PixelRun{198, 248, 248, 1},   // first pixel of span 1 (cursor 249)
             PixelRun{198, 319, 319, 13},  // span 1 cut after 72 pixels: m = 71, q = 12
             PixelRun{139, 176, 177, 65},
             PixelRun{139, 142, 143, 80},
         })
        for (int c = run.first; c <= run.last; ++c)
            EXPECT_EQ(screenAt(run.row, c), run.value) << run.row << ", " << c;
    for (int c = 160; c <= 175; ++c) EXPECT_EQ(screenAt(139, c), 65 + (c - 160)) << "139, " << c;
}

// Every pixel right of the middle, from the band heights and the integer
// formula of the lines, L(k, i) = 160 + 90k - floor((90ik + 37) / 74): the n-th
// row of a band of height h shows sub-row floor(8(n - 1) / h), the m-th pixel
// of a span of width w sub-column floor(16m / w), half a span on in the
// swapped bands. The left half is its mirror (below).
TEST_F(Floor, RightHalfFollowsTheBandsAndTheLines) {
    const int heights[11] = {15, 11, 8, 6, 5, 4, 3, 2, 2, 2, 2};
    int i = 0;
    for (int band = 0; band < 11; ++band)
        for (int n = 1; n <= heights[band]; ++n) {
            ++i;
            auto line = [i](int k) { return 160 + 90 * k - (90 * i * k + 37) / 74; };
            int p = 8 * (n - 1) / heights[band];
            for (int column = 160, k = 0; column <= 319; ++column) {
                int x = column + 1;  // the cursor that draws it
                while (line(k + 1) <= x) ++k;
                int q = 16 * (x - line(k)) / (line(k + 1) - line(k));
                if (band % 2) q = (q + 8) % 16;
                ASSERT_EQ(screenAt(199 - i, column), 1 + 16 * p + q) << "floor row " << i << ", " << column;
            }
        }
    EXPECT_EQ(i, 60);
}

// Band 1 (floor rows 16 to 26, screen rows 183 to 173) is swapped: the
// halves of each span change places.
TEST_F(Floor, SwappedBandExchangesTheHalvesOfASpan) {
    EXPECT_EQ(screenAt(183, 160), 1 + 8);
    EXPECT_EQ(screenAt(184, 160), 1 + 16 * 7 + 0);  // the top row of band 0 shows sub-row 7
    EXPECT_EQ(screenAt(183, 159), 1 + 7);           // mirrored: 15 - 8
}

TEST_F(Floor, MirroredLeftHalf) {
    for (int r = 139; r <= 198; ++r)
        for (int c = 160; c <= 319; ++c) {
            int e = screenAt(r, c) - 1;
            ASSERT_EQ(screenAt(r, 319 - c), 1 + (e & ~15) + 15 - (e & 15)) << r << ", " << c;
        }
}

TEST_F(Floor, CeilingShowsTheFloorTurnedBehindThePicture) {
    for (int c = 0; c <= 4; ++c) EXPECT_EQ(screenAt(1, c), 13) << "1, " << c;
    for (int r = 1; r <= 60; ++r)
        for (int c = 0; c < 320; ++c) {
            bool picture = r >= 20 && r < 30 && c >= 100 && c < 110;
            ASSERT_EQ(screenAt(r, c), picture ? Marker : screenAt(199 - r, 319 - c)) << r << ", " << c;
        }
}

TEST_F(Floor, LineSlopeOfTheFirstLines) {
    EXPECT_DOUBLE_EQ(lineSlope(160, 75, 250, 1), 74.0 / -90.0);
    EXPECT_DOUBLE_EQ(lineSlope(160, 75, 340, 1), 74.0 / -180.0);
}

}  // namespace
