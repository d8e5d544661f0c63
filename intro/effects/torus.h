#pragma once
// The palette torus: 16 x 16 floor palettes, one per vertical and horizontal
// phase of the checkerboard, each linked to its four neighbours with
// wrap-around. Moving the floor is following a link.
#include "machine/machine.h"
#include <cstdint>

// One heap block of 400 bytes. The links are far pointers (offset in the low
// word, segment in the high word) as the heap gives them out.
struct PaletteNode {
    uint8_t colours[384];  // R, G, B of DAC entries 1 to 128
    uint32_t prevRow;
    uint32_t nextRow;
    uint32_t prevColumn;
    uint32_t nextColumn;
};
static_assert(sizeof(PaletteNode) == 400);

inline PaletteNode* nodeAt(uint32_t link) { return reinterpret_cast<PaletteNode*>(farToPointer(link)); }

struct FloorColour {
    uint8_t r, g, b;
};
constexpr FloorColour floorLightColour = {53, 53, 53};
constexpr FloorColour floorDarkColour = {5, 15, 43};

void buildPaletteTorus();
void linkPaletteNodes();
int16_t wrapIndex(int16_t a);
