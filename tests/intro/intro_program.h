#pragma once
// The intro as DOS starts it: every global of the program at zero, as a
// freshly loaded program's are. A test process that runs the program (or a
// piece of it) more than once puts them back here before each run.
#include "intro/control/intro.h"
#include "intro/control/keyboard.h"
#include "intro/control/random.h"
#include "intro/control/sequence.h"
#include "intro/control/video.h"
#include "intro/effects/floor.h"
#include "intro/effects/glyphs.h"
#include "machine/sim/sim.h"
#include <cstring>

inline void clearIntroGlobals() {
    exitRequested = 0;
    motionDirection = 0;
    currentNode = firstNode = nullptr;
    frameCounter = scrollColumn = 0;
    std::memset(scrollBuffer, 0, sizeof scrollBuffer);
    std::memset(StarDots, 0, sizeof StarDots);
    std::memset(&picturePalette, 0, sizeof picturePalette);
    std::memset(GlyphStrip, 0, sizeof GlyphStrip);
    std::memset(straightIndexTable, 0, sizeof straightIndexTable);
    std::memset(swappedIndexTable, 0, sizeof swappedIndexTable);
    std::memset(fadeBuffer, 0, sizeof fadeBuffer);
    savedKeyboardVector = nullptr;
    randomSeed = 0;
}

// Runs the program on the machine as the test has set it up, from its
// load-time globals.
inline int runIntroProgram(void (*program)() = introMain) {
    clearIntroGlobals();
    return sim::run(program);
}
