#pragma once
// The little-endian words and double words of an FLI file's headers, for the
// tools, tests and benchmarks that read files by hand.

#include <cstdint>

inline uint16_t read16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline uint32_t read32(const uint8_t* p) { return read16(p) | uint32_t(read16(p + 2)) << 16; }
