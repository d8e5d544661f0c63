// SDL video on POSIX systems: X11 or Wayland, as DISPLAY and WAYLAND_DISPLAY
// name them, unless SDL_VIDEODRIVER names a driver.
#include <SDL.h>
#include <cstdio>
#include <cstdlib>

#include "machine/host/internal.h"

const char* host::videoStart(char* reason, int size) {
    const char* x11 = getenv("DISPLAY");
    const char* wayland = getenv("WAYLAND_DISPLAY");
    const char* driver = getenv("SDL_VIDEODRIVER");
    if (driver && !*driver) driver = nullptr;  // set but empty: no driver named, as SDL takes it
    bool hasX11 = x11 && *x11, hasWayland = wayland && *wayland;
    if (!driver && !hasX11 && !hasWayland) {
        snprintf(reason, size_t(size), "no graphical display (DISPLAY and WAYLAND_DISPLAY are not set)");
        return nullptr;
    }
    // Only the kind of display named, so that the other one's library does not
    // complain on standard error when the named one does not answer.
    if (!driver && hasX11 != hasWayland) SDL_SetHint(SDL_HINT_VIDEODRIVER, hasX11 ? "x11" : "wayland");
    const char* name = hasX11 ? x11 : wayland;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        if (driver)
            snprintf(reason, size_t(size), "%s", SDL_GetError());
        else
            snprintf(reason, size_t(size), "the display %s does not answer (%s)", name, SDL_GetError());
        return nullptr;
    }
    // SDL falls back to drivers that show nothing when the display does not answer.
    const char* current = SDL_GetCurrentVideoDriver();
    if (!driver && showsNothing(current)) {
        if (hasX11 && hasWayland)
            snprintf(reason, size_t(size), "neither the display %s nor %s answers", x11, wayland);
        else
            snprintf(reason, size_t(size), "the display %s does not answer", name);
        return nullptr;
    }
    return driver ? current : name;
}

namespace {
Uint32 wakeType = 0;
}

void host::eventsWaitStart() { wakeType = SDL_RegisterEvents(1); }

// SDL's wait ends at a display event or one pushed from another thread.
bool host::eventsWait(int timeoutMs) { return SDL_WaitEventTimeout(nullptr, timeoutMs) != 0; }

void host::eventsWake() {
    SDL_Event e{};
    e.type = wakeType;
    SDL_PushEvent(&e);
}
