#pragma once
// The checkerboard floor in perspective, drawn once with the colour indices
// 1 to 128 of the palette torus, and its mirror image as the ceiling.
#include <cstdint>

extern uint8_t straightIndexTable[16][8];  // [q][p]
extern uint8_t swappedIndexTable[16][8];

void drawFloor();
double lineSlope(int16_t x1, int16_t y1, int16_t x2, int16_t y2);
void drawFloorSpan(int16_t& x, int16_t i, int16_t w, int16_t n, int16_t h, bool straight);
