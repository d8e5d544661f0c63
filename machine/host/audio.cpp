// Sound: an SDL2 audio device, opened only when the program asks for one:
// mono, signed 16-bit, at the rate asked; the callback of SDL's audio thread
// pulls the samples. SDL_AUDIODRIVER=disk records to a file instead.
#include <SDL.h>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "machine/backend.h"
#include "machine/host/internal.h"

namespace host {
namespace {

struct SdlAudio {
    bool initTried = false, initialised = false;
    SDL_AudioDeviceID device = 0;
    void (*pull)(int16_t*, int) = nullptr;
    char failure[160] = "";
};
SdlAudio sdlAudio;

// Sound libraries below SDL (ALSA's among them) write their own complaints
// on standard error while devices are probed; the machine says what matters
// in one line of its own, so they are silenced for the probe.
struct QuietStandardError {
    int saved = -1;
    QuietStandardError() {
        fflush(stderr);
        saved = dup(STDERR_FILENO);
        int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null >= 0) {
            dup2(null, STDERR_FILENO);
            close(null);
        }
    }
    ~QuietStandardError() {
        if (saved < 0) return;
        fflush(stderr);
        dup2(saved, STDERR_FILENO);
        close(saved);
    }
};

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

void callback(void*, Uint8* stream, int bytes) {
    sdlAudio.pull(reinterpret_cast<int16_t*>(stream), bytes / int(sizeof(int16_t)));
}

}  // namespace

void audioShutdown() {
    backendAudioClose();
    if (sdlAudio.initialised) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    sdlAudio.initialised = false;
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
    sdlAudio.pull = pull;
    {
        QuietStandardError quiet;
        sdlAudio.device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    }
    if (!sdlAudio.device) {
        snprintf(sdlAudio.failure, sizeof sdlAudio.failure, "%s", SDL_GetError());
        return false;
    }
    SDL_PauseAudioDevice(sdlAudio.device, 0);
    return true;
}

void backendAudioClose() {
    if (sdlAudio.device) SDL_CloseAudioDevice(sdlAudio.device);
    sdlAudio.device = 0;
}
