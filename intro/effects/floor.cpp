#include "intro/effects/floor.h"
#include "vga/vga.h"
#include <cmath>

uint8_t straightIndexTable[16][8];
uint8_t swappedIndexTable[16][8];

double lineSlope(int16_t x1, int16_t y1, int16_t x2, int16_t y2) { return double(y1 - y2) / double(x1 - x2); }

// Floor row i is screen row 199 - i; cursor x addresses screen column x - 1.
static uint8_t* floorPixel(int16_t i, int16_t x) { return Screen + ScreenWidth * (199 - i) + (x - 1); }

// Where line k crosses floor row i: the lines start 90 apart at floor row 0
// and meet at cursor 160 on floor row 74.
static int16_t linePosition(int16_t k, int16_t i) {
    if (k == 0) return 160;
    int16_t x0 = int16_t(160 + 90 * k);
    return int16_t(x0 + std::round(i / lineSlope(160, 75, x0, 1)));
}

void drawFloorSpan(int16_t& x, int16_t i, int16_t w, int16_t n, int16_t h, bool straight) {
    uint8_t(*table)[8] = straight ? straightIndexTable : swappedIndexTable;
    int16_t p = int16_t(8 * (n - 1) / h);
    for (int16_t m = 0; m < w && x <= 320; ++m) {
        int16_t q = int16_t(16 * m / w);
        *floorPixel(i, x) = table[q][p];
        ++x;
    }
}

static uint8_t mirroredIndex(uint8_t index) {
    int e = index - 1;
    return uint8_t(1 + (e & ~15) + (15 - (e & 15)));
}

void drawFloor() {
    for (int q = 0; q < 16; ++q)
        for (int p = 0; p < 8; ++p) {
            straightIndexTable[q][p] = uint8_t(1 + 16 * p + q);
            swappedIndexTable[q][p] = uint8_t(1 + 16 * p + (q + 8) % 16);
        }

    // The right half, band by band from the bottom: each band three quarters
    // the height of the one below, straight and swapped in turn.
    int16_t h = 15, n = 1;
    bool straight = true;
    for (int16_t i = 1; i <= 60; ++i) {
        int16_t x = 160;
        for (int16_t k = 0; x <= 320; ++k) {
            int16_t w = int16_t(linePosition(int16_t(k + 1), i) - linePosition(k, i));
            drawFloorSpan(x, i, w, n, h, straight);
        }
        if (++n > h) {
            n = 1;
            h = int16_t(std::round(0.75 * h));
            straight = !straight;
        }
    }

    // The left half mirrors the right with its sub-columns reversed, so the
    // pattern runs on across the middle without a seam.
    for (int16_t row = 139; row <= 198; ++row) {
        uint8_t* line = Screen + ScreenWidth * row;
        for (int c = 160; c <= 319; ++c) line[319 - c] = mirroredIndex(line[c]);
    }

    // The ceiling: the floor turned by 180 degrees, behind the picture.
    for (int r = 1; r <= 60; ++r)
        for (int c = 0; c < ScreenWidth; ++c) {
            uint8_t& pixel = Screen[ScreenWidth * r + c];
            if (pixel == 0) pixel = Screen[ScreenWidth * (199 - r) + (319 - c)];
        }
}
