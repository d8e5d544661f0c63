#pragma once
// Globals of the intro that pass between the sequence, the keyboard hook and
// the effects. All of them are zero when the program starts.
#include "intro/effects/stars.h"
#include "intro/effects/torus.h"
#include "vga/vga.h"
#include <cstdint>

// Keyboard interrupts since the hook went in and the count was cleared.
extern volatile uint8_t exitRequested;
extern int16_t motionDirection;    // 1 to 8: step code; anything else: no step
extern PaletteNode* currentNode;   // the node the next pass shows
extern PaletteNode* firstNode;     // row 1, column 1 of the torus
extern int16_t frameCounter;       // 1 to 20; a new direction is drawn at 8
extern int16_t scrollColumn;       // even, 0 to 2382: GlyphStrip column scrollColumn + 1 is fed next
extern uint8_t scrollBuffer[299];  // positions 1 to 299 at [0] to [298]
extern StarDot StarDots[12];       // dots 1 to 12 at [0] to [11]
extern Palette picturePalette;     // the copy of PicturePalette that setPalette uploads

// The heap cannot hold the palette torus: stops the music and ends quietly.
[[noreturn]] void endForLackOfMemory();
