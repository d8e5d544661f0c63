// The display: an SDL2 window while mode 13h is set, owned by the main thread.
//
// At every retrace the CPU thread publishes the finished frame (Screen and
// DAC) and wakes the main thread, which shows the newest frame when it
// differs from the one on screen, at the monitor's own refresh (vsync where
// the renderer has it). The picture goes through these stages:
//   1. 320 x 200 colour indices, 8 bits each (Screen);
//   2. through the DAC, 6-bit levels widened to 8 (v << 2 | v >> 4), into a
//      320 x 200 streaming texture;
//   3. scaled up by whole numbers with nearest-neighbour, to the smallest size
//      at least as large as the picture's place in the window (sharp pixels);
//   4. fitted with linear filtering into a 4:3 letterbox in the middle of
//      the window (320 x 200 with the VGA's tall pixels), black around it.
// Sizes are those of the drawable, so that HiDPI displays get every pixel.
// A double click toggles full screen: every key belongs to the program.
#include <SDL.h>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "machine/backend.h"
#include "machine/host/host.h"
#include "machine/host/internal.h"
#include "machine/machine.h"

namespace host {
namespace {

constexpr int Width = 320, Height = 200;
constexpr int DefaultWidth = 960, DefaultHeight = 720;

struct Frame {
    uint8_t screen[Width * Height];
    uint8_t dac[768];
};

struct Window {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* frame = nullptr;   // stage 2
    SDL_Texture* scaled = nullptr;  // stage 3
    int scaledWidth = 0, scaledHeight = 0;
};

struct Display {
    bool available = false;
    const char* title = "";
    Uint32 wakeEvent = 0;
    Window w;  // main thread

    // The newest frame, written by the CPU thread at each retrace.
    std::mutex frameMutex;
    Frame latest{};
    uint64_t latestNumber = 0;
    // The frame on screen (main thread).
    Frame shown{};
    uint64_t shownNumber = 0;

    // Requests of the CPU thread to open or close the window.
    std::mutex requestMutex;
    std::condition_variable requestDone;
    uint64_t requested = 0, served = 0;
    bool requestOpen = false, requestResult = false;

    std::atomic<bool> windowOpen{false}, finished{false}, wakePending{false};
    std::mutex finishMutex;
    std::condition_variable finishedChanged;

    std::atomic<uint64_t> emulated{0}, presented{0};
};
Display display;

void wakeMain() {
    if (!display.available) {
        std::lock_guard lock(display.finishMutex);
        display.finishedChanged.notify_all();
        return;
    }
    if (display.wakePending.exchange(true)) return;
    SDL_Event e{};
    e.type = display.wakeEvent;
    SDL_PushEvent(&e);
}

SDL_Rect letterbox(int width, int height) {
    SDL_Rect r;
    if (width * 3 > height * 4) {
        r.h = height;
        r.w = height * 4 / 3;
    } else {
        r.w = width;
        r.h = width * 3 / 4;
    }
    r.x = (width - r.w) / 2;
    r.y = (height - r.h) / 2;
    return r;
}

void convertFrame(const Frame& f) {
    uint32_t palette[256];
    for (int i = 0; i < 256; i++) {
        uint32_t c[3];
        for (int k = 0; k < 3; k++) {
            uint32_t v = f.dac[i * 3 + k] & 63;
            c[k] = (v << 2) | (v >> 4);
        }
        palette[i] = 0xFF000000u | (c[0] << 16) | (c[1] << 8) | c[2];
    }
    void* pixels;
    int pitch;
    if (SDL_LockTexture(display.w.frame, nullptr, &pixels, &pitch) != 0) return;
    for (int y = 0; y < Height; y++) {
        uint32_t* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) + y * pitch);
        const uint8_t* src = f.screen + y * Width;
        for (int x = 0; x < Width; x++) row[x] = palette[src[x]];
    }
    SDL_UnlockTexture(display.w.frame);
}

