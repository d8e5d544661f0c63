// SDL video on POSIX systems: X11 or Wayland, as DISPLAY and WAYLAND_DISPLAY
// name them, unless SDL_VIDEODRIVER names a driver.
//
// On X11, SDL_PushEvent on the CPU thread wakes the main thread by an event
// that SDL sends to a window, over a connection of its own. The main thread
// may destroy that window first (text mode closes it, the end of the run
// does): the X server then answers BadWindow, and Xlib's default handler,
// to which SDL's chains, ends the process with exit code 1. An event sent
// to a window that is gone was for no one, so that error is let go; every
// other X error takes its course.
#include <SDL.h>
#include <cstdio>
#include <cstdlib>

#include "machine/host/internal.h"

#ifdef SDL_VIDEO_DRIVER_X11
#include <X11/Xlib.h>
#include <X11/Xproto.h>

namespace {

XErrorHandler nextErrorHandler = nullptr;

int onXError(Display* display, XErrorEvent* error) {
    if (error->error_code == BadWindow && error->request_code == X_SendEvent) return 0;
    return nextErrorHandler(display, error);
}

// Before SDL starts X11: SDL puts its own handler before this one, which it
// passes errors on to, and puts this one back when it stops, before its
// connections close (where the error is read). Xlib's handler is one for the
// process; SDL loads the same library.
void letSendsToGoneWindowsGo() {
    void* xlib = SDL_LoadObject("libX11.so.6");
    auto setHandler = xlib
        ? reinterpret_cast<XErrorHandler (*)(XErrorHandler)>(SDL_LoadFunction(xlib, "XSetErrorHandler"))
        : nullptr;
    if (setHandler && !nextErrorHandler) nextErrorHandler = setHandler(onXError);
}

}  // namespace
#else
namespace {
void letSendsToGoneWindowsGo() {}
}  // namespace
#endif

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
    if (hasX11) letSendsToGoneWindowsGo();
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
