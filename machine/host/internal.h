#pragma once
// What the files of the host backend share. Two threads: the main thread owns
// SDL video and events (display.cpp); the CPU thread runs the program and
// every backend call the machine makes (clock, keyboard, terminal, audio).
// What differs between systems is in a file of each, NAME_posix.cpp and
// NAME_windows.cpp, behind the declarations here; a declaration of one
// system only says so.

#include <cstdint>

#include "machine/frame.h"
#include "machine/pc_keys.h"

struct SDL_Window;

namespace host {

// A frame the core scanned out, as the window keeps it: the DAC indices of
// either mode (width * height of pixels used) and the DAC.
struct WindowFrame {
    uint16_t width = 0, height = 0;
    uint8_t pixels[TextWidth * TextHeight];
    uint8_t dac[768];
};

// ---- Waiting on the CPU thread (clock.cpp, clock_posix.cpp, clock_windows.cpp) ----
int64_t nowNs();  // monotonic
// The local time of day, in ns since midnight.
int64_t localTimeOfDayNs();
// Main thread, before the CPU thread starts: what sleepUntil needs.
void sleepStart();
// Sleeps until the monotonic deadline or a wake.
void sleepUntil(int64_t deadlineNs);
// POSIX systems only: sleeps until the monotonic deadline, a wake, or the
// poll events on fd; returns true when fd became ready.
bool sleepUntilReady(int64_t deadlineNs, int fd, short events);
// Ends a sleepUntil early; any thread, async-signal-safe.
void wakeCpu();
// The program looked at something other than a clock: a busy-wait on it has ended.
void endBusyWait();
void clockStart();
// The monotonic time at which backendClock() reaches t (INT64_MAX for UINT64_MAX).
int64_t deadlineOf(uint64_t t);

// ---- The process (host_posix.cpp, host_windows.cpp), main thread ----
// First thing: standard input, output and error are there to be used
// (POSIX: descriptors 0 to 2 open; Windows: the console of the program
// that started this one attached, where there is one).
void processStart();
// The stop signals caught (stopStart) and, on POSIX systems, the crashes,
// Ctrl+Z and SIGPIPE handled.
void installSignals();
// Where text mode is shown: VGA_CONSOLE's value, Default when unset or empty.
enum class Console { Terminal, Window, WindowIfDisplay, Default, Unknown };
// Where this system puts the console that was asked for (Default or
// Terminal): on POSIX systems Default is the terminal when standard input
// and output are terminals, else the window if a display shows one; Windows
// has no terminal console, and says so in a line on standard error when
// one is asked for. title names the program.
Console systemConsole(Console asked, const char* title);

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
// Restores the terminal and ends the process as signal does by default;
// async-signal-safe.
[[noreturn]] void endBySignal(int signal);

// ---- Terminal (terminal_posix.cpp, terminal_windows.cpp) ----
// Raw keyboard when standard input is a terminal and it is the keyboard.
void terminalStart(bool keyboard);
void terminalRestore();  // termios, cursor, colours; async-signal-safe, never waits long
void terminalResume();   // POSIX systems only: raw again after a stop; async-signal-safe
bool inputIsTerminal();
void terminalClearScreen();

// ---- Keyboard (keyboard.cpp) ----
// Main thread. A key of the window, by SDL scancode, down (again: a repeat)
// or up; character is what the user's layout typed with it (0: none).
void windowKey(int sdlScancode, bool down, char32_t character);
// The PC's key at the place of an SDL scancode; 0 for none.
PcKey pcKeyOfScancode(int sdlScancode);
// Any thread. Every key goes through here so that backendWaitForKey sees it.
void sendKey(PcKey key, bool down, char32_t character = 0);
// CPU thread: a key typed (keyboardType) by standard input.
void typeKey(UsKeystroke key, bool alreadyUp = false);
// CPU thread, while no window is open (keyboard_posix.cpp, keyboard_windows.cpp):
// waits until deadline for a key of standard input and types it.
void waitForInputKey(int64_t deadline);
// CPU thread, at a port read while no window is open: keys that arrived on
// a terminal meanwhile show.
void noticeInputKeys();

// ---- Display (display.cpp) ----
// Main thread. Initialises SDL video; false (with the reason in why) when no
// display can be opened.
bool displayStart(const char* title, const char** why);
// Main thread (display_posix.cpp, display_windows.cpp): initialises SDL
// video on the system's display; returns the display's name for messages,
// or null with the reason in reason.
const char* videoStart(char* reason, int size);
// SDL drivers that show nothing: a window there is seen by no one.
bool showsNothing(const char* driver);
// The main thread's wait while a window is open (display_posix.cpp,
// display_windows.cpp): until the window system has input for SDL, a wake
// from another thread (eventsWake) or the timeout; false when SDL has
// nothing to read.
void eventsWaitStart();  // after videoStart
bool eventsWait(int timeoutMs);
void eventsWake();  // any thread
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
// Standard error silenced while one lives (audio_posix.cpp: sound libraries
// below SDL complain there while devices are probed; Windows' do not).
struct QuietStandardError {
    int saved = -1;
    QuietStandardError();
    ~QuietStandardError();
};

}  // namespace host