// Stage 3: the nearest-neighbour copy at whole multiples, or null when the
// letterbox is itself a whole multiple (or the renderer has no targets).
SDL_Texture* prescaled(const SDL_Rect& box) {
    Window& w = display.w;
    int sx = (box.w + Width - 1) / Width, sy = (box.h + Height - 1) / Height;
    if ((sx * Width == box.w && sy * Height == box.h) || !SDL_RenderTargetSupported(w.renderer)) return nullptr;
    if (!w.scaled || w.scaledWidth != sx * Width || w.scaledHeight != sy * Height) {
        if (w.scaled) SDL_DestroyTexture(w.scaled);
        w.scaled = SDL_CreateTexture(w.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET,
                                     sx * Width, sy * Height);
        if (!w.scaled) return nullptr;
        SDL_SetTextureScaleMode(w.scaled, SDL_ScaleModeLinear);
        w.scaledWidth = sx * Width;
        w.scaledHeight = sy * Height;
    }
    SDL_SetRenderTarget(w.renderer, w.scaled);
    SDL_RenderCopy(w.renderer, w.frame, nullptr, nullptr);
    SDL_SetRenderTarget(w.renderer, nullptr);
    return w.scaled;
}

void render() {
    Window& w = display.w;
    convertFrame(display.shown);
    int width, height;
    SDL_GetRendererOutputSize(w.renderer, &width, &height);
    SDL_Rect box = letterbox(width, height);
    SDL_Texture* scaled = prescaled(box);
    SDL_SetRenderDrawColor(w.renderer, 0, 0, 0, 255);
    SDL_RenderClear(w.renderer);
    SDL_RenderCopy(w.renderer, scaled ? scaled : w.frame, nullptr, &box);
    SDL_RenderPresent(w.renderer);
    display.presented.fetch_add(1);
}

// Shows the newest frame if it differs from the one on screen (or always).
void presentNewest(bool always) {
    if (!display.w.window) return;
    {
        std::lock_guard lock(display.frameMutex);
        if (display.latestNumber == display.shownNumber && !always) return;
        bool same = memcmp(&display.latest, &display.shown, sizeof(Frame)) == 0;
        display.shownNumber = display.latestNumber;
        if (same && !always) return;
        display.shown = display.latest;
    }
    render();
}

void closeWindow() {
    Window& w = display.w;
    if (w.scaled) SDL_DestroyTexture(w.scaled);
    if (w.frame) SDL_DestroyTexture(w.frame);
    if (w.renderer) SDL_DestroyRenderer(w.renderer);
    if (w.window) SDL_DestroyWindow(w.window);
    w = Window{};
    display.windowOpen = false;
}

// 960 x 720, or the largest 4:3 size that fits the usable area of the display.
void defaultSize(int& width, int& height) {
    width = DefaultWidth;
    height = DefaultHeight;
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0) return;
    if (width > usable.w || height > usable.h) {
        width = std::min(usable.w, usable.h * 4 / 3);
        height = width * 3 / 4;
    }
}

bool openWindow() {
    Window& w = display.w;
    if (w.window) return true;
    int width, height;
    defaultSize(width, height);
    w.window = SDL_CreateWindow(display.title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                                SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (w.window) {
        SDL_SetWindowMinimumSize(w.window, Width, Height * 6 / 5);
        w.renderer = SDL_CreateRenderer(w.window, -1, SDL_RENDERER_PRESENTVSYNC);
        if (!w.renderer) w.renderer = SDL_CreateRenderer(w.window, -1, 0);
    }
    if (w.renderer)
        w.frame = SDL_CreateTexture(w.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, Width, Height);
    if (!w.frame) {
        fprintf(stderr, "%s: cannot open a window for mode 13h: %s\n", display.title, SDL_GetError());
        closeWindow();
        return false;
    }
    SDL_SetTextureScaleMode(w.frame, SDL_ScaleModeNearest);
    {
        std::lock_guard lock(display.frameMutex);
        memset(&display.latest, 0, sizeof(Frame));
        display.shown = display.latest;
        display.shownNumber = display.latestNumber;
    }
    render();
    display.windowOpen = true;
    return true;
}

void serveRequest() {
    std::unique_lock lock(display.requestMutex);
    if (display.served == display.requested) return;
    display.requestResult = display.requestOpen ? openWindow() : (closeWindow(), true);
    display.served = display.requested;
    display.requestDone.notify_all();
}

void toggleFullScreen() {
    SDL_Window* window = display.w.window;
    bool full = SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP;
    SDL_SetWindowFullscreen(window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
}

bool hasKeyboardFocus() { return display.w.window && SDL_GetKeyboardFocus() == display.w.window; }

void handle(const SDL_Event& e, bool& redraw) {
    switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        // Keys released or pressed by SDL itself when the focus moves are no
        // keys of the user; by the time they are read the focus has gone.
        if (hasKeyboardFocus())
            windowKey(e.key.keysym.scancode, e.type == SDL_KEYDOWN, e.key.repeat != 0);
        break;
    case SDL_MOUSEBUTTONDOWN:
        if (e.button.button == SDL_BUTTON_LEFT && e.button.clicks == 2 && display.w.window) toggleFullScreen();
        break;
    case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) {
            sendScanCode(0x01);  // Escape, pressed and released
            sendScanCode(0x81);
        } else if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
            redraw = true;
        }
        break;
    default:
        if (e.type == display.wakeEvent) {
            display.wakePending = false;
            serveRequest();
        }
        break;
    }
}

