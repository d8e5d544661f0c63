// Time in the page: the timer's input clock (1,193,182 Hz) counted from the
// local midnight of the day the program started, driven by performance.now()
// so that it never goes back.
//
// Every wait gives the browser its thread: sleepUntil unwinds the program
// (Asyncify) and a timer resumes it, or a key, which ends a wait early. A
// timer is idle time: a waiting program costs no CPU. Timers run late by a
// millisecond or so, and at 4 ms at the least once they are chained, so a
// poll of the clock sleeps a millisecond (in effect four) but never past the
// next frame boundary, as backend.h asks.
#include <emscripten.h>

#include "machine/backend.h"
#include "machine/web/internal.h"

namespace web {
namespace {

constexpr double PollSleepMs = 1.0;
// The longest the program keeps the thread before a port read yields.
constexpr double LongRunMs = 50.0;

struct Clock {
    double startMs = 0;             // performance.now() at start
    double startSinceMidnightMs = 0;
    double lastYieldMs = 0;
};
Clock timing;

// The page's timer, or a wake, resumes the program. Module.webWake ends the
// sleep early; an instance the page has abandoned is never resumed. The
// browser's timers count whole milliseconds and cut the rest: the delay is
// rounded up. (No comments inside EM_JS: its body becomes one line.)
EM_JS(void, sleepFor, (double ms), {
    Asyncify.handleSleep(function(wakeUp) {
        var timer = 0;
        var resume = function() {
            if (Module.webWake !== resume) return;
            Module.webWake = null;
            clearTimeout(timer);
            if (!Module.webAbandoned) wakeUp();
        };
        Module.webWake = resume;
        timer = setTimeout(resume, ms > 0 ? Math.ceil(ms) : 0);
    });
});

EM_JS(double, localMsSinceMidnight, (), {
    var d = new Date();
    return ((d.getHours() * 60 + d.getMinutes()) * 60 + d.getSeconds()) * 1000 + d.getMilliseconds();
});

uint64_t clockAt(double ms) {
    double sinceStart = ms - timing.startMs;
    return uint64_t((timing.startSinceMidnightMs + sinceStart) * (TimerInputHz / 1000.0));
}

double msAt(uint64_t clock) {
    return timing.startMs - timing.startSinceMidnightMs + double(clock) * 1000.0 / TimerInputHz;
}

}  // namespace

double nowMs() { return emscripten_get_now(); }

void clockStart() {
    timing.startMs = nowMs();
    timing.startSinceMidnightMs = localMsSinceMidnight();
    timing.lastYieldMs = timing.startMs;
}

void sleepUntil(double deadlineMs) {
    sleepFor(deadlineMs - nowMs());
    timing.lastYieldMs = nowMs();
}

void yieldIfLong() {
    if (nowMs() - timing.lastYieldMs >= LongRunMs) sleepUntil(0);
}

// From a microtask: the program may be resumed only once no compiled code
// (the key event's call into the machine) is on the stack.
EM_JS(void, wakeSleeper, (), {
    var resume = Module.webWake;
    if (resume) Promise.resolve().then(resume);
});

void wake() { wakeSleeper(); }

}  // namespace web

using namespace web;

uint64_t backendClock() { return clockAt(nowMs()); }

void backendWaitUntil(uint64_t t) {
    keyboardDeliver();
    while (backendClock() < t) {
        sleepUntil(msAt(t) + 0.001);
        keyboardDeliver();
    }
}

void backendPolling(uint64_t notAfter) {
    // The host's real time goes on while the timer runs late; the core scans
    // out a boundary that passed meanwhile.
    double deadline = nowMs() + PollSleepMs, boundary = msAt(notAfter);
    sleepUntil(deadline < boundary ? deadline : boundary);
    keyboardDeliver();
}
