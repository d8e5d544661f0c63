#pragma once
// A run of a program on the simulated PC, written to a video file: every
// frame the display scans out from the run's first frame boundary on, at its
// time on the machine's clock (mode 13h through the DAC, text mode as the
// console's 80 x 25 screen), and the sound kit's output sample for sample,
// resampled to the file's 48 kHz. At 60 frames a second each frame of the
// file shows the frame being scanned out at its moment.
#include <cstdint>
#include <functional>
#include <string>

#include "tools/record/video_file.h"

struct CaptureSettings {
    bool fps60 = false;
    // Called now and then with the emulated seconds, frames and bytes written so far.
    std::function<void(double seconds, int64_t frames, int64_t bytes)> progress;
    // Asked as time passes: true ends the program early (a signal arrived).
    bool (*stopped)() = nullptr;
};

// Runs program on the machine as the caller set it up (sim::reset, the
// world, the keys), writing to file, which is open. Returns an empty string
// or why the file could not be written (the program is then ended early);
// exitCode is the program's.
std::string captureRun(void (*program)(), VideoFile& file, const CaptureSettings& settings, int& exitCode);
