#pragma once
// Copies and fills of a packet's run, up to 128 bytes, as a few fixed-size
// moves (no call, exactly the bytes asked for), and 16-byte pieces, for the
// decoder's fast line paths. Callers see to it that every byte touched lies
// inside its buffer.

#include <cstdint>
#include <cstring>

// Width bytes at each end of the run; the two overlap for runs shorter than
// twice Width. Both are read before either is written.
template <int Width>
void movePair(uint8_t* to, const uint8_t* from, uint16_t count) {
    uint8_t head[Width], tail[Width];
    std::memcpy(head, from, Width);
    std::memcpy(tail, from + count - Width, Width);
    std::memcpy(to, head, Width);
    std::memcpy(to + count - Width, tail, Width);
}

// count bytes, 0 to 128, from from to to, forward.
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

template <typename Word>
void fillPair(uint8_t* to, uint64_t pattern, uint16_t count) {
    Word w = Word(pattern);
    std::memcpy(to, &w, sizeof w);
    std::memcpy(to + count - sizeof w, &w, sizeof w);
}

// count bytes, 0 to 128, of value from to on.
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

// 16 bytes as two 64-bit halves.
struct Piece {
    uint64_t low, high;
};

inline Piece loadPiece(const uint8_t* from) {
    Piece p;
    std::memcpy(&p.low, from, 8);
    std::memcpy(&p.high, from + 8, 8);
    return p;
}

inline void storePiece(uint8_t* to, Piece p) {
    std::memcpy(to, &p.low, 8);
    std::memcpy(to + 8, &p.high, 8);
}

inline Piece repeated(uint8_t value) {
    uint64_t v = value * uint64_t(0x0101010101010101);
    return {v, v};
}

// The first of the 16 bytes at from, repeated, spread within a vector register.
inline Piece firstRepeated(const uint8_t* from) {
    using Bytes16 = uint8_t __attribute__((vector_size(16)));
    Bytes16 v;
    std::memcpy(&v, from, 16);
    v = __builtin_shufflevector(v, v, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    Piece p;
    std::memcpy(&p, &v, 16);
    return p;
}

// a when first, else b, by a mask instead of a branch.
inline Piece choose(bool first, Piece a, Piece b) {
    uint64_t m = uint64_t(0) - uint64_t(first);
    return {(a.low & m) | (b.low & ~m), (a.high & m) | (b.high & ~m)};
}
