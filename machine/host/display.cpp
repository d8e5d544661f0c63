// The display: an SDL2 window, owned by the main thread. Where the console
// is (displaySetConsole): with the window as the console it opens at start
// and shows the whole run, text mode and mode 13h, then keeps the last
// screen after the program has ended until a key, a click or its closing;
// with the terminal as the console it is open only while mode 13h is set.
//
// At every frame the core scans out, the CPU thread publishes the frame
// (DAC indices and DAC) if the core says it changed. The main thread shows
// the newest frame when it is not the one on screen, at the monitor's own
// refresh (picture.cpp draws it): it sleeps to the refresh, and is woken by a
// frame only when it waits for one. A double click toggles
// full screen: every key belongs to the program.
#include <SDL.h>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "machine/backend.h"
#include "machine/core.h"
#include "machine/cp437.h"
#include "machine/frame.h"
#include "machine/host/host.h"
#include "machine/host/internal.h"
#include "machine/machine.h"

namespace host {
namespace {

constexpr int DefaultWidth = 960, DefaultHeight = 720;

struct Window {
    SDL_Window* window = nullptr;
    int64_t refreshNs = 0;  // the monitor's, when the picture has no vsync
    int64_t nextPresentNs = 0;
};

struct SdlDisplay {
    bool available = false;
    bool console = false;  // the window is the console: it shows the whole run
    const char* title = "";
    Window w;  // main thread

    // The newest frame, written by the CPU thread at each scan-out that changed it.
    std::mutex frameMutex;
    WindowFrame latest{};
    std::atomic<uint64_t> latestNumber{0};
    // The frame on screen (main thread).
    WindowFrame shown{};
    uint64_t shownNumber = 0;

    // Requests of the CPU thread to open or close the window.
    std::mutex requestMutex;
    std::condition_variable requestDone;
    uint64_t requested = 0, served = 0;
    bool requestOpen = false, requestResult = false;

    std::atomic<bool> windowOpen{false}, finished{false}, wakePending{false};
    std::atomic<bool> framesWake{false};  // the main thread waits for a new frame
    // After the program's end: the window keeps the last screen until the user ends the hold.
    std::atomic<bool> holding{false}, holdEnded{false};
    bool holdTitled = false;  // main thread: the title says so
    // SDL waits for events without polling only while a window is open:
    // without one the main thread waits here for a wake.
    std::mutex wakeMutex;
    std::condition_variable woken;

