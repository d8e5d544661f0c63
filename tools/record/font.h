#pragma once
#include <cstdint>

// The VGA's 8 x 16 text-mode glyphs (font8x16.cpp).
extern const uint8_t VgaGlyphs8x16[256][16];
