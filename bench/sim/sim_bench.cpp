// 100,000 frames of an empty retrace loop on the sim, against the peer: the
// same number of passes of a plain loop calling an empty function. Prints
// both times (best of several runs) and their ratio.

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "machine/sim/sim.h"
#include "vga/vga.h"

namespace {

constexpr int Frames = 100000, Rounds = 7;

void retraceLoop() {
    biosSetVideoMode(0x13);
    for (int i = 0; i < Frames; ++i) waitVerticalRetrace();
}

__attribute__((noinline)) void emptyFunction() { asm volatile(""); }

template <typename F>
double bestSeconds(F work) {
    double best = 1e9;
    for (int round = 0; round < Rounds; ++round) {
        auto start = std::chrono::steady_clock::now();
        work();
        std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
    }
    return best;
}

}  // namespace

int main() {
    double sim = bestSeconds([] {
        sim::reset();
        sim::run(retraceLoop);
    });
    double peer = bestSeconds([] {
        for (int i = 0; i < Frames; ++i) emptyFunction();
    });
    if (sim::retraces() != Frames)
        std::printf("warning: %llu retraces\n", (unsigned long long)sim::retraces());
    std::printf("sim, %d frames of an empty retrace loop (with reset): %.3f ms\n", Frames, sim * 1e3);
    std::printf("peer, %d calls of an empty function:                %.3f ms\n", Frames, peer * 1e3);
    std::printf("ratio sim / peer: %.1f\n", sim / peer);
    return 0;
}
