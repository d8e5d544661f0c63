#pragma once
// The player's global state and the routines its two halves share: start-up
// and loading (startup.cpp), the playback loop and shut-down (playback.cpp).

#include <cstdint>

#include "machine/machine.h"

constexpr uint16_t FrameBufferSize = 65534;  // FFFEh: one segment, even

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
// The file calls whose failure ends the program through the run-time error
// exit, each reported at a location of its own: segment PlayerUnit, offset
// the site, whatever the source around it.
constexpr uint16_t PlayerUnit = 1;
enum FileSite : uint16_t {
    HeaderRead = 1,  // the file header, at start-up
    LoadSeek = 2,    // back to the file's start, to load it into extended memory
    LoadRead = 3,    // a piece of the file, to load it
    FrameRead = 4,   // without extended memory: a frame's header or data
    LoopSeek = 5,    // without extended memory: back to frame 2
    FileClose = 6,   // at the shut-down
};

// Ends the program through the run-time error exit for a failed file call.
[[noreturn]] void fileError(uint16_t error, FileSite site);

void playAnimation();
