// The VGA DAC: 256 colour registers of three 6-bit levels.
//
//   3C7h write  read index: the entry the next 3C9h reads start at
//   3C7h read   DAC state: 03h after a read index was set, 00h after a write index
//   3C8h write  write index: the entry the next 3C9h writes start at
//   3C8h read   the write index
//   3C9h        data: R, G, B of the entry; after B the index moves to the next
//               entry (wrapping 255 to 0). Writes keep the low 6 bits.
//
// Read and write indexes are separate, each with its own R/G/B position.
// Setting a mode loads the BIOS default colours: for mode 13h the 256-colour
// set (16 CGA colours, 16 greys, 216 hues in three intensities by three
// saturations, 8 black); for text mode the 64 EGA colours in entries 0 to 63.

#include <cstring>

#include "machine/core.h"
#include "machine/frame.h"

namespace {

struct Dac {
    uint8_t rgb[768];
    uint8_t writeIndex = 0, writeComponent = 0;
    uint8_t readIndex = 0, readComponent = 0;
    uint8_t state = 0;
};
Dac dac;

void setEntry(int index, int r, int g, int b) {
    dac.rgb[index * 3] = uint8_t(r);
    dac.rgb[index * 3 + 1] = uint8_t(g);
    dac.rgb[index * 3 + 2] = uint8_t(b);
}

// 24 hues round the colour wheel from blue, between a low and a high level
// with three steps in between: blue, magenta, red, yellow, green, cyan.
void setHueRing(int first, int low, const int (&mid)[3], int high) {
    const int ramp[5] = {low, mid[0], mid[1], mid[2], high};
    for (int step = 0; step < 4; ++step) {
        int up = ramp[step], down = ramp[4 - step];
        setEntry(first + step, up, low, high);         // blue to magenta
        setEntry(first + 4 + step, high, low, down);   // magenta to red
        setEntry(first + 8 + step, high, up, low);     // red to yellow
        setEntry(first + 12 + step, down, high, low);  // yellow to green
        setEntry(first + 16 + step, low, high, up);    // green to cyan
        setEntry(first + 20 + step, low, down, high);  // cyan to blue
    }
}

void loadMode13Colours() {
    static const uint8_t Greys[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
    std::memset(dac.rgb, 0, sizeof dac.rgb);
    for (int i = 0; i < 16; ++i) setEntry(i, TextColours[i][0], TextColours[i][1], TextColours[i][2]);
    for (int i = 0; i < 16; ++i) setEntry(16 + i, Greys[i], Greys[i], Greys[i]);
    setHueRing(32, 0, {16, 31, 47}, 63);
    setHueRing(56, 31, {39, 47, 55}, 63);
    setHueRing(80, 45, {49, 54, 58}, 63);
    setHueRing(104, 0, {7, 14, 21}, 28);
    setHueRing(128, 14, {17, 21, 24}, 28);
    setHueRing(152, 20, {22, 24, 26}, 28);
    setHueRing(176, 0, {4, 8, 12}, 16);
    setHueRing(200, 8, {10, 12, 14}, 16);
    setHueRing(224, 11, {12, 13, 15}, 16);
}

// Entry bits 0 to 2 add 42 to blue, green, red; bits 3 to 5 add 21.
void loadTextColours() {
    std::memset(dac.rgb, 0, sizeof dac.rgb);
    for (int i = 0; i < 64; ++i) {
        auto level = [i](int bit) { return (i >> bit & 1) * 42 + (i >> (bit + 3) & 1) * 21; };
        setEntry(i, level(2), level(1), level(0));
    }
}

}  // namespace

void dacWriteIndex(uint8_t index) {
    dac.writeIndex = index;
    dac.writeComponent = 0;
    dac.state = 0x00;
}

void dacReadIndex(uint8_t index) {
    dac.readIndex = index;
    dac.readComponent = 0;
    dac.state = 0x03;
}

void dacWriteData(uint8_t value) {
    dac.rgb[dac.writeIndex * 3 + dac.writeComponent] = value & 0x3F;
    if (++dac.writeComponent == 3) {
        dac.writeComponent = 0;
        ++dac.writeIndex;
    }
}

uint8_t dacReadData() {
    uint8_t value = dac.rgb[dac.readIndex * 3 + dac.readComponent];
    if (++dac.readComponent == 3) {
        dac.readComponent = 0;
        ++dac.readIndex;
    }
    return value;
}

uint8_t dacWriteIndexValue() { return dac.writeIndex; }
uint8_t dacState() { return dac.state; }
const uint8_t* dacColours() { return dac.rgb; }

void dacLoadDefault(uint8_t mode) {
    if (mode == 0x13)
        loadMode13Colours();
    else
        loadTextColours();
    dac.writeIndex = dac.writeComponent = dac.readIndex = dac.readComponent = 0;
}
