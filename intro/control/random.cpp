/*
 * Steps one shared 32-bit state and scales it below n.
 */
#include "intro/control/random.h"

uint32_t randomSeed;

uint16_t randomBelow(uint16_t n) {
    randomSeed = randomSeed * 134775813u + 1u;
    return uint16_t((uint64_t(randomSeed) * n) >> 32);
}
