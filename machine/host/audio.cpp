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

struct Audio {
    bool initTried = false, initialised = false;
    SDL_AudioDeviceID device = 0;
    void (*pull)(int16_t*, int) = nullptr;
    char failure[160] = "";
};
Audio audio;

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
    if (!audio.initTried) {
        audio.initTried = true;
        {
            QuietStandardError quiet;
            audio.initialised = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
        }
        if (!audio.initialised) snprintf(audio.failure, sizeof audio.failure, "%s", SDL_GetError());
        const char* driver = audio.initialised ? SDL_GetCurrentAudioDriver() : nullptr;
        // The dummy driver plays nothing: no device.
        if (audio.initialised && (!driver || strcmp(driver, "dummy") == 0)) {
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            audio.initialised = false;
            snprintf(audio.failure, sizeof audio.failure, "the dummy driver plays nothing");
        }
    }
    return audio.initialised;
}

void callback(void*, Uint8* stream, int bytes) {
    audio.pull(reinterpret_cast<int16_t*>(stream), bytes / int(sizeof(int16_t)));
}

}  // namespace

void audioShutdown() {
    backendAudioClose();
    if (audio.initialised) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    audio.initialised = false;
}

}  // namespace host

using namespace host;

bool backendAudioAvailable() { return initialise(); }

const char* backendAudioFailure() { return audio.failure; }

bool backendAudioOpen(int rate, void (*pull)(int16_t*, int)) {
    if (audio.device || !initialise()) return false;
    SDL_AudioSpec want{}, have{};
    want.freq = rate;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = 512;
    want.callback = callback;
    audio.pull = pull;
    {
        QuietStandardError quiet;
        audio.device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    }
    if (!audio.device) {
        snprintf(audio.failure, sizeof audio.failure, "%s", SDL_GetError());
        return false;
    }
    SDL_PauseAudioDevice(audio.device, 0);
    return true;
}

void backendAudioClose() {
    if (audio.device) SDL_CloseAudioDevice(audio.device);
    audio.device = 0;
}
