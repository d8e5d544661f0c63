// The fast line paths. Why each is shaped as it is, and the figures behind
// it: bench/fli/DESIGN.md.

#include "flicplay/fli/fast_lines.h"

#include <algorithm>
#include <cstring>

#include "flicplay/fli/moves.h"

namespace {

// The one tuning constant, from bench/fli (DESIGN.md there): FLI_BRUN lines
// of ManyBrunPackets or more are built in a scratch line, which takes dense
// BRUN from 2.5x to 3.4x libavcodec's rate; 16 and 64 measure the same as 32.
// FLI_LC lines go as pieces whatever their packet count.
constexpr uint8_t ManyBrunPackets = 32;

// An FLI_LC packet read but not yet drawn: its piece, which goes at `to`,
// and the line's 16 old bytes from `x`, the packet's end, on.
struct LcPiece {
    Piece piece, old;
    uint32_t to, x;
};

// The packet at `data` as a piece ending at `x`, with the 16 bytes from `x`
// on of `line` before its packets are drawn. False, with nothing read, for a
// packet that is not one piece inside the line.
[[gnu::always_inline]] inline bool takeLcPiece(const uint8_t*& data, uint32_t& x, const uint8_t* line,
                                               LcPiece& p) {
    uint32_t to = x + data[0];
    uint32_t size = data[1];                   // a copy's size, or 256 less a fill's
    const uint8_t* copyEnd = data + 2 + size;  // one address step from the size's load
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
    p.old = loadPiece(line + x);
    p.to = to;
    p.x = x;
    return true;
}

// The piece, then the old bytes over its excess.
void putLcPiece(uint8_t* line, const LcPiece& p) {
    storePiece(line + p.to, p.piece);
    storePiece(line + p.x, p.old);
}

// Takes the next packet into `next` and draws `first`; at the line's last
// packet, or one that is not a piece, draws `first` and `second` and
// returns false.
[[gnu::always_inline]] inline bool nextLcPiece(const uint8_t*& data, uint32_t& x, uint8_t* line,
                                               uint32_t& packets, const LcPiece& first, const LcPiece& second,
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

// Packets of up to 16 pixels as 16-byte pieces, copied or repeated. A
// piece's excess lands on the pixels behind its packet, which the line's old
// bytes from the packet's end, read before, then put back; the next packet
// draws over what it covers. A packet is read before the two ahead of it are
// drawn. Stops at the first packet that is not a piece inside the line.
void drawLcPieces(const uint8_t*& data, uint32_t& x, uint8_t* line, uint32_t& packets) {
    LcPiece a, b, c;
    if (packets == 0 || !takeLcPiece(data, x, line, a)) return;
    packets--;
    if (packets == 0 || !takeLcPiece(data, x, line, b)) {
        putLcPiece(line, a);
        return;
    }
    packets--;
    // Three steps a round (DESIGN.md in bench/fli says why).
    while (nextLcPiece(data, x, line, packets, a, b, c) && nextLcPiece(data, x, line, packets, b, c, a) &&
           nextLcPiece(data, x, line, packets, c, a, b)) {
    }
}

// FLI_LC packets one by one from column `x` of `line` on, each one
// fixed-size move or fill: the data behind them, or nullptr at a packet that
// does not end inside the line.
[[gnu::always_inline]] inline const uint8_t* drawLcPackets(const uint8_t* data, uint8_t* line, uint32_t x,
                                                           uint32_t packets) {
    uint8_t* pixel = line + x;
    uint8_t* const end = line + ScreenWidth;
    for (; packets != 0; packets--) {
        pixel += data[0];
        int8_t size = int8_t(data[1]);
        if (size >= 0) {
            if (pixel + size > end) return nullptr;
            moveShort(pixel, data + 2, uint16_t(size));
            data += 2 + size;
            pixel += size;
        } else {
            if (pixel - size > end) return nullptr;
            fillShort(pixel, data[2], uint16_t(-size));
            data += 3;
            pixel -= size;
        }
    }
    return data;
}

// The packets behind a line's last piece, out of the way of the pieces' loop.
[[gnu::noinline]] const uint8_t* drawLcPacketsBehindPieces(const uint8_t* data, uint8_t* line, uint32_t x,
                                                           uint32_t packets) {
    return drawLcPackets(data, line, x, packets);
}

// One FLI_LC line from its packet count at `data`, drawn on `line`: its
// packets as pieces, then any behind the last piece one by one. Returns the
// data behind the line, or nullptr at a packet that does not end inside it.
// A function of its own, so that the pieces' loop has the registers to itself.
[[gnu::noinline]] const uint8_t* drawLcLine(const uint8_t* data, uint8_t* line) {
    uint32_t packets = *data++;
    uint32_t x = 0;
    drawLcPieces(data, x, line, packets);
    if (packets == 0) return data;
    return drawLcPacketsBehindPieces(data, line, x, packets);
}

// A line of many FLI_BRUN packets, most of a few pixels, is built in a
// scratch line and goes to the screen in one move: packets have no skip, so
// the pixels reached form one stretch from the line's start, and a packet of
// up to 16 pixels is one 16-byte piece with no branch on its kind (the excess
// lands where the next packet writes).
[[gnu::noinline]] const uint8_t* drawManyBrunPackets(const uint8_t* data, uint8_t* line, uint8_t packets) {
    uint8_t scratch[ScreenWidth + 16];
    uint16_t x = 0;
    for (; packets != 0; packets--) {
        int8_t size = int8_t(data[0]);
        uint16_t count = uint16_t(size >= 0 ? size : -size);
        if (x + count > ScreenWidth) return nullptr;
        data++;
        if (count <= 16) {
            storePiece(scratch + x, choose(size >= 0, repeated(*data), loadPiece(data)));
            data += size >= 0 ? 1 : count;
        } else if (size >= 0) {
            fillShort(scratch + x, *data++, count);
        } else {
            moveShort(scratch + x, data, count);
            data += count;
        }
        x = uint16_t(x + count);
    }
    std::memcpy(line, scratch, x);
    return data;
}

// One FLI_BRUN line, as drawLcLine.
[[gnu::always_inline]] inline const uint8_t* drawBrunLine(const uint8_t* data, uint8_t* line) {
    uint8_t packets = *data++;
    if (packets >= ManyBrunPackets) return drawManyBrunPackets(data, line, packets);
    uint16_t x = 0;
    for (; packets != 0; packets--) {
        int8_t size = int8_t(data[0]);
        if (size >= 0) {
            if (x + size > ScreenWidth) return nullptr;
            fillShort(line + x, data[1], uint16_t(size));
            data += 2;
            x = uint16_t(x + size);
        } else {
            if (x - size > ScreenWidth) return nullptr;
            moveShort(line + x, data + 1, uint16_t(-size));
            data += 1 - size;
            x = uint16_t(x - size);
        }
    }
    return data;
}

}  // namespace

FastRun drawFastLcLines(const uint8_t* segment, uint16_t at, uint16_t lineStart, uint16_t lineCount,
                        uint32_t budget) {
    // Bounds that keep each line far from both segments' ends, within
    // `lineCount` lines and `budget` bytes: the line's packet count at most
    // at `dataLimit`, its start below `lineLimit`.
    const uint8_t* const dataLimit = segment + std::min(at + budget, 0x10000 - LineDataReach);
    const uint32_t lineLimit =
        std::min(lineStart + lineCount * uint32_t(ScreenWidth), 0x10000 - LineReach + 1);
    FastRun r{segment + at, lineStart};
    while (r.data <= dataLimit && r.lineStart < lineLimit) {
        const uint8_t* behind = drawLcLine(r.data, Screen + r.lineStart);
        if (!behind) break;
        r = {behind, r.lineStart + ScreenWidth};
    }
    return r;
}

FastRun drawFastBrunLines(const uint8_t* segment, uint16_t at, uint16_t lineStart, uint16_t lineCount) {
    FastRun r{segment + at, lineStart};
    for (uint16_t lines = 0;
         lines != lineCount && lineFarFromEnds(uint16_t(r.data - segment), uint16_t(r.lineStart)); lines++) {
        const uint8_t* behind = drawBrunLine(r.data, Screen + r.lineStart);
        if (!behind) break;
        r = {behind, r.lineStart + ScreenWidth};
    }
    return r;
}
