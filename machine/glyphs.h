#pragma once
#include <cstdint>

// The 8 x 8 glyphs of the PC BIOS for character codes 0 to 127 (see glyphs.cpp).
extern const uint8_t BiosGlyphs8x8[128][8];

// The VGA's 8 x 16 text-mode glyphs for codes 0 to 255 (see glyphs8x16.cpp).
extern const uint8_t VgaGlyphs8x16[256][16];
