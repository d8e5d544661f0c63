#pragma once
// What flicplay shows on the simulated PC: the pictures of the display's
// 70.086 Hz scan-out as the sim records them, each once, with the virtual
// time it appeared at; and the files and worlds the tests set up.
//
// A picture drawn and drawn over before the next frame boundary is never
// seen: frame 1 among them when frame 2 draws, since it follows at once.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "machine/backend.h"

namespace shown {

// One fine-clock unit is 256 timer clocks; a frame of the display is this many.
constexpr double FrameUnits = double(ClocksPerKiloFrame) / double(FrameRateMilliHz) / 256;

struct Picture {
    double units;   // fine-clock units (256 timer clocks) since the run began, at the frame it appeared
    uint64_t hash;  // of the screen's 64,000 pixels and the 768 DAC levels
    int mark;       // DAC entry 0's red and green levels: the hand-made files number their frames so
};

// Records the run's pictures from now on (after sim::reset); from the n-th
// new picture on (0: never) a key is pressed as it appears, so the player
// stops at the frame step it is waiting in.
void watch(uint64_t stopAfter);
// The pictures shown in the last run, in order; each differs from the one before.
const std::vector<Picture>& frames();
// Called with each new picture's screen and DAC as it appears.
void onShown(std::function<void(const uint8_t* screen, const uint8_t* dac)> each);

uint64_t pictureHash(const uint8_t* screen, const uint8_t* dac);

// Hand-made files: frame k (1 to frames) sets DAC entry 0 to red k mod 64 and
// green k div 64, the ring frame sets it back to frame 1's.
std::vector<uint8_t> markFrame(uint16_t mark);
std::vector<uint8_t> markedFile(uint16_t frames, uint16_t speed);
// The marks shown, in order.
std::vector<int> marks();

// keldnfo.000 in the program's directory.
void writeAnimation(const std::vector<uint8_t>& bytes);
std::string animationPath();

// sim::reset, the animation, XMS on or off, the watch; returns the exit code.
int play(const std::vector<uint8_t>& file, bool xms, uint64_t stopAfter, const char* tail = "");

}  // namespace shown
