// The fast line paths. Each draws a line's packets for as long as they end
// inside the line, and hands the rest back to the plain rules. Why each path
// is shaped as it is, and the figures behind it: bench/fli/DESIGN.md.

#include "flicplay/fli/fast_lines.h"

#include <cstring>

#include "flicplay/fli/moves.h"

namespace {

// Tuning, measured in bench/fli against the same decoder without the path:
// lines of ManyLcPackets or more packets drawn in 16-byte pieces take dense
// LC from 1.9x to 7.9x libavcodec's rate and fixed LC from 2.6x to 3.2x;
// lines of ManyBrunPackets or more built in a scratch line take dense BRUN
// from 2.5x to 3.4x.
constexpr uint8_t ManyLcPackets = 16;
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
    uint32_t size = data[1];  // a copy's size, or 256 less a fill's
    if (size < 128) {
        if (size > 16 || to + size > ScreenWidth) return false;
        p.piece = loadPiece(data + 2);
        data += 2 + size;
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

// Packets of up to 16 pixels as 16-byte pieces, copied or repeated. A
// piece's excess lands on the pixels behind its packet, which the line's old
// bytes from the packet's end, read before, then put back; the next packet
// draws over what it covers. A packet is read before the two ahead of it are
// drawn. Stops at the first packet that is not a piece inside the line.
void drawLcPieces(const uint8_t*& data, uint32_t& x, uint8_t* line, uint8_t& packets) {
    LcPiece a, b, c;
    if (!takeLcPiece(data, x, line, a)) return;
    packets--;
    if (packets == 0 || !takeLcPiece(data, x, line, b)) {
        putLcPiece(line, a);
        return;
    }
    packets--;
    // Three steps a round, so that no piece is moved between registers.
    while (nextLcPiece(data, x, line, packets, a, b, c) && nextLcPiece(data, x, line, packets, b, c, a) &&
           nextLcPiece(data, x, line, packets, c, a, b)) {
    }
}

}  // namespace

FastLine drawFastLcLine(const uint8_t* data, uint16_t lineStart, uint8_t packets) {
    uint8_t* const line = Screen + lineStart;
    uint32_t x = 0;
    if (packets >= ManyLcPackets) {
        // Lines of many packets come in bands: fetch the next line's pixels.
        for (uint16_t i = 0; i < LineReach; i += 64)
            __builtin_prefetch(Screen + uint16_t(lineStart + ScreenWidth + i));
        drawLcPieces(data, x, line, packets);
    }
    for (; packets != 0; packets--) {
        uint32_t to = x + data[0];
        int8_t size = int8_t(data[1]);
        if (size >= 0) {
            if (to + uint32_t(size) > ScreenWidth) break;
            moveShort(line + to, data + 2, uint16_t(size));
            data += 2 + size;
            x = to + uint32_t(size);
        } else {
            if (to - size > ScreenWidth) break;
            fillShort(line + to, data[2], uint16_t(-size));
            data += 3;
            x = to - size;
        }
    }
    return {data, uint16_t(x), packets};
}

// A line of many FLI_BRUN packets, most of a few pixels, is built in a
// scratch line and goes to the screen in one move: packets have no skip, so
// the pixels reached form one stretch from the line's start, and a packet of
// up to 16 pixels is one 16-byte piece with no branch on its kind (the excess
// lands where the next packet writes).
FastLine drawFastBrunLine(const uint8_t* data, uint16_t lineStart, uint8_t packets) {
    uint8_t* const line = Screen + lineStart;
    uint16_t x = 0;
    if (packets >= ManyBrunPackets) {
        uint8_t scratch[ScreenWidth + 16];
        for (; packets != 0; packets--) {
            int8_t size = int8_t(data[0]);
            uint16_t count = uint16_t(size >= 0 ? size : -size);
            if (x + count > ScreenWidth) break;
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
        return {data, uint16_t(x), packets};
    }
    for (; packets != 0; packets--) {
        int8_t size = int8_t(data[0]);
        if (size >= 0) {
            if (x + size > ScreenWidth) break;
            fillShort(line + x, data[1], uint16_t(size));
            data += 2;
            x = uint16_t(x + size);
        } else {
            if (x - size > ScreenWidth) break;
            moveShort(line + x, data + 1, uint16_t(-size));
            data += 1 - size;
            x = uint16_t(x - size);
        }
    }
    return {data, uint16_t(x), packets};
}
