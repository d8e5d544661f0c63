#include "tools/record/picture.h"

#include <cstring>

#include "machine/frame.h"

void drawMode13(const uint8_t* screen, const uint8_t* dac, Picture& out) {
    out.resize(320, 200);
    uint32_t colours[256];
    for (int i = 0; i < 256; ++i) {
        uint8_t bytes[4] = {dacLevelTo8(dac[3 * i]), dacLevelTo8(dac[3 * i + 1]), dacLevelTo8(dac[3 * i + 2]),
                            0};
        std::memcpy(&colours[i], bytes, 4);
    }
    auto* pixels = reinterpret_cast<uint32_t*>(out.rgb0.data());
    for (int i = 0; i < 320 * 200; ++i) pixels[i] = colours[screen[i]];
}
