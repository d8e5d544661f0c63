// Sound output for the module-player kit: forwards to the backend's device.
// A device that cannot be opened is reported once per run on standard error,
// and the program goes on silent.

#include <cstdio>

#include "machine/backend.h"
#include "machine/core.h"
#include "machine/machine.h"

namespace {

struct AudioOutput {
    bool open = false;
    bool failureReported = false;
};
AudioOutput audioOutput;

void reportFailure() {
    if (audioOutput.failureReported) return;
    audioOutput.failureReported = true;
    std::fprintf(stderr, "no audio device: %s, playing silent\n", backendAudioFailure());
}

}  // namespace

void audioReset() { audioOutput = AudioOutput{}; }

bool audioDeviceAvailable() {
    serviceInterrupts();
    return backendAudioAvailable();
}

bool audioOpen(int rate, AudioPull pull) {
    serviceInterrupts();
    if (audioOutput.open) audioClose();
    audioOutput.open = backendAudioAvailable() && backendAudioOpen(rate, pull);
    if (!audioOutput.open) reportFailure();
    return audioOutput.open;
}

void audioClose() {
    serviceInterrupts();
    if (audioOutput.open) backendAudioClose();
    audioOutput.open = false;
}