// A program that does not end within this time after a signal is ended here.
constexpr int64_t StopGraceNs = 3'000'000'000;

void forceStopIfStuck(int64_t& firstSeen) {
    if (stopSignal() == 0) return;
    if (firstSeen == 0) firstSeen = nowNs();
    if (nowNs() - firstSeen < StopGraceNs) return;
    terminalRestore();
    _exit(128 + stopSignal());
}

}  // namespace

bool displayAvailable() { return display.available; }
bool windowIsKeyboard() { return display.windowOpen; }

bool displayStart(const char* title, const char** why) {
    display.title = title;
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    const char* x11 = getenv("DISPLAY");
    const char* wayland = getenv("WAYLAND_DISPLAY");
    const char* driver = getenv("SDL_VIDEODRIVER");
    if (!driver && (!x11 || !*x11) && (!wayland || !*wayland)) {
        *why = "no graphical display (DISPLAY and WAYLAND_DISPLAY are not set)";
        return false;
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        *why = SDL_GetError();
        return false;
    }
    display.wakeEvent = SDL_RegisterEvents(1);
    display.available = true;
    return true;
}

void displayLoop() {
    int64_t stopSeen = 0;
    if (!display.available) {
        std::unique_lock lock(display.finishMutex);
        while (!display.finished) {
            display.finishedChanged.wait_for(lock, std::chrono::milliseconds(250));
            forceStopIfStuck(stopSeen);
        }
        return;
    }
    while (!display.finished) {
        SDL_Event e;
        bool redraw = false;
        if (SDL_WaitEventTimeout(&e, 250)) {
            do handle(e, redraw);
            while (SDL_PollEvent(&e));
        }
        presentNewest(redraw);
        forceStopIfStuck(stopSeen);
    }
}

void displayFinish() {
    display.finished = true;
    wakeMain();
}

void displayStop() {
    if (!display.available) return;
    closeWindow();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

bool displaySetWindow(bool open) {
    if (!display.available) return !open;
    std::unique_lock lock(display.requestMutex);
    display.requestOpen = open;
    uint64_t number = ++display.requested;
    lock.unlock();
    wakeMain();
    lock.lock();
    display.requestDone.wait(lock, [&] { return display.served >= number; });
    return display.requestResult;
}

}  // namespace host

using namespace host;

HostFrameCounts hostFrameCounts() { return {display.emulated, display.presented, lateRetraces()}; }

void backendVideoMode(uint8_t mode) {
    checkStop();
    if (mode == 0x13) {
        if (!displaySetWindow(true)) dosExit(1);
    } else {
        displaySetWindow(false);
        terminalClearScreen();
    }
}

void backendPresent(const uint8_t* screen, const uint8_t* dac) {
    checkStop();
    keyboardDeliverDue();
    display.emulated.fetch_add(1);
    if (!display.windowOpen) return;
    {
        std::lock_guard lock(display.frameMutex);
        memcpy(display.latest.screen, screen, sizeof display.latest.screen);
        memcpy(display.latest.dac, dac, sizeof display.latest.dac);
        display.latestNumber++;
    }
    wakeMain();
}
