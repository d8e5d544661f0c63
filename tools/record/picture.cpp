/*
 * Turns 6-bit palette levels into rgb0 pixels; a mode 13h screen has its 256 colours converted
 * once, then each screen byte is a table lookup.
 */
#include "tools/record/picture.h"

#include <cstring>

#include "machine/frame.h"

uint32_t rgb0Pixel(const uint8_t* levels) {
    uint8_t bytes[4] = {dacLevelTo8(levels[0]), dacLevelTo8(levels[1]), dacLevelTo8(levels[2]), 0};
    uint32_t pixel;
    // Copied as bytes, so R comes first in memory on any byte order.
    std::memcpy(&pixel, bytes, 4);
    return pixel;
}

void drawMode13(const uint8_t* screen, const uint8_t* dac, Picture& out) {
    out.resize(320, 200);
    uint32_t colours[256];
    for (int i = 0; i < 256; ++i) colours[i] = rgb0Pixel(dac + 3 * i);
    auto* pixels = reinterpret_cast<uint32_t*>(out.rgb0.data());
    for (int i = 0; i < 320 * 200; ++i) pixels[i] = colours[screen[i]];
}