    std::atomic<uint64_t> emulated{0}, presented{0};
    void (*observer)(int64_t) = nullptr;  // CPU thread: each frame that differs from the one before
};
SdlDisplay sdlDisplay;

// Copies a frame's pixels (only as many as it has) and DAC into to.
void keep(WindowFrame& to, uint16_t width, uint16_t height, const uint8_t* pixels, const uint8_t* dac) {
    to.width = width;
    to.height = height;
    memcpy(to.pixels, pixels, size_t(width) * height);
    memcpy(to.dac, dac, sizeof to.dac);
}

void wakeMain() {
    if (sdlDisplay.wakePending.exchange(true)) return;
    if (sdlDisplay.available) eventsWake();
    std::lock_guard lock(sdlDisplay.wakeMutex);
    sdlDisplay.woken.notify_all();
}

// Without a window: until a wake, or a while (SDL's own events are looked at then).
void waitForWake() {
    std::unique_lock lock(sdlDisplay.wakeMutex);
    sdlDisplay.woken.wait_for(lock, std::chrono::seconds(1), [] { return sdlDisplay.wakePending.load(); });
}

void show() {
    Window& w = sdlDisplay.w;
    if (w.refreshNs) {
        int64_t now = nowNs();
        w.nextPresentNs = std::max(w.nextPresentNs + w.refreshNs, now);
    }
    pictureShow(sdlDisplay.shown);
    sdlDisplay.presented.fetch_add(1);
}

// Shows the newest frame if it is not the one on screen (or always).
void presentNewest(bool always) {
    if (!sdlDisplay.w.window) return;
    {
        std::lock_guard lock(sdlDisplay.frameMutex);
        if (sdlDisplay.latestNumber == sdlDisplay.shownNumber && !always) return;
        sdlDisplay.shownNumber = sdlDisplay.latestNumber;
        keep(sdlDisplay.shown, sdlDisplay.latest.width, sdlDisplay.latest.height, sdlDisplay.latest.pixels,
             sdlDisplay.latest.dac);
    }
    show();
}

void closeWindow() {
    if (sdlDisplay.w.window) {
        SDL_EnableScreenSaver();
        SDL_ShowCursor(SDL_ENABLE);
    }
    pictureClose();
    sdlDisplay.w = Window{};
    sdlDisplay.windowOpen = false;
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

int64_t refreshOf(SDL_Window* window) {
    SDL_DisplayMode mode;
    int hz = SDL_GetCurrentDisplayMode(std::max(0, SDL_GetWindowDisplayIndex(window)), &mode) == 0
        ? mode.refresh_rate
        : 0;
    return 1'000'000'000 / (hz > 0 ? hz : 60);
}

bool openWindow() {
    Window& w = sdlDisplay.w;
    if (w.window) return true;
    int width, height;
    defaultSize(width, height);
    w.window = pictureOpen(sdlDisplay.title, width, height);
    if (!w.window) {
        fprintf(stderr, "%s: cannot open a window: %s\n", sdlDisplay.title, SDL_GetError());
        return false;
    }
    SDL_DisableScreenSaver();  // a show: the screen stays on while the window is up
    w.refreshNs = pictureHasVsync() ? 0 : refreshOf(w.window);
    {
        std::lock_guard lock(sdlDisplay.frameMutex);
        sdlDisplay.latest = WindowFrame{};
        sdlDisplay.latest.width = 320;  // black until the first frame
        sdlDisplay.latest.height = 200;
        sdlDisplay.shown = sdlDisplay.latest;
        sdlDisplay.shownNumber = sdlDisplay.latestNumber;
    }
    show();
    sdlDisplay.windowOpen = true;
    return true;
}

void serveRequest() {
    std::unique_lock lock(sdlDisplay.requestMutex);
    if (sdlDisplay.served == sdlDisplay.requested) return;
    sdlDisplay.requestResult = sdlDisplay.requestOpen ? openWindow() : (closeWindow(), true);
    sdlDisplay.served = sdlDisplay.requested;
    sdlDisplay.requestDone.notify_all();
}

void toggleFullScreen() {
    SDL_Window* window = sdlDisplay.w.window;
    bool full = SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP;
    SDL_SetWindowFullscreen(window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    // Nothing points at the picture in full screen; in a window the pointer is the desktop's.
    SDL_ShowCursor(full ? SDL_ENABLE : SDL_DISABLE);
}

// The character the user's layout typed with a key going down: SDL's text
// input event, which follows the key's event before any other key's (0 for
// none). Ctrl and Alt (but AltGr) make no character of the layout's: the
// BIOS's own words for them stand.
char32_t typedWith(const SDL_Event& key) {
    SDL_Event text;
    if (key.key.keysym.mod & (KMOD_CTRL | KMOD_LALT)) return 0;
    if (SDL_PeepEvents(&text, 1, SDL_PEEKEVENT, SDL_KEYDOWN, SDL_TEXTINPUT) != 1 ||
        text.type != SDL_TEXTINPUT)
        return 0;
    return firstCharacter(text.text.text);
}

bool hasKeyboardFocus() { return sdlDisplay.w.window && SDL_GetKeyboardFocus() == sdlDisplay.w.window; }

// While the window holds the last screen, the user's input reaches no
// program: a key (not a repeat of one held), a click or the window's closing
// ends the hold. True when e was such input.
bool heldInput(const SDL_Event& e) {
    if (!sdlDisplay.holding) return false;
    bool close = e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE;
    bool press =
        (e.type == SDL_KEYDOWN && !e.key.repeat && hasKeyboardFocus()) || e.type == SDL_MOUSEBUTTONDOWN;
    if (close || press) {
        sdlDisplay.holdEnded = true;
        wakeCpu();
    }
    return close || e.type == SDL_KEYDOWN || e.type == SDL_KEYUP || e.type == SDL_MOUSEBUTTONDOWN;
}

void handle(const SDL_Event& e, bool& redraw) {
    if (heldInput(e)) return;
    switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        // SDL releases the keys held when the focus leaves; by the time those
        // releases are read the focus has gone: they are no keys of the user.
        if (hasKeyboardFocus())
            windowKey(e.key.keysym.scancode, e.type == SDL_KEYDOWN, e.type == SDL_KEYDOWN ? typedWith(e) : 0);
        break;
    case SDL_MOUSEBUTTONDOWN:
        if (e.button.button == SDL_BUTTON_LEFT && e.button.clicks == 2 && sdlDisplay.w.window)
            toggleFullScreen();
        break;
    case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) {
            sendKey(EscapeKey, true);  // pressed and released
            sendKey(EscapeKey, false);
        } else if (e.window.event == SDL_WINDOWEVENT_EXPOSED ||
                   e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
            redraw = true;
        }
        break;
    }
}

// How long the main thread waits for input with the window open: until the
// refresh when presentation keeps to it and one is not yet due (the frames
// that come meanwhile wait for it without waking anyone), else until a new
// frame wakes it.
int waitMs(bool redraw) {
    int64_t untilRefresh = sdlDisplay.w.nextPresentNs - nowNs();
    if (untilRefresh > 0) return int(untilRefresh / 1'000'000) + 1;
    if (redraw) return 0;
    sdlDisplay.framesWake = true;
    if (sdlDisplay.latestNumber != sdlDisplay.shownNumber) {  // published before the flag was seen
        sdlDisplay.framesWake = false;
        return 0;
    }
    return 250;
}

void pollEvents(bool& redraw) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) handle(e, redraw);
}

