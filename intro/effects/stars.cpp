#include "intro/effects/stars.h"
#include "intro/control/random.h"
#include "vga/vga.h"

// The dots address the screen by the linear offset 320y + x, so an x past
// the row's end lands at the start of the row below.
static uint8_t& pixelAt(int16_t x, int16_t y) { return Screen[ScreenWidth * y + x]; }

// Whether a dot has had its first pixel drawn. Until then the pixel left of
// its start belongs to the picture and is left alone.
static bool dotDrawn[12];

void placeStarDots(StarDot (&dots)[12]) {
    for (int n = 1; n <= 12; ++n) {
        StarDot& dot = dots[n - 1];
        dot.x = int16_t(randomBelow(320));
        dot.y = int16_t(randomBelow(65) + 70);
        while (pixelAt(dot.x, dot.y) != 0) ++dot.x;
        dotDrawn[n - 1] = false;
    }
}

// A dot that starts its step past its row's end sends processing on to dot
// 2, one that ends its step there sends it back to dot 1; the dots from there
// on step again in the same pass.
void moveStarDots(StarDot (&dots)[12]) {
    int16_t n = 1;
    for (;;) {
        StarDot& dot = dots[n - 1];
        bool ranPastRow = dot.x >= 320;
        if (ranPastRow) n = 1;
        pixelAt(0, dot.y) = 0;
        if (dotDrawn[&dot - dots]) pixelAt(int16_t(dot.x - 1), dot.y) = 0;
        if (ranPastRow) dot.x = 0;
        do {
            ++dot.x;
        } while (pixelAt(dot.x, dot.y) != 0);
        if (dot.x >= 320) n = 0;
        pixelAt(dot.x, dot.y) = StarDotColour;
        ++dot.x;
        dotDrawn[&dot - dots] = true;
        if (n == 12) break;
        ++n;
    }
}
