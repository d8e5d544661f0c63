// The display: the page's one canvas, in text mode as in mode 13h, as the
// monitor shows both.
//
// At every frame boundary it scans out the core hands over the frame and
// says whether it differs from the one before, and in which rows; the newest
// one that does is kept, those rows copied. The page's
// animation frame takes it (webTakeFrame) when it is newer than the picture
// on the canvas and draws it: the newest frame wins, and none waits longer
// than one animation frame. In text mode the page also reads the screen's
// rows as text (webTextRows), for its live text region, and the tests its
// cells (webTextCells).
#include <emscripten.h>
#include <algorithm>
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
    // The rows [top, bottom) that changed since the canvas was drawn: what
    // webTakeFrame converts and the page draws (a blinking cursor is 2 rows).
    int32_t changedTop = 0, changedBottom = 0;
    int32_t band[2] = {0, 0};  // webFrameBand's answer: the rows webTakeFrame converted
    uint8_t rgba[MaxPixels * 4];
    std::string rows;          // webTextRows' answer
    uint8_t rowsCells[TextColumns * TextRows * 2];  // the cells it was made of
};
Display display;

EM_JS(void, pageVideoMode, (int mode), { Module.page.videoMode(mode); });
EM_JS(void, pageFrame, (int changed), { Module.page.frame(changed); });

}  // namespace

bool pictureShown() { return display.mode == 0x13; }

}  // namespace web

using namespace web;

void backendVideoMode(uint8_t mode) {
    display.mode = mode;
    // Nothing to take until the new mode's first frame, which the page draws whole.
    display.latestNumber = display.shownNumber = 0;
    display.changedTop = 0, display.changedBottom = TextHeight;
    pageVideoMode(mode);
}

void backendPresent(const ScanFrame& frame) {
    if (frame.changed) {
        // The rows that changed since the canvas was drawn: those of every frame since.
        if (display.changedTop == display.changedBottom) display.changedTop = frame.changedTop, display.changedBottom = frame.changedBottom;
        else display.changedTop = std::min<int32_t>(display.changedTop, frame.changedTop), display.changedBottom = std::max<int32_t>(display.changedBottom, frame.changedBottom);
        display.changedBottom = std::min<int32_t>(display.changedBottom, frame.height);
        display.width = frame.width, display.height = frame.height;
        size_t row = frame.width;
        std::memcpy(display.pixels + frame.changedTop * row, frame.pixels + frame.changedTop * row, (frame.changedBottom - frame.changedTop) * row);
        std::memcpy(display.dac, frame.dac, sizeof display.dac);
        display.latestNumber++;
    }
    pageFrame(frame.changed);
}

// The console's bytes are on the screen through the core's ANSI driver.
long backendConsoleWrite(const uint8_t*, size_t count) { return long(count); }

// The newest frame as RGBA (6-bit levels widened as v << 2 | v >> 4), 320 x
// 200 in mode 13h and 720 x 400 in text mode, or null when the canvas
// already shows it. Only the rows that changed since the last one are
// converted (webFrameBand says which); the others hold what they held.
extern "C" EMSCRIPTEN_KEEPALIVE const uint8_t* webTakeFrame() {
    if (display.latestNumber == display.shownNumber) return nullptr;
    display.shownNumber = display.latestNumber;
    display.band[0] = display.changedTop, display.band[1] = display.changedBottom;
    display.changedTop = display.changedBottom = 0;
    uint32_t colours[256];
    for (int i = 0; i < 256; i++) {
        const uint8_t* c = display.dac + 3 * i;
        colours[i] = uint32_t(dacLevelTo8(c[0])) | uint32_t(dacLevelTo8(c[1])) << 8 |
                     uint32_t(dacLevelTo8(c[2])) << 16 | 0xFF000000u;  // RGBA in memory
    }
    uint32_t* out = reinterpret_cast<uint32_t*>(display.rgba);
    for (int i = display.band[0] * display.width; i < display.band[1] * display.width; i++)
        out[i] = colours[display.pixels[i]];
    return display.rgba;
}

// The rows [top, bottom) of the frame webTakeFrame last converted, as two
// 32-bit numbers.
extern "C" EMSCRIPTEN_KEEPALIVE const int32_t* webFrameBand() { return display.band; }

// Text mode's 80 x 25 cells, character and attribute (B800:0000).
extern "C" EMSCRIPTEN_KEEPALIVE const uint8_t* webTextCells() { return textCells(); }

// The 25 rows of text mode's cells as UTF-8 text, each without its trailing
// spaces, one line each.
extern "C" EMSCRIPTEN_KEEPALIVE const char* webTextRows() {
    const uint8_t* cells = textCells();
    // Asked again at every turn of the cursor's blink, mostly of the same cells.
    if (!display.rows.empty() && std::memcmp(cells, display.rowsCells, sizeof display.rowsCells) == 0) return display.rows.c_str();
    std::memcpy(display.rowsCells, cells, sizeof display.rowsCells);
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
