#pragma once
// What the files of the host backend share. Two threads: the main thread owns
// SDL video and events (display.cpp); the CPU thread runs the program and
// every backend call the machine makes (clock, keyboard, terminal, audio).

#include <cstdint>
#include <poll.h>

#include "machine/frame.h"

struct SDL_Window;

namespace host {

// A frame the core scanned out, as the window keeps it: the DAC indices of
// either mode (width * height of pixels used) and the DAC.
struct WindowFrame {
    uint16_t width = 0, height = 0;
    uint8_t pixels[TextWidth * TextHeight];
    uint8_t dac[768];
};

// ---- Waiting on the CPU thread (clock.cpp) ----
int64_t nowNs();  // monotonic
// Sleeps until the monotonic deadline, a wake, or (fd >= 0) the poll events
// on fd. Returns true when fd became ready.
bool sleepUntil(int64_t deadlineNs, int fd = -1, short events = POLLIN);
// Ends a sleepUntil early; any thread, async-signal-safe.
void wakeCpu();
// The program looked at something other than a clock: a busy-wait on it has ended.
void endBusyWait();
void clockStart();
// The monotonic time at which backendClock() reaches t (INT64_MAX for UINT64_MAX).
int64_t deadlineOf(uint64_t t);

// ---- Stopping on a signal (stop.cpp) ----
// Main thread, before any other thread starts: from here on the signals that
// end a process are read by a thread of their own.
void stopStart();
// Called first by the backend calls that wait or meet the world: after a
// signal, ends the program through the normal exit path (dosExit), once.
void checkStop();
// The signal that asked the program to end, 0 if none (any thread).
int stopSignal();
void setStopSignal(int signal);  // async-signal-safe
// The program's exit procedures have run (CPU thread), and whether they have.
void setProgramEnded();
bool programEnded();
// A signal caught by a handler that is to end the program as the others do;
// async-signal-safe.
void forwardStopSignal(int signal);
// Restores the terminal and ends the process as signal does by default;
// async-signal-safe.
[[noreturn]] void endBySignal(int signal);

// ---- Terminal (terminal.cpp) ----
// Raw keyboard when standard input is a terminal and it is the keyboard.
void terminalStart(bool keyboard);
void terminalRestore();  // termios, cursor, colours; async-signal-safe, never waits long
void terminalResume();   // raw again after a stop; async-signal-safe
bool inputIsTerminal();
void terminalClearScreen();

// ---- Keyboard (keyboard.cpp) ----
// A key of the window, by SDL scancode; repeat marks typematic repeats.
void windowKey(int sdlScancode, bool down, bool repeat);
// Every byte goes through here so that backendWaitForKey sees it.
void sendScanCode(uint8_t code);
// Typed keys still held by the machine come up once they have been down long enough.
void keyboardDeliverDue();

// ---- Display (display.cpp) ----
// Main thread. Initialises SDL video; false (with the reason in why) when no
// display can be opened.
bool displayStart(const char* title, const char** why);
// Main thread: runs events and presentation until displayFinish.
void displayLoop();
// CPU thread: the program has ended; the main loop returns.
void displayFinish();
void displayStop();  // main thread, after the loop
// CPU thread: opens (true) or closes the window; false if it cannot open.
bool displaySetWindow(bool open);
bool displayAvailable();
bool displayIsSeen();  // available, and not a driver that shows nothing (offscreen)
// Main thread, before the program starts: the window is the console (true)
// or the terminal is.
void displaySetConsole(bool window);
bool displayIsConsole();  // any thread
// CPU thread, after the program has ended: with the window as the console,
// returns once the user has seen the last screen (a key, a click, the
// window's closing) or a signal asks to end.
void displayHold();
bool windowIsKeyboard();  // a window is open (any thread)

// ---- The picture in the window (picture.cpp), main thread ----
SDL_Window* pictureOpen(const char* title, int width, int height);  // null if it cannot
void pictureShow(const WindowFrame& frame);
bool pictureHasVsync();  // else presentation keeps to the refresh itself
void pictureClose();

// ---- Audio (audio.cpp) ----
// Closes the device and SDL audio; false when a stalled device was left open
// (SDL_Quit would wait for it for ever).
bool audioShutdown();

}  // namespace host
