#pragma once
// What flicplay shows on the simulated PC: every frame it draws, seen as
// decodeFrame returns, with the virtual time it was drawn at; and the files
// and worlds the tests set up.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace shown {

struct Drawn {
    double units;    // fine-clock units (256 timer clocks) since the run began
    uint64_t hash;   // of the screen's 64,000 pixels and the 768 DAC levels
    uint8_t mark;    // DAC entry 0's red level: the hand-made files number their frames so
};

// Forgets what was drawn; from the n-th frame drawn on (0: never) a key is
// pressed right after the drawing, so the player stops at that frame step.
void watch(uint64_t stopAfter);
const std::vector<Drawn>& frames();
// Called after each frame with the screen and the DAC.
void onDrawn(std::function<void(const uint8_t* screen, const uint8_t* dac)> each);

uint64_t pictureHash(const uint8_t* screen, const uint8_t* dac);

// Hand-made files: frame k (1 to frames) sets DAC entry 0 to red level k, the
// ring frame sets it back to 1, frame 1's.
std::vector<uint8_t> markFrame(uint8_t mark);
std::vector<uint8_t> markedFile(uint16_t frames, uint16_t speed);
// The marks drawn, in order.
std::vector<int> marks();

// keldnfo.000 in the program's directory.
void writeAnimation(const std::vector<uint8_t>& bytes);
std::string animationPath();

// sim::reset, the animation, XMS on or off, the watch; returns the exit code.
int play(const std::vector<uint8_t>& file, bool xms, uint64_t stopAfter, const char* tail = "");

}  // namespace shown
