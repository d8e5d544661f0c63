#pragma once
// Runs a piece of the intro on a freshly reset simulated PC, the program's
// globals back at their load-time zero.
#include "tests/intro/intro_program.h"

inline void runOnFreshMachine(void (*body)()) {
    sim::reset();
    runIntroProgram(body);
}

inline uint8_t& screenAt(int row, int column) { return Screen[320 * row + column]; }
