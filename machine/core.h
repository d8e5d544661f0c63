#pragma once
// What the machine's devices share among themselves and with the backends
// beyond backend.h: the interrupt flag and IRQ 1 delivery, the device entry
// points that port dispatch needs, and the settings of the world that the
// sim changes. Programs never include this.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "machine/machine.h"

// ---- CPU: interrupt flag and the keyboard's IRQ 1 ----
struct CpuState {
    bool interruptsEnabled = true;
    bool inHandler = false;  // a hardware interrupt handler is running
};
extern CpuState cpu;
extern std::atomic<bool> keyboardIrqPending;
void deliverKeyboardInterrupts();
// How many bytes the controller has taken in (each one an IRQ 1).
uint64_t keyboardBytes();
// When the next typed key comes up (UINT64_MAX: none is down); the typed
// keys whose time is up come up (keyboard.cpp).
extern uint64_t keyboardNextRelease;
void keyboardReleaseDue();

// ---- Scan-out (scanout.cpp) ----
// Hands the frame to the backend if a frame boundary has passed since the
// last scan-out; boundaries passed in between are late.
void scanOutDue();
// The same after a backend call that may block for long (a key wait, a mode
// set): the frames that passed meanwhile are not late.
void scanOutAfterBlocking();
// Waits until clock t, scanning out at each frame boundary on the way.
void waitUntil(uint64_t t);
// The program polls a clock: time may pass up to the next frame boundary.
void polling();
// The program polls a clock that reads the same until t: time may pass up
// to t or the next frame boundary whose picture can differ (nextScreenChange),
// whichever is first.
void pollingUntil(uint64_t t);
// ---- Timer (timer.cpp) ----
// How many times the program has read the timer's counter (port 40h).
uint64_t timerReads();
// A mode was set: the next frame handed over is a new picture.
void scanOutModeSet();

// ---- Text mode (text_mode.cpp) ----
// The 80 x 25 cells at B800:0000, character then attribute.
uint8_t* textCells();
// A mode set: the cursor goes home.
void textModeReset();
void textSetCursor(uint8_t row, uint8_t column);
uint8_t textCursorRow();
uint8_t textCursorColumn();
// The text picture during the display's frame number `frame` (its blink
// phases), 720 x 400 DAC indices. textFrame draws only the cells that can
// look different from the text frame it returned last and gives the dot rows
// [changedTop, changedBottom) from the first to the last that differ from
// it (none: 0, 0); textFramePlain draws every cell. Both give the same dots.
const uint8_t* textFrame(uint64_t frame, int& changedTop, int& changedBottom);
const uint8_t* textFramePlain(uint64_t frame);
// The first frame after the one textFrame drew last that can look different
// with the cells and the cursor as they are now: the next, when they changed
// since, else the next turn of the cursor's blink.
uint64_t textNextChange();

// ---- The console's ANSI driver (ansi.cpp) ----
void ansiReset();
// Console output into the text cells.
void ansiWrite(const uint8_t* bytes, size_t count);

// Every call into the machine starts here: the display scans out the frames
// whose boundary has passed, then pending hardware interrupts are delivered.
inline void serviceInterrupts() {
    scanOutDue();
    if (keyboardNextRelease != UINT64_MAX) keyboardReleaseDue();
    if (keyboardIrqPending.load(std::memory_order_acquire)) deliverKeyboardInterrupts();
}

// ---- Devices behind the ports ----
void dacWriteIndex(uint8_t index);
void dacReadIndex(uint8_t index);
void dacWriteData(uint8_t value);
uint8_t dacReadData();
uint8_t dacWriteIndexValue();
uint8_t dacState();
void dacLoadDefault(uint8_t mode);
const uint8_t* dacColours();  // 768 bytes, 6-bit

uint8_t readInputStatus();
void retraceStart();  // machineRun: the frame grid and its scan-out restart from the clock's now

uint8_t keyboardData();
uint8_t keyboardStatus();
void keyboardControllerReset();
void keyboardBiosReset();
// The character of the user's layout that came with the byte now in 60h
// (code page 437; 0 for none), for the BIOS's buffer.
uint8_t keyboardLayoutCharacter();
// INT 10h has set mode: from 13h on, the keys down come up (keyboard.cpp).
void keyboardVideoModeSet(uint8_t mode);

void timerControl(uint8_t value);
void timerWrite(uint8_t value);
uint8_t timerRead();
void timerReset();

void timeBiosStart();  // the day of the clock's now is today

void videoBiosReset();
uint8_t currentVideoMode();
void setMode13Supported(bool supported);

// ---- Memory ----
constexpr uint32_t DefaultConventionalBytes = 560 * 1024;
void memoryReset(uint32_t freeBytes);
uint32_t largestFreeBytes();

// ---- DOS ----
void dosFilesReset();
// The directory DOS names are resolved against ("" = the process's own).
void setDosDirectory(const std::string& path);
void dosVectorsReset();
InterruptHandler vectorOf(uint8_t number);
// A fault to inject into a file call: 0 none, a DOS error number, or
// ShortTransfer (a read or write that moves fewer bytes than asked).
enum class DosFileCall { Create, Open, Read, Write, Seek, Close, Delete };
constexpr uint16_t ShortTransfer = 0xFFFF;
using DosFileFault = uint16_t (*)(DosFileCall);
void setDosFileFault(DosFileFault fault);

// ---- XMS ----
void xmsReset(bool present, uint16_t freeKb);
uint16_t xmsHandleCount();

// ---- Audio ----
void audioReset();
