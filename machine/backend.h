#pragma once
// The seam between the machine's core (the devices in machine/*.cpp) and the
// world. A backend is one folder, machine/<name>/, that defines every
// function of the first half of this header and nothing else of the core's;
// the build links the core with exactly one backend (machine/CMakeLists.txt).
// machine/host (SDL2 and the terminal), machine/sim (virtual time, for tests)
// and machine/web (a browser page) are the ones there are.
//
// Start. The backend's own entry (hostMain, for one) sets up its world, then
// on the thread that is to be the CPU calls machineReset and machineRun with
// the program's entry; machineRun returns the exit code when the program ends.
//
// Threads. The program runs on one thread, the machine's CPU; the core calls
// every backend function on that thread, from inside a call the program made
// into the machine. The core itself is not thread-safe: of the functions it
// provides (second half) only keyboardKey and keyboardReceive may be called
// from another thread. A backend whose world has its own thread (the host's SDL main
// thread, a browser's event loop) hands things across itself.
//
// Ending the program. A backend function that waits or meets the world may
// end the program instead of returning, by calling dosExit (machine.h; the
// host does after a signal): the core unwinds to machineRun, running the
// program's exit procedures on the way. backendClock never does.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "machine/pc_keys.h"

// ---- Time ----
// The timer's input clock, and the display's frame rate, 70.086 Hz. Frame k
// of the clock begins at clock frameStartClock(k); every frame boundary is
// the start of a vertical retrace.
constexpr uint32_t TimerInputHz = 1193182;
constexpr uint64_t FrameRateMilliHz = 70086;
constexpr uint64_t ClocksPerKiloFrame = uint64_t(TimerInputHz) * 1000;
inline uint64_t frameAtClock(uint64_t clock) { return clock * FrameRateMilliHz / ClocksPerKiloFrame; }
inline uint64_t frameStartClock(uint64_t frame) {
    return (frame * ClocksPerKiloFrame + FrameRateMilliHz - 1) / FrameRateMilliHz;
}

// CPU thread. Now, in input clocks of the timer (1,193,182 Hz) counted from
// the local midnight of the day the program started; never goes back. Called
// at every call into the machine, so it must be cheap, and it must have no
// other effect.
uint64_t backendClock();
// CPU thread. Returns once backendClock() >= t: the host sleeps, the sim
// moves its virtual time to t. The core never asks for more than the next
// frame boundary in one call, so the backend need not look at the display.
void backendWaitUntil(uint64_t t);
// CPU thread. The program polls a clock (BIOS tick count, timer counter) in a
// busy loop: the backend may let a little time pass so that the loop does
// not burn a core. notAfter is the next frame boundary (always later than
// now), where the core scans out next: a backend that sleeps wakes by then
// (the host), one whose time is virtual may pass it by a little (the sim lets
// 64 clocks pass).
void backendPolling(uint64_t notAfter);
// CPU thread. The program polls a clock whose reading cannot change before
// t (it reads the BIOS tick count again, having read no other clock since it
// last saw the same count): nothing it can see changes before then but its
// keys. The backend may sleep until t, or until a key arrives (the host
// wakes on the window's keys; a terminal's are looked at when the program
// next reads the keyboard); the sim moves its time to t, to its next
// scripted key or to the next frame boundary. t is never past
// nextScreenChange(): the boundaries before it would hand over the frame
// handed over last again, so a backend may sleep through them (the core
// scans out when this returns) or stop at each (the sim, whose observers see
// every frame).
void backendPollingUntil(uint64_t t);

// ---- Display ----
// CPU thread. INT 10h set a mode: 13h (320 x 200 x 256) or 03h (80 x 25
// text). Frames of the new mode follow from the next boundary on. May take
// its time; the core does not count the frames that pass meanwhile as late.
void backendVideoMode(uint8_t mode);
// CPU thread. Scan-out: at each frame boundary, in either mode, whatever the
// program does, the core hands over the frame the VGA shows from then on
// (ScanFrame, machine/frame.h): mode 13h's 64,000 bytes at A000:0000, or
// text mode's 80 x 25 cells drawn as 720 x 400 dots, both as DAC indices,
// with the DAC. Its pointers are valid only during the call; the backend
// copies what it keeps. This is the only way pictures reach a backend: no
// other call has a display side effect.
// Called once per boundary, in order. When the program kept the CPU for
// longer than a frame without calling the machine, the boundaries missed are
// skipped (lateFrames counts them in mode 13h) and the next call has the
// newest frame. Most frames equal the one before (a program draws at its own
// pace, text blinks every 8 frames at most): frame.changed says whether this
// one differs from the frame handed over before (always after a mode set),
// and a backend that draws draws only then.
struct ScanFrame;
void backendPresent(const ScanFrame& frame);

