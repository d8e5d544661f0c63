#pragma once
// The fast way to draw FLI_LC and FLI_BRUN lines: through plain pointers,
// with short runs as fixed-size moves (moves.h), for lines where it cannot
// reach either segment's end. decodeFrame (fli.cpp) takes it; the plain
// rules there say what it must draw, and draw every line it leaves.

#include <cstdint>

#include "vga/vga.h"

// The one condition: the line's data, from its packet count at offset `at`
// of the frame data's segment, and its pixels, from offset `lineStart` of
// the video segment, lie far from both segments' ends. Then packets that end
// inside the line read and write nothing across either end: they take at
// most 1 + 255 x 3 + 320 bytes of data, and the fast way reads at most 16
// bytes beyond the data of a packet and writes at most 16 bytes beyond the
// line's end.
constexpr uint32_t LineDataReach = 1 + 255 * 3 + ScreenWidth + 16;
constexpr uint32_t LineReach = ScreenWidth + 16;

inline bool lineFarFromEnds(uint16_t at, uint16_t lineStart) {
    return at + LineDataReach <= 0x10000 && lineStart + LineReach <= 0x10000;
}

// Where the fast way stopped: the next line's packet count and its start
// on the screen, which it does not wrap.
struct FastRun {
    const uint8_t* data;
    uint32_t lineStart;
};

// Lines from the one whose packet count is at offset `at` of `segment`,
// drawn at `lineStart` on, each 320 bytes below the last: up to `lineCount`
// lines, for as long as each lies far from both segments' ends and its
// packets all end inside it. The first line that does not is left to the
// plain rules whole; the packets the fast way drew of it are among those the
// plain rules draw again, with the same result, and the old bytes it put
// back are the pixels' own. FLI_LC lines stop, as the plain rules do, before
// a line once more than `budget` bytes have been read.
FastRun drawFastLcLines(const uint8_t* segment, uint16_t at, uint16_t lineStart, uint16_t lineCount,
                        uint32_t budget);
FastRun drawFastBrunLines(const uint8_t* segment, uint16_t at, uint16_t lineStart, uint16_t lineCount);
