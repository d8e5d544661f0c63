// decodeFrame: applies one frame's chunks to Screen and the DAC.
//
// Safe on any input by construction, as the frame decoder of a real-mode
// program is: every read is a 16-bit offset into the 64 KiB segment that holds
// the frame data, and every write a 16-bit offset into the video segment, so
// both wrap around their segment and nothing outside the two is touched. Runs
// that do not cross a segment's end are single block moves and fills.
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

#include "vga/vga.h"

namespace {

constexpr uint32_t SegmentSize = 0x10000;

// The read position: a 16-bit offset in the frame data's segment, and the
// bytes read so far.
struct FrameReader {
    const uint8_t* segment;
    uint16_t at;
    uint32_t spent;
};

bool exhausted(const FrameReader& r) { return r.spent > SegmentSize; }

// Adds the bytes read since offset from (less than a segment) to spent.
void account(FrameReader& r, uint16_t from) { r.spent += uint16_t(r.at - from); }

uint8_t readByte(FrameReader& r) { return r.segment[r.at++]; }

uint16_t readWord(FrameReader& r) {
    uint8_t low = readByte(r);
    return uint16_t(low | readByte(r) << 8);
}

// count bytes from the frame data to the screen at offset to.
void moveToScreen(FrameReader& r, uint16_t to, uint16_t count) {
    if (r.at + count <= SegmentSize && to + count <= SegmentSize) {
        std::memmove(Screen + to, r.segment + r.at, count);
        r.at = uint16_t(r.at + count);
        return;
    }
    for (uint16_t i = 0; i < count; i++)
        Screen[uint16_t(to + i)] = readByte(r);
}

void fillScreen(uint16_t to, uint8_t value, uint16_t count) {
    if (to + count <= SegmentSize) {
        std::memset(Screen + to, value, count);
        return;
    }
    for (uint16_t i = 0; i < count; i++)
        Screen[uint16_t(to + i)] = value;
}

// Packets of palette entries: skip, count (0 is 256), then count R, G, B
// triples; one index write per packet, the colours as one block.
void readColorChunk(FrameReader& r) {
    uint16_t from = r.at;
    uint16_t packets = readWord(r);
    uint8_t index = 0;
    account(r, from);
    while (packets != 0 && !exhausted(r)) {
        packets--;
        from = r.at;
        index = uint8_t(index + readByte(r));
        uint8_t count = readByte(r);
        int entries = count == 0 ? 256 : count;
        uint32_t bytes = uint32_t(entries) * 3;
        if (r.at + bytes <= SegmentSize) {
            writeDac(index, r.segment + r.at, entries);
            r.at = uint16_t(r.at + bytes);
        } else {
            uint8_t colours[768];
            for (uint32_t i = 0; i < bytes; i++)
                colours[i] = readByte(r);
            writeDac(index, colours, entries);
        }
        index = uint8_t(index + count);
        account(r, from);
    }
}

// A band of lines from the first line on; per line, packets of a column
// skip and a signed size: copy size bytes, or fill -size pixels with one byte.
void readLcChunk(FrameReader& r) {
    uint16_t from = r.at;
    uint16_t firstLine = readWord(r);
    uint16_t lineCount = readWord(r);
    uint16_t lineStart = uint16_t(firstLine * ScreenWidth);
    account(r, from);
    while (lineCount != 0 && !exhausted(r)) {
        lineCount--;
        from = r.at;
        uint16_t to = lineStart;
        for (uint8_t packets = readByte(r); packets != 0; packets--) {
            to = uint16_t(to + readByte(r));
            int8_t size = int8_t(readByte(r));
            if (size >= 0) {
                moveToScreen(r, to, uint16_t(size));
                to = uint16_t(to + size);
            } else {
                fillScreen(to, readByte(r), uint16_t(-size));
                to = uint16_t(to - size);
            }
        }
        lineStart = uint16_t(lineStart + ScreenWidth);
        account(r, from);
    }
}

void readBlackChunk() { std::memset(Screen, 0, ScreenWidth * ScreenHeight); }

// 200 lines of packets, each a signed size: fill size pixels with one byte,
// or copy -size bytes. The packet count alone ends a line.
void readBrunChunk(FrameReader& r) {
    uint16_t lineStart = 0;
    for (int line = 0; line < ScreenHeight; line++) {
        uint16_t from = r.at;
        uint16_t to = lineStart;
        for (uint8_t packets = readByte(r); packets != 0; packets--) {
            int8_t size = int8_t(readByte(r));
            if (size >= 0) {
                fillScreen(to, readByte(r), uint16_t(size));
                to = uint16_t(to + size);
            } else {
                moveToScreen(r, to, uint16_t(-size));
                to = uint16_t(to - size);
            }
        }
        lineStart = uint16_t(lineStart + ScreenWidth);
        account(r, from);
    }
}

void readCopyChunk(FrameReader& r) {
    moveToScreen(r, 0, ScreenWidth * ScreenHeight);
    r.spent += ScreenWidth * ScreenHeight;
}

void decodeChunks(const uint8_t* frameData, uint16_t chunkCount, void (*onChunk)(uint16_t type)) {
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
        account(r, start);
        if (onChunk)
            onChunk(type);
        switch (type) {
        case FLI_COLOR: readColorChunk(r); break;
        case FLI_LC: readLcChunk(r); break;
        case FLI_BLACK: readBlackChunk(); break;
        case FLI_BRUN: readBrunChunk(r); break;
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

void decodeFrame(const uint8_t* frameData, uint16_t chunkCount) { decodeChunks(frameData, chunkCount, nullptr); }

void decodeFrame(const uint8_t* frameData, uint16_t chunkCount, void (*onChunk)(uint16_t type)) {
    decodeChunks(frameData, chunkCount, onChunk);
}
