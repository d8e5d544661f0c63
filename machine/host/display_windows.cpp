// SDL video on Windows: the desktop, through SDL's Windows driver unless
// SDL_VIDEODRIVER names another.
//
// Under Wine, Direct3D is wined3d drawing through the host's OpenGL, which
// costs a core where that OpenGL renders on the CPU (llvmpipe, as under
// Xvfb), and hides which renderer it is. SDL's OpenGL renderer there is the
// same OpenGL a step nearer, and names it, so that picture.cpp takes its
// own CPU path for a software rasteriser, as on Linux. A renderer named in
// SDL_RENDER_DRIVER still wins.
#include <SDL.h>
#include <cstdio>
#include <cstdlib>

#include "machine/host/internal.h"

// Last: it defines far and near, which the machine's headers use as names.
#include <windows.h>

namespace {

HANDLE wake = nullptr;

bool underWine() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

}  // namespace

const char* host::videoStart(char* reason, int size) {
    if (underWine()) SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengl");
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

void host::eventsWaitStart() { wake = CreateEventW(nullptr, FALSE, FALSE, nullptr); }

// SDL's own wait sets a window timer for every timeout and reads the queue
// several times over: under Wine each is a round trip to its server, about
// fourteen a frame. One wait on the queue and the wake event does with one,
// and SDL reads the queue only when something is in it.
bool host::eventsWait(int timeoutMs) {
    DWORD woke = MsgWaitForMultipleObjectsEx(1, &wake, DWORD(timeoutMs), QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    return woke == WAIT_OBJECT_0 + 1 || woke == WAIT_FAILED || SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
}

void host::eventsWake() { SetEvent(wake); }
