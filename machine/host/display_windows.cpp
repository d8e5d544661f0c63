// SDL video on Windows: the desktop, through SDL's Windows driver unless
// SDL_VIDEODRIVER names another.
#include <SDL.h>
#include <cstdio>
#include <cstdlib>

#include "machine/host/internal.h"

const char* host::videoStart(char* reason, int size) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        snprintf(reason, size_t(size), "%s", SDL_GetError());
        return nullptr;
    }
    // SDL falls back to drivers that show nothing when the desktop's does not start.
    const char* driver = getenv("SDL_VIDEODRIVER");
    const char* current = SDL_GetCurrentVideoDriver();
    if (driver && *driver) return current;
    if (showsNothing(current)) {
        snprintf(reason, size_t(size), "the desktop's display does not start (SDL took its %s driver)",
                 current);
        return nullptr;
    }
    return "of the desktop";
}
