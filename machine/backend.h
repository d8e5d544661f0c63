#pragma once
// The seam between the machine's devices and the world. machine/host and
// machine/sim each implement these functions; the build links one of them.

#include <cstddef>
#include <cstdint>
#include <vector>

// Time, in input clocks of the programmable timer (1,193,182 Hz), counted
// from the local midnight of the day the program started; never goes back.
constexpr uint32_t TimerInputHz = 1193182;
uint64_t backendClock();
// Sleeps (host) or advances virtual time (sim) until the clock reaches t.
void backendWaitUntil(uint64_t t);
// The program is polling a clock or a port: the host may sleep a little so a
// busy-wait does not burn a core; the sim lets a little virtual time pass.
void backendPolling();

// Display: a mode was set (13h opens the window, 03h returns to the terminal).
void backendVideoMode(uint8_t mode);
// A retrace: the finished frame, screen (64,000 bytes) and DAC (768 bytes, 6-bit).
void backendPresent(const uint8_t* screen, const uint8_t* dac);

// Keyboard: INT 16h found the BIOS buffer empty; block until at least one
// scan code has been passed to keyboardReceive (or time has passed in sim).
void backendWaitForKey();
// A program reads port 60h or 64h: a chance to notice keys not yet delivered.
void backendKeyboardPoll();

// Console: bytes of DOS handle 1 (code page 437). Returns the bytes taken;
// fewer than count, or a negative DOS error number, is a failed write.
long backendConsoleWrite(const uint8_t* data, size_t count);

// Sound device.
bool backendAudioAvailable();
bool backendAudioOpen(int rate, void (*pull)(int16_t*, int));
void backendAudioClose();
// Why the device is unavailable or would not open, for the one line the
// machine writes on standard error. Optional: the machine has a default.
const char* backendAudioFailure();

// ---- Provided by the machine's core, for the backends ----
// A scan code byte from the keyboard (any thread); raises IRQ 1 at the
// program's next call into the machine.
void keyboardReceive(uint8_t scanCode);
// A key typed on a terminal or by a test: its make bytes now; its break bytes
// once the program has read the make from port 60h, or at keyboardReleaseTyped
// (which the backend calls when the key has been down long enough).
void keyboardReceiveTyped(const std::vector<uint8_t>& make, const std::vector<uint8_t>& brk);
void keyboardReleaseTyped();
// Puts the machine into its power-on state (sim runs start with it).
void machineReset();
// Runs a program's entry to its exit and returns the exit code: dosExit and
// runtimeError end the program by unwinding to here.
int machineRun(void (*program)(), const char* commandTail);
// Retraces of this run reported more than a frame after their time: the
// frames in between were never shown.
uint64_t lateRetraces();