// ---- Keyboard ----
// The keys are the PC's, by place (machine/pc_keys.h): a backend maps its
// own events onto them and passes them to keyboardKey or keyboardType below.
// CPU thread. INT 16h found the BIOS buffer empty: return once at least one
// key has been passed to the core, or once backendClock() >= notAfter (a
// typed key comes up then; UINT64_MAX when nothing is due). The host blocks;
// the sim types a scripted key or lets time pass to one, or to notAfter.
void backendWaitForKey(uint64_t notAfter);
// CPU thread. The program reads port 60h or 64h: a chance to pass keys that
// arrived meanwhile to the core. Must not block; may let a little time pass
// (the sim: 64 clocks).
void backendKeyboardPoll();

// ---- Console ----
// CPU thread. Bytes of DOS handle 1 (code page 437, with ANSI sequences).
// Returns the bytes taken; fewer than count, or a negative DOS error number,
// is a failed write.
long backendConsoleWrite(const uint8_t* data, size_t count);

// ---- Sound ----
// CPU thread: whether a sound device can be opened; open it for a mono
// stream of signed 16-bit samples at rate Hz, pulled by calling pull(samples,
// count) from the device's own thread (that is the program's timer
// interrupt); close it, after which pull is never called again.
bool backendAudioAvailable();
bool backendAudioOpen(int rate, void (*pull)(int16_t*, int));
void backendAudioClose();
// CPU thread. Why the device is unavailable or would not open, for the one
// line the machine writes on standard error ("no audio device: ...").
const char* backendAudioFailure();

// ---- Provided by the machine's core, for the backends ----
// Any thread. key went down (again while it is held: the typematic repeat)
// or came up; raises IRQ 1 at the program's next call into the machine (a
// backend whose keys arrive on another thread also ends a wait of its own,
// e.g. backendWaitForKey). character is what the user's layout types with
// the key as it goes down (Unicode; 0 for none, or not known): the BIOS
// keeps it in its buffer in place of the US layout's. The release of a key
// that is not down is dropped; a key down when mode 13h is set comes up then
// (machine/keyboard.cpp).
void keyboardKey(PcKey key, bool down, char32_t character = 0);
// CPU thread. A key typed where only characters are known (a terminal, a
// tap), with modifier (Shift, Ctrl, Alt; 0 for none) held around it: down
// now; up once the program has read its make from port 60h, or a tenth of a
// second later at the latest. alreadyUp: typed before the program looked,
// it is down and up at once.
void keyboardType(PcKey key, PcKey modifier = 0, bool alreadyUp = false);
// Any thread. One byte as the keyboard sends it, outside the rules of keys
// (for tests).
void keyboardReceive(uint8_t scanCode);
// CPU thread. The clock of the next frame boundary whose picture can differ
// from the one handed over last while the program waits (for a key, for a
// clock): the next boundary in mode 13h or once anything on the screen
// changed, else in text mode the next turn of the cursor's blink (every 8
// frames). A backend that shows the screen ends a key wait by then, and the
// core scans out when the wait returns.
uint64_t nextScreenChange();
// CPU thread, before machineRun: the machine's power-on state.
void machineReset();
// Runs a program's entry to its exit on the calling thread, which becomes the
// CPU, and returns the exit code: dosExit and runtimeError end the program by
// unwinding to here.
int machineRun(void (*program)(), const char* commandTail);
// CPU thread, after machineRun, for a backend that goes on showing the
// screen once the program has ended (the window, the page, the recorder's
// tail): a program that ended in mode 13h has left DOS at its console, so
// text mode is set with the cells kept and the cursor where it was, and the
// screen shows what the program wrote there (a run-time error's line), as a
// terminal would. The vectors are the system's again first: no handler of
// the program runs after its end. In text mode it changes nothing.
void machineShowConsole();
// Any thread (a count, for figures). Frame boundaries of this run in mode
// 13h that passed while the program kept the CPU (no call into the machine
// for more than a frame): never shown.
uint64_t lateFrames();
