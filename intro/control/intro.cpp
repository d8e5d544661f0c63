#include "intro/control/intro.h"
#include "intro/assets/assets.h"
#include "intro/closing/closing.h"
#include "intro/control/keyboard.h"
#include "intro/control/random.h"
#include "intro/control/sequence.h"
#include "intro/control/video.h"
#include "intro/effects/floor.h"
#include "intro/effects/frame.h"
#include "intro/effects/glyphs.h"
#include "intro/music/music.h"
#include <cstring>

volatile uint8_t exitRequested;
int16_t motionDirection;
PaletteNode* currentNode;
PaletteNode* firstNode;
int16_t frameCounter;
int16_t scrollColumn;
uint8_t scrollBuffer[299];
StarDot StarDots[12];
Palette picturePalette;

void endForLackOfMemory() {
    stopMusic();
    dosExit(0);
}

// One step of currentNode along the links for the step code: odd codes
// follow one link, even codes the diagonal between their neighbours.
static void stepCurrentNode() {
    switch (motionDirection) {
    case 1: currentNode = nodeAt(currentNode->prevRow); break;
    case 2: currentNode = nodeAt(nodeAt(currentNode->prevRow)->nextColumn); break;
    case 3: currentNode = nodeAt(currentNode->nextColumn); break;
    case 4: currentNode = nodeAt(nodeAt(currentNode->nextRow)->nextColumn); break;
    case 5: currentNode = nodeAt(currentNode->nextRow); break;
    case 6: currentNode = nodeAt(nodeAt(currentNode->nextRow)->prevColumn); break;
    case 7: currentNode = nodeAt(currentNode->prevColumn); break;
    case 8: currentNode = nodeAt(nodeAt(currentNode->prevRow)->prevColumn); break;
    default: break;
    }
}

// The program's heap, taken when it is loaded: at most 120,000 bytes, no
// minimum. Its only user is the palette torus (102,400 bytes); the cap keeps
// the module player's memory free beside it.
constexpr uint32_t HeapMaximum = 120000;

void introMain() {
    reserveHeap(HeapMaximum);
    startMusic();
    for (int i = 1; i <= ScrollText[0]; ++i) scrollBuffer[i - 1] = ScrollText[i];
    buildPaletteTorus();
    buildGlyphStrip();
    setVideoMode(0x13);
    hookKeyboard(keyboardHandler);
    exitRequested = 0;  // forgets any key that came before the hook
    blackPalette();
    std::memcpy(Screen, PictureImage, sizeof PictureImage);
    drawFloor();
    // The scroller's entries are set again by the picture palette below, so
    // this upload never shows.
    setPaletteEntries();
    scrollColumn = 0;
    frameCounter = 1;
    currentNode = firstNode;
    std::memcpy(picturePalette.rgb, PicturePalette, sizeof picturePalette.rgb);
    setPalette(&picturePalette);
    placeStarDots(StarDots);

    do {
        if (frameCounter == 8) motionDirection = int16_t(1 + randomBelow(8));
        stepCurrentNode();
        frameUpdate(currentNode);
        moveStarDots(StarDots);
    } while (exitRequested == 0);

    unhookKeyboard();
    fadeToBlack();
    setVideoMode(0x03);
    showClosingScreen();
    stopMusic();
    dosExit(0);
}
