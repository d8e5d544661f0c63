#pragma once
// Entry of a program on the real backend: the SDL main thread owns the
// window and the terminal; the program runs on a second thread (the CPU).
// Returns the program's exit code. title names the program in the window.
// A program whose window is required does not start without a display: the
// machine writes one line on standard error and returns 1. Otherwise it runs
// with no mode 13h in the BIOS's functionality table.

#include <cstdint>

int hostMain(int argc, char** argv, void (*program)(), const char* title, bool windowRequired = true);

// What the display has done so far: retraces the machine reported (frames
// emulated), frames shown in the window, and retraces reported more than a
// frame after their time (late: the frames in between were never shown).
struct HostFrameCounts {
    uint64_t emulated, presented, late;
};
HostFrameCounts hostFrameCounts();
