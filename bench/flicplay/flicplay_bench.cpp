// flicplay's costs on the real backend. Runs the whole program on the
// keldnfo.000 of the current directory; once it plays, measures for the
// given seconds, then presses a key, and writes one line to standard error:
// CPU time of the machine's CPU thread and of the whole process, wall time,
// frames emulated and presented by the display, and the pacing as a person
// sees it: the moments the picture changed (hostObserveNewFrames). For each
// interval between two new pictures the frame steps it spans are the nearest
// whole number of the file's delay (speed x 65 fine-clock units); a
// well-paced player shows the later picture at the first frame boundary after
// those steps, so an interval is late by what it exceeds that many steps
// rounded up to whole frames of the display (a draw that ends a hair past a
// boundary shows a frame later, and the next interval is a frame shorter).
// The line gives the intervals, the frame steps they span, their mean per
// frame step, the worst lateness and the intervals late by more than 2 ms,
// and the delay, in milliseconds.
// run.sh puts it beside the host's bare presenting loop.
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <thread>
#include <vector>

#include "bench/clocks.h"
#include "flicplay/startup.h"
#include "machine/backend.h"
#include "machine/host/host.h"
#include "tools/fli/fields.h"

namespace {

std::atomic<bool> cpuThreadKnown{false};
clockid_t cpuThreadClock;
std::atomic<bool> measuring{false};
std::vector<int64_t> newPictures;  // CPU thread only while measuring
std::atomic<long> pictureCount{0};

void measuredPlayer() {
    pthread_getcpuclockid(pthread_self(), &cpuThreadClock);
    newPictures.reserve(1 << 16);
    cpuThreadKnown = true;
    flicplayMain();
}

void onNewPicture(int64_t ns) {
    pictureCount++;
    if (measuring) newPictures.push_back(ns);
}

struct Figures {
    double thread, process, wall;
    HostFrameCounts frames;
};
Figures figures;

void measure(double duration) {
    while (!cpuThreadKnown || pictureCount < 5) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    double wall = seconds(CLOCK_MONOTONIC), thread = seconds(cpuThreadClock);
    double process = seconds(CLOCK_PROCESS_CPUTIME_ID);
    HostFrameCounts before = hostFrameCounts();
    measuring = true;
    std::this_thread::sleep_for(std::chrono::duration<double>(duration));
    measuring = false;
    HostFrameCounts after = hostFrameCounts();
    figures = {
        seconds(cpuThreadClock) - thread,
        seconds(CLOCK_PROCESS_CPUTIME_ID) - process,
        seconds(CLOCK_MONOTONIC) - wall,
        {after.emulated - before.emulated, after.presented - before.presented, after.late - before.late}};
    keyboardReceive(0x39);
    keyboardReceive(0xB9);
}

uint16_t fileSpeed() {
    std::ifstream in("keldnfo.000", std::ios::binary);
    uint8_t header[18] = {};
    in.read(reinterpret_cast<char*>(header), sizeof header);
    return read16(header + 16);
}

}  // namespace

int main(int argc, char** argv) {
    double duration = argc > 1 ? std::atof(argv[1]) : 60;
    hostObserveNewFrames(onNewPicture);
    std::thread(measure, duration).detach();
    char* programArgs[] = {argv[0], nullptr};
    int code = hostMain(1, programArgs, measuredPlayer, "flicplay");
    double delayMs = fileSpeed() * 65 * 256 * 1000.0 / TimerInputHz;
    double frameMs = 1e6 / double(FrameRateMilliHz);
    double sum = 0, worstLate = 0;
    long steps = 0, late = 0;
    for (size_t i = 1; i < newPictures.size(); i++) {
        double ms = (newPictures[i] - newPictures[i - 1]) / 1e6;
        long k = std::max(1L, std::lround(ms / delayMs));
        double allowed = std::ceil(k * delayMs / frameMs - 1e-9) * frameMs;
        worstLate = std::max(worstLate, ms - allowed);
        late += ms - allowed > 2;
        sum += ms;
        steps += k;
    }
    size_t n = newPictures.size() > 1 ? newPictures.size() - 1 : 0;
    std::fprintf(stderr,
                 "thread %.4f process %.4f wall %.4f emulated %llu presented %llu late %llu "
                 "intervals %zu steps %ld mean %.4f worst %.4f delay %.4f lateIntervals %ld\n",
                 figures.thread, figures.process, figures.wall, (unsigned long long)figures.frames.emulated,
                 (unsigned long long)figures.frames.presented, (unsigned long long)figures.frames.late, n,
                 steps, steps ? sum / double(steps) : 0.0, worstLate, delayMs, late);
    return code;
}
