#include "intro/control/video.h"

// A red ramp over entries 200 to 214 in mixed order, and a yellow ramp over
// the scroller's entries 240 to 247.
const PaletteEntry PaletteEntryTable[23] = {
    {200, 63, 10, 10}, {213, 61, 10, 10}, {204, 59, 10, 10}, {214, 57, 10, 10}, {202, 55, 10, 10},
    {211, 53, 10, 10}, {205, 51, 10, 10}, {212, 49, 10, 10}, {201, 47, 10, 10}, {206, 45, 10, 10},
    {209, 43, 10, 10}, {207, 41, 10, 10}, {203, 39, 10, 10}, {208, 37, 10, 10}, {210, 35, 10, 10},
    {240, 63, 63, 0},  {241, 57, 57, 0},  {242, 51, 51, 0},  {243, 45, 45, 0},  {244, 39, 39, 0},
    {245, 33, 33, 0},  {246, 27, 27, 0},  {247, 21, 21, 0},
};

uint8_t fadeBuffer[768];

void setVideoMode(uint8_t mode) { biosSetVideoMode(mode); }

void setPalette(const Palette* palette) {
    for (int i = 0; i < 256; ++i) {
        outPort(DacWriteIndex, uint8_t(i));
        outPort(DacData, palette->rgb[3 * i]);
        outPort(DacData, palette->rgb[3 * i + 1]);
        outPort(DacData, palette->rgb[3 * i + 2]);
    }
}

void blackPalette() {
    outPort(DacWriteIndex, 0);
    for (int i = 0; i < 768; ++i) outPort(DacData, 0);
}

void setPaletteEntries() {
    for (const PaletteEntry& row : PaletteEntryTable) {
        outPort(DacWriteIndex, row.index);
        outPort(DacData, row.r);
        outPort(DacData, row.g);
        outPort(DacData, row.b);
    }
}

// Every component falls by 1 per displayed frame from whatever is on show;
// after 63 steps all are 0, the 64th writes zeros again.
void fadeToBlack() {
    for (int step = 1; step <= 64; ++step) {
        readDac(0, fadeBuffer, 256);
        for (uint8_t& level : fadeBuffer)
            if (level != 0) --level;
        waitVerticalRetrace();
        writeDac(0, fadeBuffer, 256);
    }
}
