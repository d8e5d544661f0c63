// decodeFrame: applies one frame's chunks to Screen and the DAC.
//
// This file is the format as the player decodes it: the chunk walk and every
// packet rule. Every read is a 16-bit offset into the 64 KiB segment that
// holds the frame data, and every write a 16-bit offset into the video
// segment, so both wrap around their segment and nothing outside the two is
// touched on any input; runs that cross neither end are single block moves
// and fills. decodeFramePlain decodes by these rules alone. decodeFrame draws
// FLI_LC and FLI_BRUN lines that lie far from both segments' ends the fast
// way (fast_lines.cpp) and by these rules whatever packets the fast way
// leaves; the tests and the frame fuzzer hold the two equal.
//
// The next chunk starts behind the bytes its predecessor's decoding consumed,
// or further on where the chunk's size says so: a chunk whose size counts
// padding behind its data, or a chunk of another type with data of its own,
// is skipped whole. A size smaller than what was consumed is not believed.
//
// One bound is ours: a frame never holds more than the 65,534 bytes of the
// player's buffer, so data that has made the reads run past a whole segment
// is not a frame; decoding stops there instead of going round the segment
// for hours (65,535 chunks of 65,535 lines each).

#include "flicplay/fli/fli.h"

#include <cstring>

#include "flicplay/fli/fast_lines.h"
#include "vga/vga.h"

