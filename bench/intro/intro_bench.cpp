// The intro's costs on the real backend over a stretch of show. Runs the
// whole program (the question answered from standard input); once the show
// is up it measures for the given seconds, then presses a key, and writes
// one line to standard error: CPU time of the machine's CPU thread and of
// the whole process, wall time, frames emulated and presented, late
// frames. run.sh puts it beside the host's bare presenting loop.
#include "bench/clocks.h"
#include "intro/control/intro.h"
#include "machine/backend.h"
#include "machine/host/host.h"
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <pthread.h>
#include <thread>

namespace {

std::atomic<bool> cpuThreadKnown{false};
clockid_t cpuThreadClock;

void measuredIntro() {
    pthread_getcpuclockid(pthread_self(), &cpuThreadClock);
    cpuThreadKnown = true;
    introMain();
}

void measure(double duration) {
    while (!cpuThreadKnown || hostFrameCounts().emulated < 70)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    double wall = seconds(CLOCK_MONOTONIC), thread = seconds(cpuThreadClock);
    double process = seconds(CLOCK_PROCESS_CPUTIME_ID);
    HostFrameCounts before = hostFrameCounts();
    std::this_thread::sleep_for(std::chrono::duration<double>(duration));
    HostFrameCounts after = hostFrameCounts();
    std::fprintf(stderr, "thread %.4f process %.4f wall %.4f emulated %llu presented %llu late %llu\n",
                 seconds(cpuThreadClock) - thread, seconds(CLOCK_PROCESS_CPUTIME_ID) - process,
                 seconds(CLOCK_MONOTONIC) - wall, (unsigned long long)(after.emulated - before.emulated),
                 (unsigned long long)(after.presented - before.presented),
                 (unsigned long long)(after.late - before.late));
    keyboardReceive(0x1E);
    keyboardReceive(0x9E);
}

}  // namespace

int main(int argc, char** argv) {
    double duration = argc > 1 ? std::atof(argv[1]) : 30;
    std::thread(measure, duration).detach();
    char* programArgs[] = {argv[0], nullptr};
    return hostMain(1, programArgs, measuredIntro, "intro");
}
