// The peer of hostbench show: a bare SDL2 loop that converts a 320 x 200
// indexed frame through a palette turning each frame, and presents it in a
// 960 x 720 window at 70.086 Hz, or at the rate given after the seconds.
// Writes the same line as hostbench. With "window" after the seconds, the
// peer of a program waiting in text mode: a 960 x 720 window drawn once,
// then only its events waited for.
#include "bench/clocks.h"
#include "machine/backend.h"
#include "machine/frame.h"
#include <SDL.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

// Sleeps until `t`, an absolute time in seconds on CLOCK_MONOTONIC; 12.25 becomes 12 s and
// 250,000,000 ns. A time already past returns at once.
void sleepUntil(double t) {
    timespec ts = {time_t(t), long((t - double(time_t(t))) * 1e9)};
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    int duration = argc > 1 ? atoi(argv[1]) : 10;
    bool still = argc > 2 && strcmp(argv[2], "window") == 0;
    double rate = argc > 2 && !still ? atof(argv[2]) : FrameRateMilliHz / 1000.0;
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
    SDL_Window* window =
        SDL_CreateWindow("bare loop", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 960, 720, 0);
    SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_PRESENTVSYNC);
    if (!renderer) renderer = SDL_CreateRenderer(window, -1, 0);
    SDL_Texture* texture =
        SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, 320, 200);
    static uint8_t frame[320 * 200];
    for (int y = 0; y < 200; y++)
        for (int x = 0; x < 320; x++) frame[y * 320 + x] = uint8_t(1 + x / 40 + (y / 40) * 8);
    uint32_t palette[256] = {};
    double start = seconds(CLOCK_MONOTONIC), processStart = seconds(CLOCK_PROCESS_CPUTIME_ID);
    long frames = 0;
    if (still) {
        SDL_RenderClear(renderer);
        SDL_RenderPresent(renderer);
        SDL_Event e;
        for (double left; (left = start + duration - seconds(CLOCK_MONOTONIC)) > 0;)
            SDL_WaitEventTimeout(&e, int(left * 1000) + 1);
    }
    for (; !still && seconds(CLOCK_MONOTONIC) - start < duration; frames++) {
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
        }
        for (uint32_t n = 1; n <= 40; n++) {
            uint32_t r = (n + frames) % 64, g = (n * 3 + frames) % 64, b = (n * 7 + frames) % 64;
            palette[n] =
                0xFF000000u | uint32_t(dacLevelTo8(r)) << 16 | uint32_t(dacLevelTo8(g)) << 8 | dacLevelTo8(b);
        }
        void* pixels;
        int pitch;
        SDL_LockTexture(texture, nullptr, &pixels, &pitch);
        for (int y = 0; y < 200; y++) {
            uint32_t* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) + y * pitch);
            for (int x = 0; x < 320; x++) row[x] = palette[frame[y * 320 + x]];
        }
        SDL_UnlockTexture(texture);
        SDL_RenderClear(renderer);
        SDL_RenderCopy(renderer, texture, nullptr, nullptr);
        SDL_RenderPresent(renderer);
        sleepUntil(start + (frames + 1) / rate);
    }
    printf("thread 0 process %.4f wall %.4f emulated %ld presented %ld late 0\n",
           seconds(CLOCK_PROCESS_CPUTIME_ID) - processStart, seconds(CLOCK_MONOTONIC) - start, frames,
           frames);
    SDL_Quit();
    return 0;
}