// What the CPU thread woke the main thread for: a request, the hold's title.
void woken() {
    if (!sdlDisplay.wakePending.exchange(false)) return;
    serveRequest();
    if (sdlDisplay.holding && !sdlDisplay.holdTitled && sdlDisplay.w.window) {
        std::string title = std::string(sdlDisplay.title) + " (ended: a key or a click closes)";
        SDL_SetWindowTitle(sdlDisplay.w.window, title.c_str());
        sdlDisplay.holdTitled = true;
    }
}

}  // namespace

bool displayAvailable() { return sdlDisplay.available; }
void displaySetConsole(bool window) { sdlDisplay.console = window; }
bool displayIsConsole() { return sdlDisplay.console; }
bool windowIsKeyboard() { return sdlDisplay.windowOpen; }

bool showsNothing(const char* driver) {
    return driver && (strcmp(driver, "offscreen") == 0 || strcmp(driver, "dummy") == 0);
}

namespace {

// Initialises SDL video; null when a window can be shown, else why not.
const char* startVideo() {
    static char reason[240];
    const char* name = videoStart(reason, sizeof reason);
    if (!name) return reason;
    // The picture needs 15 bits a pixel or more; fewer (a palette of 256
    // colours) would show it wrong or not at all.
    SDL_DisplayMode desktop;
    if (SDL_GetDesktopDisplayMode(0, &desktop) == 0 &&
        (SDL_BITSPERPIXEL(desktop.format) < 15 || SDL_ISPIXELFORMAT_INDEXED(desktop.format))) {
        snprintf(reason, sizeof reason, "the display %s has fewer than 15 bits a pixel", name);
        return reason;
    }
    return nullptr;
}

}  // namespace

bool displayIsSeen() { return sdlDisplay.available && !showsNothing(SDL_GetCurrentVideoDriver()); }

bool displayStart(const char* title, const char** why) {
    sdlDisplay.title = title;
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    // A window surface is the X server's shared memory, not another renderer.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    *why = startVideo();
    if (*why) {
        if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    eventsWaitStart();
    sdlDisplay.available = true;
    return true;
}

void displayLoop() {
    bool redraw = false;
    while (!sdlDisplay.finished) {
        if (!sdlDisplay.w.window) {
            waitForWake();  // without a window SDL waits for nothing
            if (sdlDisplay.available) pollEvents(redraw);
        } else if (eventsWait(waitMs(redraw))) {
            pollEvents(redraw);
        }
        woken();
        if (sdlDisplay.w.nextPresentNs <= nowNs()) {
            presentNewest(redraw);
            redraw = false;
        }
    }
}

void displayFinish() {
    sdlDisplay.finished = true;
    wakeMain();
}

void displayStop() {
    if (!sdlDisplay.available) return;
    closeWindow();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

bool displaySetWindow(bool open) {
    if (!sdlDisplay.available) return !open;
    std::unique_lock lock(sdlDisplay.requestMutex);
    sdlDisplay.requestOpen = open;
    uint64_t number = ++sdlDisplay.requested;
    lock.unlock();
    wakeMain();
    lock.lock();
    sdlDisplay.requestDone.wait(lock, [&] { return sdlDisplay.served >= number; });
    return sdlDisplay.requestResult;
}

}  // namespace host

using namespace host;

HostFrameCounts hostFrameCounts() { return {sdlDisplay.emulated, sdlDisplay.presented, lateFrames()}; }

void hostObserveNewFrames(void (*observer)(int64_t monotonicNs)) { sdlDisplay.observer = observer; }

void host::displayHold() {
    if (!sdlDisplay.console || !sdlDisplay.windowOpen || stopSignal() != 0) return;
    sdlDisplay.holding = true;
    machineShowConsole();  // ended in mode 13h: the console's text mode, what the program wrote there
    wakeMain();            // for the title
    // The screen as the program left it is scanned out at the next boundary,
    // and the frames go on (the cursor blinks) until the hold ends.
    while (!sdlDisplay.holdEnded && stopSignal() == 0)
        waitUntil(frameStartClock(frameAtClock(backendClock()) + 1));
}

void backendVideoMode(uint8_t mode) {
    checkStop();
    if (sdlDisplay.console) return;  // the window shows every mode, and the terminal is a log
    if (mode == 0x13) {
        if (!displaySetWindow(true)) dosExit(1);
    } else {
        displaySetWindow(false);
        terminalClearScreen();
    }
}

namespace host {
namespace {

// Hands a new picture to the main thread.
void publish(const ScanFrame& frame) {
    if (!sdlDisplay.windowOpen) return;
    {
        std::lock_guard lock(sdlDisplay.frameMutex);
        keep(sdlDisplay.latest, frame.width, frame.height, frame.pixels, frame.dac);
        sdlDisplay.latestNumber++;
    }
    if (sdlDisplay.observer) sdlDisplay.observer(nowNs());
    if (sdlDisplay.framesWake.exchange(false)) wakeMain();
}

}  // namespace
}  // namespace host

void backendPresent(const ScanFrame& frame) {
    checkStop();
    sdlDisplay.emulated.fetch_add(1);
    if (frame.changed) publish(frame);
}
