#pragma once
// Twelve single-pixel dots drifting right through the picture's background.
#include <cstdint>

struct StarDot {
    int16_t x;  // one more than the column last drawn; may exceed 319
    int16_t y;  // the dot's row, 70 to 134
};

constexpr uint8_t StarDotColour = 160;

void placeStarDots(StarDot (&dots)[12]);
void moveStarDots(StarDot (&dots)[12]);
