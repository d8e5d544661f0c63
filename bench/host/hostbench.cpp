// The host backend's costs, for run.py. Sets mode 13h with a 320 x 200
// pattern, then for the seconds given:
//   idle N   waits for retraces and does nothing else
//   show N   waits for retraces and turns 40 DAC entries each frame, so that
//            every frame differs and is presented
//   closing N  a second of changing frames, then text mode, where it waits as
//            the intro's closing page does (polling the tick count and port 60h)
//   question   text mode: writes a question and waits in INT 16h for a key
//            (run.py types it into the window after N seconds)
// and writes one line: CPU time of this thread (the machine's CPU), of the
// whole process and of the main thread (SDL's), wall time, frames emulated
// and presented, late frames.
#include <cstdio>
#include <cstring>
#include <ctime>
#include <pthread.h>
#include <string>

#include "bench/clocks.h"
#include "machine/host/host.h"
#include "machine/machine.h"
#include "vga/vga.h"

namespace {

clockid_t mainThreadClock;

void drawPattern() {
    for (int y = 0; y < ScreenHeight; y++)
        for (int x = 0; x < ScreenWidth; x++)
            Screen[y * ScreenWidth + x] = uint8_t(1 + x / 40 + (y / 40) * 8);
}

// Turns 40 DAC entries, so that the frame differs from the one before.
void turnColours(int frame) {
    Palette palette{};
    for (int n = 1; n <= 40; n++) {
        palette.rgb[n * 3] = uint8_t((n + frame) % 64);
        palette.rgb[n * 3 + 1] = uint8_t((n * 3 + frame) % 64);
        palette.rgb[n * 3 + 2] = uint8_t((n * 7 + frame) % 64);
    }
    writeDac(1, palette.rgb + 3, 40);
}

// Waits until the tick count has moved on by ticks, looking at port 60h
// between readings, as the closing page's pauses do.
void pollTicks(uint32_t ticks) {
    uint32_t start = biosTickCount();
    while (biosTickCount() - start < ticks) inPort(0x60);
}

void program() {
    char what[16] = "";
    int duration = 10;
    sscanf(commandTail(), "%15s %d", what, &duration);
    bool show = strcmp(what, "show") == 0, closing = strcmp(what, "closing") == 0;
    bool question = strcmp(what, "question") == 0;
    if (question) {
        static const char text[] = "Sound Blaster (Y/N)\r\n";
        uint16_t done;
        dosWriteFile(StandardOutput, text, sizeof text - 1, done);
    } else {
        biosSetVideoMode(0x13);
        drawPattern();
    }
    if (closing) {
        for (int frame = 0; frame < 70; frame++) {
            waitVerticalRetrace();
            turnColours(frame);
        }
        biosSetVideoMode(0x03);
    }
    waitVerticalRetrace();  // the frames counted start here, not at the mode set
    double wallStart = seconds(CLOCK_MONOTONIC), threadStart = seconds(CLOCK_THREAD_CPUTIME_ID);
    double processStart = seconds(CLOCK_PROCESS_CPUTIME_ID), mainStart = seconds(mainThreadClock);
    HostFrameCounts before = hostFrameCounts();
    if (closing) pollTicks(uint32_t(duration * 18.2065));
    if (question) biosReadKey();
    for (int frame = 0; !closing && !question && seconds(CLOCK_MONOTONIC) - wallStart < duration; frame++) {
        waitVerticalRetrace();
        if (show) turnColours(frame);
    }
    HostFrameCounts after = hostFrameCounts();
    char line[240];
    snprintf(line, sizeof line,
             "thread %.4f process %.4f main %.4f wall %.4f emulated %llu presented %llu late %llu\r\n",
             seconds(CLOCK_THREAD_CPUTIME_ID) - threadStart, seconds(CLOCK_PROCESS_CPUTIME_ID) - processStart,
             seconds(mainThreadClock) - mainStart, seconds(CLOCK_MONOTONIC) - wallStart,
             (unsigned long long)(after.emulated - before.emulated),
             (unsigned long long)(after.presented - before.presented),
             (unsigned long long)(after.late - before.late));
    biosSetVideoMode(0x03);
    uint16_t done;
    dosWriteFile(StandardOutput, line, uint16_t(strlen(line)), done);
}

}  // namespace

int main(int argc, char** argv) {
    pthread_getcpuclockid(pthread_self(), &mainThreadClock);
    return hostMain(argc, argv, program, "hostbench");
}
