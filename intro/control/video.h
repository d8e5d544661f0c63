#pragma once
// Video mode and DAC helpers used outside the frame loop.
#include "vga/vga.h"
#include <cstdint>

struct PaletteEntry {
    uint8_t index, r, g, b;
};
extern const PaletteEntry PaletteEntryTable[23];
extern uint8_t fadeBuffer[768];

void setVideoMode(uint8_t mode);
void setPalette(const Palette* palette);
void blackPalette();
void setPaletteEntries();
void fadeToBlack();
