// The display: the page's canvas while mode 13h is set, the terminal
// otherwise.
//
// At every frame boundary the core hands over the frame; the newest one that
// differs from the one before is kept. The page's animation frame takes it
// (webTakeFrame) when it is newer than the picture on the canvas and draws
// it: the newest frame wins, and none waits longer than one animation frame.
#include <emscripten.h>
#include <cstring>

#include "machine/backend.h"
#include "machine/frame.h"
#include "machine/web/internal.h"

namespace web {
namespace {

struct Display {
    uint8_t mode = 0x03;
    Frame latest{};            // the newest frame that differs from the one before
    uint64_t latestNumber = 0;
    uint64_t shownNumber = 0;  // the one on the canvas
    uint8_t rgba[320 * 200 * 4];
};
Display display;

EM_JS(void, pageVideoMode, (int mode), { Module.page.videoMode(mode); });
EM_JS(void, pageFrame, (), { Module.page.frame(); });

}  // namespace

bool pictureShown() { return display.mode == 0x13; }

}  // namespace web

using namespace web;

void backendVideoMode(uint8_t mode) {
    if (mode == 0x13 && display.mode != 0x13) keyboardTextModeEnds();
    display.mode = mode;
    // A new mode starts from a black picture.
    std::memset(&display.latest, 0, sizeof display.latest);
    display.latestNumber = display.shownNumber = 0;
    pageVideoMode(mode);
}

void backendPresent(const ScanFrame& frame) {
    if (frame.width != 320) return;  // text mode is on the terminal
    if (frame.changed) {
        std::memcpy(display.latest.screen, frame.pixels, sizeof display.latest.screen);
        std::memcpy(display.latest.dac, frame.dac, sizeof display.latest.dac);
        display.latestNumber++;
    }
    pageFrame();
}

// The newest frame as 320 x 200 RGBA (6-bit levels widened as v << 2 | v >> 4),
// or null when the canvas already shows it.
extern "C" EMSCRIPTEN_KEEPALIVE const uint8_t* webTakeFrame() {
    if (display.latestNumber == display.shownNumber) return nullptr;
    display.shownNumber = display.latestNumber;
    uint32_t colours[256];
    for (int i = 0; i < 256; i++) {
        const uint8_t* c = display.latest.dac + 3 * i;
        colours[i] = uint32_t(dacLevelTo8(c[0])) | uint32_t(dacLevelTo8(c[1])) << 8 |
                     uint32_t(dacLevelTo8(c[2])) << 16 | 0xFF000000u;  // RGBA in memory
    }
    uint32_t* out = reinterpret_cast<uint32_t*>(display.rgba);
    for (int i = 0; i < 320 * 200; i++) out[i] = colours[display.latest.screen[i]];
    return display.rgba;
}
