#pragma once
#include <cstdint>

// The one pseudo-random source: a linear congruential generator from seed 0,
// never seeded, so every run draws the same numbers.
extern uint32_t randomSeed;
// A number in 0 to `n` - 1.
uint16_t randomBelow(uint16_t n);
