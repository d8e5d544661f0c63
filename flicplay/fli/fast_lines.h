#pragma once
// The fast way to draw an FLI_LC or FLI_BRUN line: through plain pointers,
// with short runs as fixed-size moves (moves.h), for lines where it cannot
// reach either segment's end. decodeFrame (fli.cpp) takes it; the plain
// rules there say what it must draw, and draw whatever packets it leaves.

#include <cstdint>

#include "vga/vga.h"

// The one condition: the line's data, from the packet count at offset `at`
// of its segment, and its pixels, from offset `lineStart` of the video
// segment, lie far from both segments' ends. Then packets that end inside
// the line read and write nothing across either end: a line's packets that
// end inside it take at most 1 + 255 x 3 + 320 bytes of data, and the fast
// way reads at most 16 bytes beyond the data of a packet and writes at most
// 16 bytes beyond the line's end.
constexpr uint32_t LineDataReach = 1 + 255 * 3 + ScreenWidth + 16;
constexpr uint32_t LineReach = ScreenWidth + 16;

inline bool lineFarFromEnds(uint16_t at, uint16_t lineStart) {
    return at + LineDataReach <= 0x10000 && lineStart + LineReach <= 0x10000;
}

// What the fast way drew of a line: its packets up to the first that does
// not end inside the line. `data` is behind the packets drawn, `column` the
// column behind their pixels, `packetsLeft` the packets left to the plain rules.
struct FastLine {
    const uint8_t* data;
    uint16_t column;
    uint8_t packetsLeft;
};

// `packets` packets of a line from `data`, the first packet behind the
// count, drawn on the line at `lineStart`.
FastLine drawFastLcLine(const uint8_t* data, uint16_t lineStart, uint8_t packets);
FastLine drawFastBrunLine(const uint8_t* data, uint16_t lineStart, uint8_t packets);
