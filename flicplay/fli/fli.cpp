// decodeFrame: applies one frame's chunks to Screen and the DAC.
//
// Safe on any input by construction, as the frame decoder of a real-mode
// program is: every read is a 16-bit offset into the 64 KiB segment that holds
// the frame data, and every write a 16-bit offset into the video segment, so
// both wrap around their segment and nothing outside the two is touched.
// Packets that start too far from both segments' ends to reach them take the
// fast way, through plain pointers: one block move or fill each, in a few
// fixed-size moves for the short runs that make up most frames; only the
// others go byte by byte. FLI_LC lines of many short packets are drawn in
// 16-byte pieces instead, with the pixels between packets put back from the
// line's old bytes: read from the screen just ahead of the drawing or, where
// packets lie close, from a copy of the line.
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
constexpr uint8_t ManyPackets = 32;    // an FLI_BRUN line of this many packets is built in a scratch line
constexpr uint8_t ManyLcPackets = 16;  // an FLI_LC line of this many packets is drawn in 16-byte pieces

// The read position: a 16-bit offset in the frame data's segment, and the
// bytes read so far. Lines and packets work on a copy of the offset, which
// the compiler keeps in a register.
struct FrameReader {
    const uint8_t* segment;
    uint16_t at;
    uint32_t spent;
};

bool exhausted(const FrameReader& r) { return r.spent > SegmentSize; }

// Moves the read position to at, counting the bytes passed (less than a segment).
void advance(FrameReader& r, uint16_t at) {
    r.spent += uint16_t(at - r.at);
    r.at = at;
}

uint16_t readWord(const uint8_t* segment, uint16_t at) {
    return uint16_t(segment[at] | segment[uint16_t(at + 1)] << 8);
}

// Copies and fills of up to 128 bytes, every packet's length, as fixed-size
// moves: no call, forward like a string move, and exactly the bytes asked for
// (pairs of moves overlap instead of going past the end). Inlined into the
// packet loops, and split into as few size classes as possible: packet sizes
// follow no pattern, so each class costs the mispredicted branches of a guess.
template <int Width>
void movePair(uint8_t* to, const uint8_t* from, uint16_t count) {
    uint8_t head[Width], tail[Width];
    std::memcpy(head, from, Width);
    std::memcpy(tail, from + count - Width, Width);
    std::memcpy(to, head, Width);
    std::memcpy(to + count - Width, tail, Width);
}

[[gnu::always_inline]] inline void moveShort(uint8_t* to, const uint8_t* from, uint16_t count) {
    if (count < 4) {
        // 1 to 3 bytes: the first, middle and last, which coincide as needed.
        if (count != 0) {
            uint8_t first = from[0], middle = from[count / 2], last = from[count - 1];
            to[0] = first;
            to[count / 2] = middle;
            to[count - 1] = last;
        }
    } else if (count < 8) {
        movePair<4>(to, from, count);
    } else if (count <= 16) {
        movePair<8>(to, from, count);
    } else {
        for (uint16_t i = 0; i + 16 < count; i += 16) std::memcpy(to + i, from + i, 16);
        uint8_t tail[16];
        std::memcpy(tail, from + count - 16, 16);
        std::memcpy(to + count - 16, tail, 16);
    }
}

// The same for fills, with the byte repeated in a register.
template <typename Word>
void fillPair(uint8_t* to, uint64_t pattern, uint16_t count) {
    Word w = Word(pattern);
    std::memcpy(to, &w, sizeof w);
    std::memcpy(to + count - sizeof w, &w, sizeof w);
}

[[gnu::always_inline]] inline void fillShort(uint8_t* to, uint8_t value, uint16_t count) {
    uint64_t pattern = value * uint64_t(0x0101010101010101);
    if (count < 4) {
        if (count != 0) {
            to[0] = value;
            to[count / 2] = value;
            to[count - 1] = value;
        }
    } else if (count < 8) {
        fillPair<uint32_t>(to, pattern, count);
    } else if (count <= 16) {
        fillPair<uint64_t>(to, pattern, count);
    } else {
        for (uint16_t i = 0; i + 16 < count; i += 16) fillPair<uint64_t>(to + i, pattern, 16);
        fillPair<uint64_t>(to + count - 16, pattern, 16);
    }
}

// 16 bytes as two 64-bit halves: how lines of many short packets are drawn,
// one piece a packet.
struct Piece {
    uint64_t low, high;
};

