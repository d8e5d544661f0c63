#pragma once
// A mode 13h picture as the VGA shows it, for everything that draws one
// (the backends, the tools): the 64,000 bytes of the screen and the DAC's
// 6-bit levels, and those levels as today's screens show them.

#include <cstdint>

struct Frame {
    uint8_t screen[320 * 200];
    uint8_t dac[768];  // R, G, B for entries 0 to 255, 6-bit levels
};

// The 16 colours of the text attributes, in attribute order (blue is 1), as
// 6-bit levels: what the text modes show, and mode 13h's first 16 DAC entries
// after its mode set.
constexpr uint8_t TextColours[16][3] = {
    {0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},  {42, 0, 0},   {42, 0, 42},
    {42, 21, 0},  {42, 42, 42}, {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
    {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63},
};

// A DAC level (6 bits; the upper two ignored) as the 8-bit level a screen
// of today shows: the six bits repeated into the low two, so 63 is 255.
inline uint8_t dacLevelTo8(uint8_t level) {
    uint8_t v = level & 63;
    return uint8_t(v << 2 | v >> 4);
}
