#pragma once
// What the files of the web backend share. One thread: the browser's. The
// program runs on it and gives it back at every wait: Asyncify unwinds the
// program's stack into the heap and resumes it from a timer or an event, so
// the page's events (keys, animation frames, audio) run in between. Every
// call between the page and the machine is listed in page.md.

#include <cstdint>

namespace web {

// ---- Time and waiting (clock.cpp) ----
void clockStart();
// performance.now(), in milliseconds.
double nowMs();
// The performance.now() at which backendClock() reaches clock.
double msAtClock(uint64_t clock);
// Gives the browser its thread until the deadline (performance.now()) or a
// wake, whichever comes first. A deadline already passed still yields once.
// slackMs > 0: the sleep may end up to slackMs late, at the page's animation
// frame, in place of a timer wake-up of its own.
void sleepUntil(double deadlineMs, double slackMs = 0);
// Yields once when the program has kept the thread for long: a loop of
// calls that never wait (port reads) leaves the page responsive.
void yieldIfLong();
// Ends the current sleepUntil early (a key arrived).
void wake();

// ---- Display (display.cpp) ----
bool pictureShown();  // mode 13h is set

}  // namespace web
