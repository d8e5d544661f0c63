// Sound: an SDL2 audio device, opened only when the program asks for one:
// mono, signed 16-bit, at the rate asked; the callback of SDL's audio thread
// pulls the samples. SDL_AUDIODRIVER=disk records to a file instead.
//
// Closing waits for SDL's audio thread, which a stalled device (a sink whose
// writes block) never lets go: the close runs on a thread of its own and is
// waited for a moment only. A device left so is silenced first, and never
// pulls again.
#include <SDL.h>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <thread>

#include "machine/backend.h"
#include "machine/host/internal.h"

namespace host {
namespace {

// How long a close waits for the device to let go.
constexpr auto CloseWait = std::chrono::milliseconds(500);

// What the device's callback reads: its own, so that a device left open
// never sees the next one's.
struct Stream {
    void (*pull)(int16_t*, int) = nullptr;
    bool closed = false;  // under the device's lock
};

struct SdlAudio {
    bool initTried = false, initialised = false;
    SDL_AudioDeviceID device = 0;
    Stream* stream = nullptr;
    bool deviceLeftOpen = false;
    char failure[160] = "";
};
SdlAudio sdlAudio;

bool initialise() {
    if (!sdlAudio.initTried) {
        sdlAudio.initTried = true;
        {
            QuietStandardError quiet;
            sdlAudio.initialised = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
        }
        if (!sdlAudio.initialised) snprintf(sdlAudio.failure, sizeof sdlAudio.failure, "%s", SDL_GetError());
        const char* driver = sdlAudio.initialised ? SDL_GetCurrentAudioDriver() : nullptr;
        // The dummy driver plays nothing: no device.
        if (sdlAudio.initialised && (!driver || strcmp(driver, "dummy") == 0)) {
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            sdlAudio.initialised = false;
            snprintf(sdlAudio.failure, sizeof sdlAudio.failure, "the dummy driver plays nothing");
        }
    }
    return sdlAudio.initialised;
}

void callback(void* userdata, Uint8* samples, int bytes) {
    auto* stream = static_cast<Stream*>(userdata);
    if (stream->closed)
        memset(samples, 0, size_t(bytes));
    else
        stream->pull(reinterpret_cast<int16_t*>(samples), bytes / int(sizeof(int16_t)));
}

}  // namespace

bool audioShutdown() {
    backendAudioClose();
    if (sdlAudio.deviceLeftOpen) return false;
    if (sdlAudio.initialised) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    sdlAudio.initialised = false;
    return true;
}

}  // namespace host

using namespace host;

bool backendAudioAvailable() { return initialise(); }

const char* backendAudioFailure() { return sdlAudio.failure; }

bool backendAudioOpen(int rate, void (*pull)(int16_t*, int)) {
    if (sdlAudio.device || !initialise()) return false;
    SDL_AudioSpec want{}, have{};
    want.freq = rate;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = 512;
    want.callback = callback;
    auto* stream = new Stream{pull};
    want.userdata = stream;
    {
        QuietStandardError quiet;
        sdlAudio.device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    }
    if (!sdlAudio.device) {
        delete stream;
        snprintf(sdlAudio.failure, sizeof sdlAudio.failure, "%s", SDL_GetError());
        return false;
    }
    sdlAudio.stream = stream;
    SDL_PauseAudioDevice(sdlAudio.device, 0);
    return true;
}

void backendAudioClose() {
    if (!sdlAudio.device) return;
    SDL_AudioDeviceID device = sdlAudio.device;
    Stream* stream = sdlAudio.stream;
    SDL_LockAudioDevice(device);  // held only around the callback, never in the device's writes
    stream->closed = true;
    SDL_UnlockAudioDevice(device);
    std::promise<void> closing;
    std::future<void> closed = closing.get_future();
    std::thread([device, stream, closing = std::move(closing)]() mutable {
        SDL_CloseAudioDevice(device);
        delete stream;
        closing.set_value();
    }).detach();
    if (closed.wait_for(CloseWait) != std::future_status::ready) sdlAudio.deviceLeftOpen = true;
    sdlAudio.device = 0;
    sdlAudio.stream = nullptr;
}
