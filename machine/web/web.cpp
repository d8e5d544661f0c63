// Entry on the web backend. The page makes one instance of the program's
// WebAssembly module per run and calls main, which runs the program on the
// machine; the program gives the browser its thread at every wait. When it
// ends, the page is told its exit code and may start a fresh instance (run
// again, or another file).
#include <emscripten.h>

#include "machine/backend.h"
#include "machine/core.h"
#include "machine/web/internal.h"
#include "machine/web/web.h"

namespace {

EM_JS(void, pageStarted, (), { Module.page.started(); });
EM_JS(void, pageEnded, (int code), { Module.page.ended(code); });

}  // namespace

int webMain(void (*program)()) {
    web::clockStart();
    machineReset();  // power-on: the VGA has mode 13h, which the page can always show
    pageStarted();   // the keys typed while the page loaded reach the keyboard now
    int code = machineRun(program, "");
    machineShowConsole();  // ended in mode 13h: the console's text mode, what the program wrote there
    // What the program wrote last reaches the screen at the next frame
    // boundary: the page keeps that screen once the program has ended.
    waitUntil(frameStartClock(frameAtClock(backendClock()) + 1));
    pageEnded(code);
    return code;
}
