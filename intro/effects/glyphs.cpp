#include "intro/effects/glyphs.h"
#include "intro/control/sequence.h"
#include "machine/machine.h"

uint8_t GlyphStrip[19136];

// Set pixels take 240 + their glyph row, so the rows are shaded through DAC
// entries 240 to 247. The ROM table holds codes 0 to 127 only; codes 128 to
// 255 show as blanks.
void buildGlyphStrip() {
    const uint8_t* table = farPointer(GlyphTableSegment, GlyphTableOffset);
    for (int n = 1; n <= 299; ++n) {
        uint8_t c = scrollBuffer[n - 1];
        for (int gx = 0; gx < 8; ++gx)
            for (int gy = 0; gy < 8; ++gy) {
                bool set = c < 128 && (table[8 * c + gy] & (128 >> gx)) != 0;
                GlyphStrip[64 * (n - 1) + 8 * gx + gy] = set ? uint8_t(240 + gy) : 0;
            }
    }
}
