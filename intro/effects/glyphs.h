#pragma once
// The scroll message rendered once into ready-made 8-pixel columns.
#include <cstdint>

// 299 characters x 8 columns x 8 rows; column j is bytes 8j to 8j + 7, top first.
extern uint8_t GlyphStrip[19136];

void buildGlyphStrip();
