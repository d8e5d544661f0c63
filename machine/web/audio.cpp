// Sound: WebAudio, opened only when the program asks for one. The page plays
// a mono stream at the rate asked (an AudioContext at that rate where the
// browser allows it, else each sample held for its share of the device's
// rate) and pulls the samples from the page's audio callback, between the
// program's waits. Browsers start sound only after a gesture on the page:
// the page resumes the context at the first key.
#include <emscripten.h>
#include <cstdio>
#include <cstdlib>

#include "machine/backend.h"
#include "machine/web/internal.h"

namespace web {
namespace {

constexpr int MaxPull = 16384;

struct Audio {
    void (*pull)(int16_t*, int) = nullptr;
    int16_t samples[MaxPull];
    char failure[160] = "";
};
Audio audio;

EM_JS(int, pageAudioAvailable, (), { return Module.page.audioAvailable() ? 1 : 0; });
// Returns null when the device opened, else why not (malloc'ed).
EM_JS(char*, pageAudioOpen, (int rate), {
    var why = Module.page.audioOpen(rate);
    if (!why) return 0;
    var length = lengthBytesUTF8(why) + 1, text = _malloc(length);
    stringToUTF8(why, text, length);
    return text;
});
EM_JS(void, pageAudioClose, (), { Module.page.audioClose(); });

}  // namespace
}  // namespace web

using namespace web;

// The next count samples of the stream (count at most MaxPull).
extern "C" EMSCRIPTEN_KEEPALIVE const int16_t* webAudioPull(int count) {
    if (count > MaxPull) count = MaxPull;
    if (audio.pull) audio.pull(audio.samples, count);
    else for (int i = 0; i < count; i++) audio.samples[i] = 0;
    return audio.samples;
}

bool backendAudioAvailable() {
    if (pageAudioAvailable()) return true;
    std::snprintf(audio.failure, sizeof audio.failure, "this browser has no Web Audio");
    return false;
}

const char* backendAudioFailure() { return audio.failure; }

bool backendAudioOpen(int rate, void (*pull)(int16_t*, int)) {
    audio.pull = pull;
    if (char* why = pageAudioOpen(rate)) {
        std::snprintf(audio.failure, sizeof audio.failure, "%s", why);
        free(why);
        audio.pull = nullptr;
        return false;
    }
    return true;
}

void backendAudioClose() {
    pageAudioClose();
    audio.pull = nullptr;
}
