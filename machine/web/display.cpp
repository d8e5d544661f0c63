// The display: the page's one canvas, in text mode as in mode 13h, as the
// monitor shows both.
//
// At every frame boundary the core hands over the frame and says whether it
// differs from the one before; the newest one that does is kept. The page's
// animation frame takes it (webTakeFrame) when it is newer than the picture
// on the canvas and draws it: the newest frame wins, and none waits longer
// than one animation frame. In text mode the page also reads the screen's
// rows as text (webTextRows), for its live text region, and the tests its
// cells (webTextCells).
#include <emscripten.h>
#include <cstring>
#include <string>

#include "machine/backend.h"
#include "machine/core.h"
#include "machine/cp437.h"
#include "machine/frame.h"
#include "machine/web/internal.h"

namespace web {
namespace {

constexpr int MaxPixels = TextWidth * TextHeight;  // text mode's 720 x 400, the larger picture

struct Display {
    uint8_t mode = 0x03;
    uint16_t width = TextWidth, height = TextHeight;  // of the latest frame
    uint8_t pixels[MaxPixels];  // the newest frame that differs from the one before
    uint8_t dac[768];
    uint64_t latestNumber = 0;
    uint64_t shownNumber = 0;  // the one on the canvas
    uint8_t rgba[MaxPixels * 4];
    std::string rows;          // webTextRows' answer
};
Display display;

EM_JS(void, pageVideoMode, (int mode), { Module.page.videoMode(mode); });
EM_JS(void, pageFrame, (int changed), { Module.page.frame(changed); });

}  // namespace

bool pictureShown() { return display.mode == 0x13; }

}  // namespace web

using namespace web;

void backendVideoMode(uint8_t mode) {
    if (mode == 0x13 && display.mode != 0x13) keyboardTextModeEnds();
    display.mode = mode;
    // Nothing to take until the new mode's first frame.
    display.latestNumber = display.shownNumber = 0;
    pageVideoMode(mode);
}

void backendPresent(const ScanFrame& frame) {
    if (frame.changed) {
        display.width = frame.width, display.height = frame.height;
        std::memcpy(display.pixels, frame.pixels, size_t(frame.width) * frame.height);
        std::memcpy(display.dac, frame.dac, sizeof display.dac);
        display.latestNumber++;
    }
    pageFrame(frame.changed);
}

// The console's bytes are on the screen through the core's ANSI driver.
long backendConsoleWrite(const uint8_t*, size_t count) { return long(count); }

// The newest frame as RGBA (6-bit levels widened as v << 2 | v >> 4), 320 x
// 200 in mode 13h and 720 x 400 in text mode, or null when the canvas
// already shows it.
extern "C" EMSCRIPTEN_KEEPALIVE const uint8_t* webTakeFrame() {
    if (display.latestNumber == display.shownNumber) return nullptr;
    display.shownNumber = display.latestNumber;
    uint32_t colours[256];
    for (int i = 0; i < 256; i++) {
        const uint8_t* c = display.dac + 3 * i;
        colours[i] = uint32_t(dacLevelTo8(c[0])) | uint32_t(dacLevelTo8(c[1])) << 8 |
                     uint32_t(dacLevelTo8(c[2])) << 16 | 0xFF000000u;  // RGBA in memory
    }
    uint32_t* out = reinterpret_cast<uint32_t*>(display.rgba);
    int count = display.width * display.height;
    for (int i = 0; i < count; i++) out[i] = colours[display.pixels[i]];
    return display.rgba;
}

// Text mode's 80 x 25 cells, character and attribute (B800:0000).
extern "C" EMSCRIPTEN_KEEPALIVE const uint8_t* webTextCells() { return textCells(); }

// The 25 rows of text mode's cells as UTF-8 text, each without its trailing
// spaces, one line each.
extern "C" EMSCRIPTEN_KEEPALIVE const char* webTextRows() {
    const uint8_t* cells = textCells();
    display.rows.clear();
    for (int row = 0; row < TextRows; row++) {
        std::string line;
        for (int column = 0; column < TextColumns; column++) line += Cp437ToUtf8[cells[(row * TextColumns + column) * 2]];
        line.erase(line.find_last_not_of(' ') + 1);
        display.rows += line;
        display.rows += '\n';
    }
    return display.rows.c_str();
}
