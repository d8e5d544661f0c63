/*
 * After waiting for retrace, uploads the node's 128 colours, shifts the scroller band, then
 * advances the shared counters.
 */
#include "intro/effects/frame.h"
#include "intro/control/sequence.h"
#include "intro/effects/glyphs.h"
#include "vga/vga.h"
#include <cstring>

void frameUpdate(const PaletteNode* node) {
    waitVerticalRetrace();
    writeDac(1, node->colours, 128);

    for (int row = ScrollBandTop; row < ScrollBandTop + 8; ++row) {
        uint8_t* line = Screen + ScreenWidth * row;
        std::memmove(line, line + 1, 319);
        line[319] = GlyphStrip[8 * (scrollColumn + 1) + (row - ScrollBandTop)];
    }

    // The band moves one pixel but the source two columns, so glyphs show four pixels wide.
    scrollColumn = int16_t(scrollColumn + 2);
    if (scrollColumn > 2383) scrollColumn = 0;
    frameCounter = int16_t(frameCounter + 1);
    if (frameCounter > 20) frameCounter = 1;
}
