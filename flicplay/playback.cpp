// flicplay's playback: the fine clock from the BIOS tick count and the
// timer, frame 1, then passes from frame 2 to the ring frame paced by the
// fine clock until the keyboard controller's data port changes, and the
// shut-down.

#include <cstring>

#include "flicplay/fli/fli.h"
#include "flicplay/player.h"

constexpr uint16_t TimerCounter0 = 0x40, TimerControl = 0x43;
constexpr uint16_t KeyboardData = 0x60, KeyboardStatus = 0x64;
// System flag, last write a command, keyboard not inhibited, both buffers
// empty: the BIOS handler has taken the byte.
constexpr uint8_t KeyTaken = 0x1C;
// The tick count starts again at 0 at midnight, so the fine clock falls by
// almost a day. Smaller falls, of less than a tick, are ordinary: the count
// and the latch are read one after the other, and in a tick's last 256th the
// latch's high byte reads 0, the fraction of the tick's start.
constexpr int32_t MidnightFall = 0x10000;  // 256 ticks

uint32_t frameDataSize = 0;
uint32_t loopPos = 0;
uint16_t chunkCount = 0;
uint16_t frameIndex = 0;
int32_t lastTime = 0;
int32_t targetTime = 0;
uint8_t initialScanCode = 0;
uint8_t lastScanCode = 0;

// Counter 0, low then high byte, mode 2, binary, count 65,536: the standard
// tick rate, with a count whose high byte tells how far the tick has gone.
void programTimer() {
    outPort(TimerControl, 0x34);
    outPort(TimerCounter0, 0x00);
    outPort(TimerCounter0, 0x00);
}

// Ticks (modulo 2^24) x 256 plus the 256ths of the current tick.
uint32_t fineClock() {
    uint32_t ticks = biosGetTickCount();
    outPort(TimerControl, 0x00);
    inPort(TimerCounter0);
    uint8_t high = inPort(TimerCounter0);
    uint8_t fraction = uint8_t(256 - high);
    return (ticks & 0xFFFFFF) << 8 | fraction;
}

[[noreturn]] void shutDown() {
    setVideoMode(0x03);
    uint16_t error = dosCloseFile(animationFile);
    if (error != 0) fileError(error, FileClose);
    freeMem(frameBuffer, FrameBufferSize);
    if (useXms == 1) xmsFree(xmsHandle);
    dosExit(0);
}

// Reads the next frame and draws it; a frame that holds only its header is
// read and nothing is drawn. A header whose size is below its own 16 bytes,
// or whose data would not fit frameBuffer, comes from no well-formed file: playback
// ends there by the ordinary shut-down.
void frameStep() {
    readBlock(headerBuffer, sizeof(FliFrameHeader));
    FliFrameHeader header;
    std::memcpy(&header, headerBuffer, sizeof header);
    if (header.size < sizeof header || header.size - sizeof header > FrameBufferSize) shutDown();
    frameDataSize = header.size - sizeof header;
    if (frameDataSize != 0) {
        chunkCount = header.chunks;
        readBlock(frameBuffer, uint16_t(frameDataSize));
        decodeFrame(frameBuffer, chunkCount);
    }
}

// Reading and drawing the frame count within the interval. After midnight
// the time still to wait is kept, measured from the highest reading before
// it (the readings of a tick's last 256th fall back to its start).
void waitFrameDelay() {
    targetTime = lastTime + frameDelay;
    int32_t highest = lastTime;
    while (lastTime < targetTime) {
        lastTime = int32_t(fineClock());
        if (highest - lastTime > MidnightFall) {
            targetTime -= highest - lastTime;
            highest = lastTime;
        }
        if (lastTime > highest) highest = lastTime;
    }
}

void backToFrame2() {
    if (useXms == 1) {
        readPos = loopPos;
        return;
    }
    uint32_t position = 0;
    uint16_t error = dosSeekFile(animationFile, 0, int32_t(loopPos), position);
    if (error != 0) fileError(error, LoopSeek);
}

void playAnimation() {
    programTimer();
    initialScanCode = inPort(KeyboardData);
    lastScanCode = initialScanCode;
    frameStep();
    loopPos = frameDataSize + 144;
    lastTime = int32_t(fineClock());
    do {
        frameIndex = 1;
        do {
            frameStep();
            waitFrameDelay();
            if (inPort(KeyboardStatus) == KeyTaken) lastScanCode = inPort(KeyboardData);
            frameIndex++;
            // frameIndex 0: it went round after frame 65,535, the most a pass can hold.
        } while (frameIndex != 0 && frameIndex <= frameCount && lastScanCode == initialScanCode);
        backToFrame2();
    } while (lastScanCode == initialScanCode);
    shutDown();
}
