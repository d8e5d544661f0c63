#pragma once
// The player's global state and the routines its two halves share: start-up
// and loading (startup.cpp), the playback loop and shut-down (playback.cpp).

#include <cstdint>
#include <source_location>

#include "machine/machine.h"

constexpr uint16_t FrameBufferSize = 65534;            // FFFEh: one segment, even
constexpr uint16_t StartupUnit = 1, PlaybackUnit = 2;  // locations of the run-time error exit

extern uint8_t useXms;
extern XmsDriver xmsEntry;
extern uint8_t xmsError;
extern uint16_t xmsHandle;
extern uint8_t* frameBuffer;
extern uint8_t* const headerBuffer;  // 128 bytes
extern uint16_t animationFile;       // DOS handle
extern uint32_t readPos;
extern uint16_t frameCount;
extern int16_t frameDelay;

void setVideoMode(uint16_t mode);
void xmsFree(uint16_t handle);
void readBlock(uint8_t* destination, uint16_t count);
// Ends the program through the run-time error exit for a failed file call.
[[noreturn]] void fileError(uint16_t error, uint16_t unit,
                            std::source_location where = std::source_location::current());

void playAnimation();
