#pragma once
// Entry of a program on the real backend: the SDL main thread owns the
// window and the terminal; the program runs on a second thread (the CPU).
// Returns the program's exit code. title names the program in the window.
// A program ended by a signal ends the process as that signal would, here;
// so does one whose sound device stalled, with _exit and its exit code.
// A program whose window is required does not start without a display: the
// machine writes one line on standard error and returns 1. Otherwise it runs
// with no mode 13h in the BIOS's functionality table.

#include <cstdint>

int hostMain(int argc, char** argv, void (*program)(), const char* title, bool windowRequired = true);

// What the display has done so far: frames the machine scanned out
// (emulated), frames shown in the window (only those that changed), and frame
// boundaries that passed while the program kept the CPU (late: never shown).
struct HostFrameCounts {
    uint64_t emulated, presented, late;
};
HostFrameCounts hostFrameCounts();
// Calls observer on the CPU thread, with the monotonic time, at each frame
// scanned out that differs from the one before while the window is open:
// the moments a person sees the picture change. Set before hostMain.
void hostObserveNewFrames(void (*observer)(int64_t monotonicNs));
