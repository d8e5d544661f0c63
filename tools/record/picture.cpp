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

void drawScanFrame(const ScanFrame& frame, Picture& out) {
    out.resize(frame.width, frame.height);
    uint32_t colours[256];
    for (int i = 0; i < 256; ++i) colours[i] = rgb0Pixel(frame.dac + 3 * i);
    auto* pixels = reinterpret_cast<uint32_t*>(out.rgb0.data());
    for (int i = 0; i < frame.width * frame.height; ++i) pixels[i] = colours[frame.pixels[i]];
}
