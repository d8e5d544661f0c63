#pragma once
// The VGA as both programs use it: the mode 13h frame buffer, palettes, the
// DAC ports and the vertical retrace wait.

#include "machine/machine.h"
#include <cstdint>

// Mode 13h: 320 x 200 pixels, one colour index per byte, row-major from the
// top-left corner, at segment A000h; pixel (r, c) is byte 320r + c. The
// pointer covers the whole 64 KiB segment.
constexpr int ScreenWidth = 320, ScreenHeight = 200;
inline uint8_t* const Screen = RealMemory + VideoMemory;

// 256 entries of R, G, B, each a 6-bit DAC level 0 to 63, entry 0 first.
struct Palette {
    uint8_t rgb[768];
};

constexpr uint16_t DacReadIndex = 0x3C7, DacWriteIndex = 0x3C8, DacData = 0x3C9;
constexpr uint16_t InputStatus = 0x3DA;
constexpr uint8_t VerticalRetrace = 0x08;

// Sends count entries from data (3 bytes each) to the DAC from entry first.
inline void writeDac(uint8_t first, const uint8_t* data, int count) {
    outPort(DacWriteIndex, first);
    outPortBlock(DacData, data, size_t(count) * 3);
}

// Reads count entries from entry first into data.
inline void readDac(uint8_t first, uint8_t* data, int count) {
    outPort(DacReadIndex, first);
    inPortBlock(DacData, data, size_t(count) * 3);
}

// Reads 3DAh until bit 3 is set; no wait for a retrace in progress to end.
inline void waitVerticalRetrace() {
    while ((inPort(InputStatus) & VerticalRetrace) == 0) {
    }
}