namespace {

constexpr uint32_t SegmentSize = 0x10000;

// The read position in the frame data's segment, and the bytes read so far.
struct FrameReader {
    const uint8_t* segment;
    uint16_t at;
    uint32_t spent;
};

bool exhausted(const FrameReader& r) { return r.spent > SegmentSize; }

uint8_t readByte(FrameReader& r) {
    r.spent++;
    return r.segment[r.at++];
}

uint16_t readWord(FrameReader& r) {
    uint8_t low = readByte(r);
    return uint16_t(low | readByte(r) << 8);
}

// Moves the reader and `lineStart` behind the lines the fast way drew;
// returns their number.
uint16_t passFastRun(FrameReader& r, uint16_t& lineStart, FastRun run) {
    uint16_t lines = uint16_t((run.lineStart - lineStart) / ScreenWidth);
    uint16_t at = uint16_t(run.data - r.segment);
    r.spent += uint16_t(at - r.at);
    r.at = at;
    lineStart = uint16_t(run.lineStart);
    return lines;
}

// `count` bytes of frame data to the screen from offset `to` on.
void copyToScreen(FrameReader& r, uint16_t to, uint16_t count) {
    if (r.at + count > SegmentSize || to + count > SegmentSize) {
        for (uint16_t i = 0; i < count; i++) Screen[uint16_t(to + i)] = readByte(r);
        return;
    }
    std::memmove(Screen + to, r.segment + r.at, count);
    r.at = uint16_t(r.at + count);
    r.spent += count;
}

void fillScreen(uint16_t to, uint8_t value, uint16_t count) {
    if (to + count > SegmentSize) {
        for (uint16_t i = 0; i < count; i++) Screen[uint16_t(to + i)] = value;
        return;
    }
    std::memset(Screen + to, value, count);
}

// Packets of palette entries: skip, count (0 is 256), then count R, G, B
// triples; one index write per packet, the colours as one block.
void readColorChunk(FrameReader& r) {
    uint16_t packets = readWord(r);
    uint8_t index = 0;
    while (packets != 0 && !exhausted(r)) {
        packets--;
        index = uint8_t(index + readByte(r));
        uint8_t count = readByte(r);
        int entries = count == 0 ? 256 : count;
        uint16_t bytes = uint16_t(entries * 3);
        if (r.at + bytes <= SegmentSize) {
            writeDac(index, r.segment + r.at, entries);
            r.at = uint16_t(r.at + bytes);
            r.spent += bytes;
        } else {
            uint8_t colours[768];
            for (uint16_t i = 0; i < bytes; i++) colours[i] = readByte(r);
            writeDac(index, colours, entries);
        }
        index = uint8_t(index + count);
    }
}

// `packets` packets of an FLI_LC line, the column at screen offset `to`:
// each a column skip, then a signed size: copy size bytes, or fill -size
// pixels with one byte.
void drawLcPackets(FrameReader& r, uint16_t to, uint8_t packets) {
    for (; packets != 0; packets--) {
        to = uint16_t(to + readByte(r));
        int8_t size = int8_t(readByte(r));
        if (size >= 0) {
            copyToScreen(r, to, uint16_t(size));
            to = uint16_t(to + size);
        } else {
            fillScreen(to, readByte(r), uint16_t(-size));
            to = uint16_t(to - size);
        }
    }
}

// A band of lines from the first line on, each 320 bytes below the last;
// each line a packet count, then the packets, the column starting at 0. The
// reader is a local copy: screen bytes may alias any object in memory, so one
// reached through a reference would be stored and reloaded around every
// pixel write.
void readLcChunk(FrameReader& reader, bool fast) {
    FrameReader r = reader;
    uint16_t firstLine = readWord(r);
    uint16_t lineCount = readWord(r);
    uint16_t lineStart = uint16_t(firstLine * ScreenWidth);
    while (lineCount != 0 && !exhausted(r)) {
        if (fast && lineFarFromEnds(r.at, lineStart)) {
            uint16_t drawn = passFastRun(
                r, lineStart, drawFastLcLines(r.segment, r.at, lineStart, lineCount, SegmentSize - r.spent));
            lineCount = uint16_t(lineCount - drawn);
            if (drawn != 0) continue;
        }
        lineCount--;
        drawLcPackets(r, lineStart, readByte(r));
        lineStart = uint16_t(lineStart + ScreenWidth);
    }
    reader = r;
}

void readBlackChunk() { std::memset(Screen, 0, ScreenWidth * ScreenHeight); }

// `packets` packets of an FLI_BRUN line from screen offset `to` on: each a
// signed size: fill size pixels with one byte, or copy -size bytes.
void drawBrunPackets(FrameReader& r, uint16_t to, uint8_t packets) {
    for (; packets != 0; packets--) {
        int8_t size = int8_t(readByte(r));
        if (size >= 0) {
            fillScreen(to, readByte(r), uint16_t(size));
            to = uint16_t(to + size);
        } else {
            copyToScreen(r, to, uint16_t(-size));
            to = uint16_t(to - size);
        }
    }
}

// 200 lines, each starting 320 bytes after the previous line's start; each a
// packet count, then the packets. The packet count alone ends a line.
void readBrunChunk(FrameReader& reader, bool fast) {
    FrameReader r = reader;
    uint16_t lineStart = 0;
    for (uint16_t lines = ScreenHeight; lines != 0;) {
        if (fast && lineFarFromEnds(r.at, lineStart)) {
            uint16_t drawn = passFastRun(r, lineStart, drawFastBrunLines(r.segment, r.at, lineStart, lines));
            lines = uint16_t(lines - drawn);
            if (drawn != 0) continue;
        }
        lines--;
        drawBrunPackets(r, lineStart, readByte(r));
        lineStart = uint16_t(lineStart + ScreenWidth);
    }
    reader = r;
}

void readCopyChunk(FrameReader& r) { copyToScreen(r, 0, ScreenWidth * ScreenHeight); }

void decodeChunks(const uint8_t* frameData, uint16_t chunkCount, void (*onChunk)(uint16_t type), bool fast) {
    uint32_t far = farAddress(frameData);
    FrameReader r{farPointer(uint16_t(far >> 16), 0), uint16_t(far), 0};
    disableInterrupts();
    while (chunkCount != 0 && !exhausted(r)) {
        chunkCount--;
        uint16_t start = r.at;
        uint32_t spentBefore = r.spent;
        uint32_t size = readWord(r);
        size |= uint32_t(readWord(r)) << 16;
        uint16_t type = readWord(r);
        if (onChunk) onChunk(type);
        switch (type) {
        case FLI_COLOR: readColorChunk(r); break;
        case FLI_LC: readLcChunk(r, fast); break;
        case FLI_BLACK: readBlackChunk(); break;
        case FLI_BRUN: readBrunChunk(r, fast); break;
        case FLI_COPY: readCopyChunk(r); break;
        default: break;  // not drawn
        }
        // Files that pad chunks to an even size, as the published format
        // allows, would otherwise lose the chunk behind a padded one.
        if (size >= r.spent - spentBefore && size <= SegmentSize) {
            r.at = uint16_t(start + size);
            r.spent = spentBefore + size;
        }
    }
    enableInterrupts();
}

}  // namespace

void decodeFrame(const uint8_t* frameData, uint16_t chunkCount) {
    decodeChunks(frameData, chunkCount, nullptr, true);
}

void decodeFrame(const uint8_t* frameData, uint16_t chunkCount, void (*onChunk)(uint16_t type)) {
    decodeChunks(frameData, chunkCount, onChunk, true);
}

void decodeFramePlain(const uint8_t* frameData, uint16_t chunkCount) {
    decodeChunks(frameData, chunkCount, nullptr, false);
}
