// flicplay's costs on the real backend. Runs the whole program on the
// keldnfo.000 of the current directory; once it plays, measures for the
// given seconds, then presses a key, and writes one line to standard error:
// CPU time of the machine's CPU thread and of the whole process, wall time,
// frames emulated and presented by the display, and the frame intervals as
// the player keeps them (from one key test to the next, that is from the end
// of one wait to the end of the next): how many, their mean and their worst,
// in milliseconds, and the file's delay (speed x 65 fine-clock units).
// run.sh puts it beside the host's bare presenting loop.
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <thread>
#include <vector>

#include "flicplay/flicplay.h"
#include "machine/backend.h"
#include "machine/host/host.h"
#include "bench/clocks.h"

namespace {

std::atomic<bool> cpuThreadKnown{false};
clockid_t cpuThreadClock;
std::atomic<bool> measuring{false};
std::vector<int64_t> keyTests;  // CPU thread only while measuring
std::atomic<long> keyTestCount{0};

int64_t monotonicNs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

void measuredPlayer() {
    pthread_getcpuclockid(pthread_self(), &cpuThreadClock);
    keyTests.reserve(1 << 16);
    cpuThreadKnown = true;
    flicplayMain();
}

struct Figures {
    double thread, process, wall;
    HostFrameCounts frames;
};
Figures figures;

void measure(double duration) {
    while (!cpuThreadKnown || keyTestCount < 5) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    double wall = seconds(CLOCK_MONOTONIC), thread = seconds(cpuThreadClock);
    double process = seconds(CLOCK_PROCESS_CPUTIME_ID);
    HostFrameCounts before = hostFrameCounts();
    measuring = true;
    std::this_thread::sleep_for(std::chrono::duration<double>(duration));
    measuring = false;
    HostFrameCounts after = hostFrameCounts();
    figures = {seconds(cpuThreadClock) - thread, seconds(CLOCK_PROCESS_CPUTIME_ID) - process,
               seconds(CLOCK_MONOTONIC) - wall,
               {after.emulated - before.emulated, after.presented - before.presented, after.late - before.late}};
    keyboardReceive(0x39);
    keyboardReceive(0xB9);
}

uint16_t fileSpeed() {
    std::ifstream in("keldnfo.000", std::ios::binary);
    uint8_t header[18] = {};
    in.read(reinterpret_cast<char*>(header), sizeof header);
    return uint16_t(header[16] | header[17] << 8);
}

}  // namespace

// The linker sends the program's port reads here: the player reads 64h only
// at its key test, right after each wait.
extern "C" uint8_t __real__Z6inPortt(uint16_t port);
extern "C" uint8_t __wrap__Z6inPortt(uint16_t port) {
    if (port == 0x64) {
        keyTestCount++;
        if (measuring) keyTests.push_back(monotonicNs());
    }
    return __real__Z6inPortt(port);
}

int main(int argc, char** argv) {
    double duration = argc > 1 ? std::atof(argv[1]) : 60;
    std::thread(measure, duration).detach();
    char* programArgs[] = {argv[0], nullptr};
    int code = hostMain(1, programArgs, measuredPlayer, "flicplay");
    double sum = 0, worst = 0;
    for (size_t i = 1; i < keyTests.size(); i++) {
        double ms = (keyTests[i] - keyTests[i - 1]) / 1e6;
        sum += ms;
        worst = std::max(worst, ms);
    }
    size_t n = keyTests.size() > 1 ? keyTests.size() - 1 : 0;
    double delayMs = fileSpeed() * 65 * 256 * 1000.0 / TimerInputHz;
    std::fprintf(stderr,
                 "thread %.4f process %.4f wall %.4f emulated %llu presented %llu late %llu "
                 "intervals %zu mean %.4f worst %.4f delay %.4f\n",
                 figures.thread, figures.process, figures.wall, (unsigned long long)figures.frames.emulated,
                 (unsigned long long)figures.frames.presented, (unsigned long long)figures.frames.late, n,
                 n ? sum / n : 0.0, worst, delayMs);
    return code;
}