Piece loadPiece(const uint8_t* from) {
    Piece p;
    std::memcpy(&p.low, from, 8);
    std::memcpy(&p.high, from + 8, 8);
    return p;
}

void storePiece(uint8_t* to, Piece p) {
    std::memcpy(to, &p.low, 8);
    std::memcpy(to + 8, &p.high, 8);
}

Piece repeated(uint8_t value) {
    uint64_t v = value * uint64_t(0x0101010101010101);
    return {v, v};
}

// The first of 16 readable bytes, repeated: spread within a vector register
// from one 16-byte load, which keeps the byte out of the integer registers
// and off the way from the load to the store.
using Bytes16 = uint8_t __attribute__((vector_size(16)));

Piece firstRepeated(const uint8_t* from) {
    Bytes16 v;
    std::memcpy(&v, from, 16);
    v = __builtin_shufflevector(v, v, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    Piece p;
    std::memcpy(&p, &v, 16);
    return p;
}

// a when first, else b, by a mask instead of a branch.
Piece choose(bool first, Piece a, Piece b) {
    uint64_t m = uint64_t(0) - uint64_t(first);
    return {(a.low & m) | (b.low & ~m), (a.high & m) | (b.high & ~m)};
}

// The byte by byte way, for runs that cross the end of a segment.
[[gnu::noinline]] void moveWrapping(const uint8_t* segment, uint16_t at, uint16_t to, uint16_t count) {
    for (uint16_t i = 0; i < count; i++) Screen[uint16_t(to + i)] = segment[uint16_t(at + i)];
}

[[gnu::noinline]] void fillWrapping(uint16_t to, uint8_t value, uint16_t count) {
    for (uint16_t i = 0; i < count; i++) Screen[uint16_t(to + i)] = value;
}

// count bytes of frame data from offset at to the screen at offset to.
[[gnu::always_inline]] inline void moveToScreen(const uint8_t* segment, uint16_t at, uint16_t to,
                                                uint16_t count) {
    if (at + count > SegmentSize || to + count > SegmentSize)
        moveWrapping(segment, at, to, count);
    else if (count <= 128)
        moveShort(Screen + to, segment + at, count);
    else
        std::memmove(Screen + to, segment + at, count);
}

[[gnu::always_inline]] inline void fillScreen(uint16_t to, uint8_t value, uint16_t count) {
    if (to + count > SegmentSize) {
        fillWrapping(to, value, count);
    } else if (count <= 128) {
        fillShort(Screen + to, value, count);
    } else {
        std::memset(Screen + to, value, count);
    }
}

// A packet's run where it may cross either segment's end: copy count bytes
// from offset at, or fill count pixels with the byte there, from the screen
// offset to on. Returns the offset behind the run's data; to moves behind its
// pixels.
uint16_t drawWrappingRun(const uint8_t* segment, uint16_t at, uint16_t& to, bool copy, uint16_t count) {
    if (copy)
        moveToScreen(segment, at, to, count);
    else
        fillScreen(to, segment[at], count);
    to = uint16_t(to + count);
    return uint16_t(at + (copy ? count : 1));
}

// Packets of palette entries: skip, count (0 is 256), then count R, G, B
// triples; one index write per packet, the colours as one block.
void readColorChunk(FrameReader& r) {
    uint16_t packets = readWord(r.segment, r.at);
    uint8_t index = 0;
    advance(r, uint16_t(r.at + 2));
    while (packets != 0 && !exhausted(r)) {
        packets--;
        index = uint8_t(index + r.segment[r.at]);
        uint8_t count = r.segment[uint16_t(r.at + 1)];
        int entries = count == 0 ? 256 : count;
        uint16_t at = uint16_t(r.at + 2);
        uint32_t bytes = uint32_t(entries) * 3;
        if (at + bytes <= SegmentSize) {
            writeDac(index, r.segment + at, entries);
        } else {
            uint8_t colours[768];
            for (uint32_t i = 0; i < bytes; i++) colours[i] = r.segment[uint16_t(at + i)];
            writeDac(index, colours, entries);
        }
        index = uint8_t(index + count);
        advance(r, uint16_t(at + bytes));
    }
}

// One FLI_LC packet at data, drawn at pixel on: a column skip and a signed
// size, then copy size bytes, or fill -size pixels with one byte. It takes at
// most 130 bytes of data and moves at most 383 pixels on.
constexpr uint32_t LcPacketData = 130, LcPacketReach = 383;

[[gnu::always_inline]] inline void drawLcPacket(const uint8_t*& data, uint8_t*& pixel) {
    pixel += data[0];
    int8_t size = int8_t(data[1]);
    data += 2;
    if (size >= 0) {
        moveShort(pixel, data, uint16_t(size));
        data += size;
        pixel += size;
    } else {
        fillShort(pixel, *data++, uint16_t(-size));
        pixel -= size;
    }
}

// packets packets of FLI_LC from offset at, drawn from the screen offset to
// on. Returns the offset behind them.
//
// Packets that start far enough from both segments' ends cannot wrap and are
// read through plain pointers, all of a line at once where the whole line is
// that far; the others wrap byte by byte.
[[gnu::always_inline]] inline uint16_t drawLcPackets(const uint8_t* segment, uint16_t at, uint16_t to,
                                                     uint8_t packets) {
    const uint8_t* data = segment + at;
    uint8_t* pixel = Screen + to;
    if (at + packets * LcPacketData <= SegmentSize && to + packets * LcPacketReach <= SegmentSize) {
        for (; packets != 0; packets--) drawLcPacket(data, pixel);
        return uint16_t(data - segment);
    }
    const uint8_t* const dataEnd = segment + SegmentSize - LcPacketData;
    const uint8_t* const screenEnd = Screen + SegmentSize - LcPacketReach;
    for (; packets != 0; packets--) {
        if (data <= dataEnd && pixel <= screenEnd) {
            drawLcPacket(data, pixel);
        } else {
            at = uint16_t(data - segment);
            to = uint16_t(pixel - Screen + segment[at]);
            int8_t size = int8_t(segment[uint16_t(at + 1)]);
            at =
                drawWrappingRun(segment, uint16_t(at + 2), to, size >= 0, uint16_t(size >= 0 ? size : -size));
            data = segment + at;
            pixel = Screen + to;
        }
    }
    return uint16_t(data - segment);
}

// A line drawn in pieces reaches 16 bytes behind its end.
constexpr uint16_t LcLineBytes = ScreenWidth + 16;

bool fitsLcPieces(uint16_t lineStart) { return lineStart <= SegmentSize - LcLineBytes; }

// Lines of many packets are drawn in 16-byte pieces, the excess of each put
// back from the line's old bytes. Those are read from the screen just ahead
// of the drawing, unless the packets lie so close that the reads would cross
// stores still on their way to memory (a read across a store waits for it):
// lines of more than DenseLcPackets packets, and the rest of a chunk once a
// line's packets took less than CloseLcSpan pixels each, read them from
// copies of the lines taken two lines ahead.
constexpr uint8_t DenseLcPackets = 40;
constexpr uint32_t CloseLcSpan = 6;

// A packet read but not yet drawn: its piece, which goes at to, and the
// line's 16 old bytes from x, the packet's end, on.
struct LcPiece {
    Piece piece, old;
    uint32_t to, x;
};

// The packet at data as a piece ending at x, with the 16 bytes from x on of
// oldLine, the line's bytes before its packets are drawn: the screen itself
// or a copy. False, with nothing read, for a packet that is not one piece
// inside the line.
[[gnu::always_inline]] inline bool takeLcPiece(const uint8_t*& data, uint32_t& x, const uint8_t* oldLine,
                                               LcPiece& p) {
    uint32_t to = x + data[0];
    uint32_t size = data[1];  // a copy's size, or 256 less a fill's
    const uint8_t* copyEnd = data + 2 + size;
    if (size < 128) {
        if (size > 16 || to + size > ScreenWidth) return false;
        p.piece = loadPiece(data + 2);
        data = copyEnd;
        x = to + size;
    } else {
        uint32_t count = 256 - size;
        if (count > 16 || to + count > ScreenWidth) return false;
        p.piece = firstRepeated(data + 2);
        data += 3;
        x = to + count;
    }
    p.old = loadPiece(oldLine + x);
    p.to = to;
    p.x = x;
    return true;
}

// The piece, then the old bytes over its excess.
void putLcPiece(uint8_t* line, const LcPiece& p) {
    storePiece(line + p.to, p.piece);
    storePiece(line + p.x, p.old);
}

// Reads the next packet into next and draws first; at the line's last packet,
// or one that is not a piece, draws first and second and returns false.
[[gnu::always_inline]] inline bool nextLcPiece(const uint8_t*& data, uint32_t& x, uint8_t* line,
                                               uint8_t& packets, const LcPiece& first, const LcPiece& second,
                                               LcPiece& next) {
    if (packets == 0 || !takeLcPiece(data, x, line, next)) {
        putLcPiece(line, first);
        putLcPiece(line, second);
        return false;
    }
    putLcPiece(line, first);
    packets--;
    return true;
}

// One line of FLI_LC at data: the packet count, then the packets. Returns
// the data behind the line; close is set when its packets lay close.
//
// The line's pieces fit the segment. While the line's data is far enough
// from the segment's end, a packet of up to 16 pixels that ends inside the
// line is one 16-byte piece, copied or repeated; the piece's excess lands on
// the pixels behind the packet, which the 16 screen bytes from the packet's
// end, read before, then put back. The next packet draws over what it
// covers, so only skipped pixels keep the restored bytes. A packet's bytes
// are read before the two packets ahead of it are drawn, so the read only
// crosses stores of close packets. Copy and fill differ by one branch; sizes
// take none. The other packets, and all behind them, are drawn the exact way.
const uint8_t* readLcLine(const uint8_t* segment, const uint8_t* data, uint16_t lineStart, bool& close) {
    uint8_t* const line = Screen + lineStart;
    uint8_t packets = *data++;
    const uint32_t count = packets;
    uint32_t x = 0;
    LcPiece a, b, c;
    if (packets >= 2 && data + packets * LcPacketData <= segment + SegmentSize &&
        takeLcPiece(data, x, line, a)) {
        const uint32_t start = a.to;
        packets--;
        if (takeLcPiece(data, x, line, b)) {
            packets--;
            // Three steps a round, so that no piece is moved between registers.
            while (nextLcPiece(data, x, line, packets, a, b, c) &&
                   nextLcPiece(data, x, line, packets, b, c, a) &&
                   nextLcPiece(data, x, line, packets, c, a, b)) {
            }
        } else {
            putLcPiece(line, a);
        }
        close = x - start < CloseLcSpan * count;
        if (packets == 0) return data;
    }
    return segment + drawLcPackets(segment, uint16_t(data - segment), uint16_t(lineStart + x), packets);
}

// Lines drawn in pieces, from lineStart on, each 320 bytes below the last, up
// to lineCount lines; the first is one. The caller goes on with these lines
// from the reader behind them; close says the next runs read copies.
struct LcRun {
    FrameReader reader;
    uint16_t lines;
    bool close;
};

// Lines of many packets, up to DenseLcPackets, for as long as they come,
// their pieces fit and they do not lie close. The next line's screen bytes
// are fetched while a line is drawn.
//
// The read position stays a pointer from line to line (these lines do not
// wrap), so that no line's reads wait for a store of the position; the
// reader goes in and out by value, so that the caller's stays in registers.
[[gnu::noinline]] LcRun readLcRun(FrameReader r, uint16_t lineStart, uint16_t lineCount) {
    const uint8_t* data = r.segment + r.at;
    uint32_t spent = r.spent;
    uint16_t lines = 0;
    bool close = false;
    do {
        for (uint16_t i = 0; i < LcLineBytes; i += 64)
            __builtin_prefetch(Screen + uint16_t(lineStart + ScreenWidth + i));
        const uint8_t* behind = readLcLine(r.segment, data, lineStart, close);
        spent += uint16_t(behind - data);
        data = behind;
        lines++;
        lineStart = uint16_t(lineStart + ScreenWidth);
    } while (!close && lines != lineCount && spent <= SegmentSize && fitsLcPieces(lineStart) &&
             *data >= ManyLcPackets && *data <= DenseLcPackets);
    return {{r.segment, uint16_t(data - r.segment), spent}, lines, close};
}

void copyLine(uint8_t* to, const uint8_t* from) {
    for (uint16_t i = 0; i < LcLineBytes; i += 16) storePiece(to + i, loadPiece(from + i));
}

// readLcLine for close packets: each packet is drawn as it is read, its
// excess put back from oldLine, a copy of the line as it was before (the copy
// is read, never the screen just written). Sets exact when packets were drawn
// the exact way, which may have reached past the line's end.
const uint8_t* readCloseLcLine(const uint8_t* segment, const uint8_t* data, uint16_t lineStart,
                               const uint8_t* oldLine, bool& exact) {
    uint8_t* const line = Screen + lineStart;
    uint8_t packets = *data++;
    uint32_t x = 0;
    if (data + packets * LcPacketData <= segment + SegmentSize) {
        for (LcPiece p; packets != 0 && takeLcPiece(data, x, oldLine, p); packets--) putLcPiece(line, p);
    }
    if (packets == 0) return data;
    exact = true;
    return segment + drawLcPackets(segment, uint16_t(data - segment), uint16_t(lineStart + x), packets);
}

// Lines of many packets for as long as they come and their pieces fit, and,
// unless close, have more than DenseLcPackets packets. A line's old bytes are
// copied right after the line two above is drawn: by the time they are read
// the copy has left the store queue, where a read across two of its stores
// would wait for both to reach memory. The lines between write the copied
// bytes only with their old values. A line that had to go the exact way may
// have changed the next two, so the run ends behind it.
[[gnu::noinline]] LcRun readCloseLcRun(FrameReader r, uint16_t lineStart, uint16_t lineCount, bool close) {
    uint8_t oldLines[3][LcLineBytes];
    uint8_t* old = oldLines[0];    // this line's old bytes
    uint8_t* next = oldLines[1];   // the next line's
    uint8_t* later = oldLines[2];  // the one after
    copyLine(old, Screen + lineStart);
    if (fitsLcPieces(uint16_t(lineStart + ScreenWidth)))
        copyLine(next, Screen + uint16_t(lineStart + ScreenWidth));
    const uint8_t* data = r.segment + r.at;
    uint32_t spent = r.spent;
    uint16_t lines = 0;
    bool exact = false;
    do {
        uint16_t laterStart = uint16_t(lineStart + 2 * ScreenWidth);
        const uint8_t* behind = readCloseLcLine(r.segment, data, lineStart, old, exact);
        if (fitsLcPieces(laterStart)) copyLine(later, Screen + laterStart);
        spent += uint16_t(behind - data);
        data = behind;
        lines++;
        lineStart = uint16_t(lineStart + ScreenWidth);
        uint8_t* drawn = old;
        old = next;
        next = later;
        later = drawn;
    } while (!exact && lines != lineCount && spent <= SegmentSize && fitsLcPieces(lineStart) &&
             *data >= ManyLcPackets && (close || *data > DenseLcPackets));
    return {{r.segment, uint16_t(data - r.segment), spent}, lines, close};
}

// A band of lines from the first line on, each 320 bytes below the last.
// Runs of lines of many packets go piece by piece; the other lines, and
// lines too near the video segment's end, the exact way. The reader is a
// local copy: screen bytes may alias any object in memory, so one reached
// through a reference would be stored and reloaded around every pixel write.
[[gnu::noinline]] void readLcChunk(FrameReader& reader) {
    FrameReader r = reader;
    uint16_t firstLine = readWord(r.segment, r.at);
    uint16_t lineCount = readWord(r.segment, uint16_t(r.at + 2));
    uint16_t lineStart = uint16_t(firstLine * ScreenWidth);
    advance(r, uint16_t(r.at + 4));
    bool close = false;
    while (lineCount != 0 && !exhausted(r)) {
        uint8_t packets = r.segment[r.at];
        if (packets >= ManyLcPackets && fitsLcPieces(lineStart)) [[unlikely]] {
            LcRun run = close || packets > DenseLcPackets ? readCloseLcRun(r, lineStart, lineCount, close)
                                                          : readLcRun(r, lineStart, lineCount);
            close = run.close;
            r = run.reader;
            lineCount = uint16_t(lineCount - run.lines);
            lineStart = uint16_t(lineStart + run.lines * ScreenWidth);
        } else {
            lineCount--;
            advance(r, drawLcPackets(r.segment, uint16_t(r.at + 1), lineStart, packets));
            lineStart = uint16_t(lineStart + ScreenWidth);
        }
    }
    reader = r;
}

void readBlackChunk() { std::memset(Screen, 0, ScreenWidth * ScreenHeight); }

// One FLI_BRUN packet at data, drawn at pixel on: a signed size, then fill
// size pixels with one byte, or copy -size bytes. It takes at most 129 bytes
// of data and moves at most 128 pixels on.
constexpr uint32_t BrunPacketData = 129, BrunPacketReach = 128;

[[gnu::always_inline]] inline void drawBrunPacket(const uint8_t*& data, uint8_t*& pixel) {
    int8_t size = int8_t(*data++);
    if (size >= 0) {
        fillShort(pixel, *data++, uint16_t(size));
        pixel += size;
    } else {
        moveShort(pixel, data, uint16_t(-size));
        data -= size;
        pixel -= size;
    }
}

// packets packets of FLI_BRUN from offset at, drawn on the screen from offset
// to on. Returns the offset behind them. As for FLI_LC, packets far from both
// segments' ends are read through plain pointers.
uint16_t drawBrunPackets(const uint8_t* segment, uint16_t at, uint16_t to, uint8_t packets) {
    const uint8_t* data = segment + at;
    uint8_t* pixel = Screen + to;
    if (at + packets * BrunPacketData <= SegmentSize && to + packets * BrunPacketReach <= SegmentSize) {
        for (; packets != 0; packets--) drawBrunPacket(data, pixel);
        return uint16_t(data - segment);
    }
    const uint8_t* const dataEnd = segment + SegmentSize - BrunPacketData;
    const uint8_t* const screenEnd = Screen + SegmentSize - BrunPacketReach;
    for (; packets != 0; packets--) {
        if (data <= dataEnd && pixel <= screenEnd) {
            drawBrunPacket(data, pixel);
        } else {
            at = uint16_t(data - segment);
            to = uint16_t(pixel - Screen);
            int8_t size = int8_t(segment[at]);
            at = drawWrappingRun(segment, uint16_t(at + 1), to, size < 0, uint16_t(size >= 0 ? size : -size));
            data = segment + at;
            pixel = Screen + to;
        }
    }
    return uint16_t(data - segment);
}

// One line of FLI_BRUN from offset at: the packet count, then the packets;
// the packet count alone ends the line. Returns the offset behind the line.
//
// A line of many packets, most of a few pixels, is built in a scratch line:
// packets have no skip, so the pixels reached form one stretch from the
// line's start, and a packet of up to 16 pixels is written as one 16-byte
// piece with no branch on its kind (the excess lands where the next packet
// writes); the stretch goes to the screen in one move. Packets that would run
// past the line's end, or data near the segment's end, are drawn on the
// screen itself, as are the packets of lines of few packets, whose kinds a
// branch predictor follows.
uint16_t readBrunLine(const uint8_t* segment, uint16_t at, uint16_t lineStart) {
    uint8_t packets = segment[at++];
    if (packets < ManyPackets) return drawBrunPackets(segment, at, lineStart, packets);
    const uint8_t* const dataEnd = segment + SegmentSize - 17;
    const uint8_t* data = segment + at;
    uint8_t scratch[ScreenWidth + 16];
    uint16_t x = 0;
    for (; packets != 0 && data <= dataEnd; packets--) {
        int8_t size = int8_t(data[0]);
        uint16_t count = uint16_t(size >= 0 ? size : -size);
        if (x + count > ScreenWidth) break;
        data++;
        if (count <= 16) {
            storePiece(scratch + x, choose(size >= 0, repeated(*data), loadPiece(data)));
            data += size >= 0 ? 1 : count;
        } else if (size >= 0) {
            fillShort(scratch + x, *data++, count);
        } else if (data + count <= segment + SegmentSize) {
            moveShort(scratch + x, data, count);
            data += count;
        } else {
            uint16_t from = uint16_t(data - segment);
            for (uint16_t i = 0; i < count; i++) scratch[x + i] = segment[uint16_t(from + i)];
            data = segment + uint16_t(from + count);
        }
        x = uint16_t(x + count);
    }
    std::memcpy(Screen + lineStart, scratch, x);
    return drawBrunPackets(segment, uint16_t(data - segment), uint16_t(lineStart + x), packets);
}

// 200 lines, each starting 320 bytes after the previous line's start.
void readBrunChunk(FrameReader& r) {
    uint16_t lineStart = 0;
    for (int line = 0; line < ScreenHeight; line++) {
        advance(r, readBrunLine(r.segment, r.at, lineStart));
        lineStart = uint16_t(lineStart + ScreenWidth);
    }
}

void readCopyChunk(FrameReader& r) {
    moveToScreen(r.segment, r.at, 0, ScreenWidth * ScreenHeight);
    r.at = uint16_t(r.at + ScreenWidth * ScreenHeight);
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
        uint32_t size = readWord(r.segment, start) | uint32_t(readWord(r.segment, uint16_t(start + 2))) << 16;
        uint16_t type = readWord(r.segment, uint16_t(start + 4));
        advance(r, uint16_t(start + 6));
        if (onChunk) onChunk(type);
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

void decodeFrame(const uint8_t* frameData, uint16_t chunkCount) {
    decodeChunks(frameData, chunkCount, nullptr);
}

void decodeFrame(const uint8_t* frameData, uint16_t chunkCount, void (*onChunk)(uint16_t type)) {
    decodeChunks(frameData, chunkCount, onChunk);
}
