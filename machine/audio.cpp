// Sound output for the module-player kit: forwards to the backend's device.
// A device that cannot be opened is reported once per run on standard error,
// and the program goes on silent.

#include <cstdio>

#include "machine/backend.h"
#include "machine/core.h"
#include "machine/machine.h"

namespace {

struct Audio {
    bool open = false;
    bool failureReported = false;
};
Audio audio;

void reportFailure() {
    if (audio.failureReported) return;
    audio.failureReported = true;
    std::fprintf(stderr, "no audio device: %s, playing silent\n", backendAudioFailure());
}

}  // namespace

void audioReset() { audio = Audio{}; }

bool audioDeviceAvailable() {
    serviceInterrupts();
    return backendAudioAvailable();
}

bool audioOpen(int rate, AudioPull pull) {
    serviceInterrupts();
    if (audio.open) audioClose();
    audio.open = backendAudioAvailable() && backendAudioOpen(rate, pull);
    if (!audio.open) reportFailure();
    return audio.open;
}

void audioClose() {
    serviceInterrupts();
    if (audio.open) backendAudioClose();
    audio.open = false;
}

// A backend that cannot say why has this answer.
__attribute__((weak)) const char* backendAudioFailure() { return "none could be opened"; }
