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
//
// In mode 13h a wait may instead end at the page's next animation frame when
// that comes before the next frame boundary after the deadline (less a
// margin): the program then scans out the same frame, a little later, and
// draws it at once, and the browser's thread wakes once for both. Each
// wake-up costs the browser more than the program's work in it.
#include <emscripten.h>

#include "machine/backend.h"
#include "machine/web/internal.h"

namespace web {
namespace {

constexpr double PollSleepMs = 1.0;
// How long before the next frame boundary a wait that ends at an animation
// frame must have ended: the frame may come a little later than foreseen.
constexpr double AnimationMarginMs = 2.0;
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
// rounded up. With slackMs > 0 the wait may end at the page's first animation
// frame from the deadline on, when one is due within slackMs of it; the timer
// then stays as a fallback, slackMs later. (No comments inside EM_JS: its body
// becomes one line.)
EM_JS(void, sleepFor, (double ms, double slackMs), {
    Asyncify.handleSleep(function(wakeUp) {
        var timer = 0;
        var resume = function() {
            if (Module.webWake !== resume) return;
            Module.webWake = null;
            clearTimeout(timer);
            if (!Module.webAbandoned) wakeUp();
        };
        Module.webWake = resume;
        var deadline = performance.now() + ms;
        if (slackMs > 0 && Module.page.animationFrameAfter(deadline) <= deadline + slackMs) {
            Module.page.wakeAtAnimationFrame(resume, deadline);
            ms += slackMs;
        }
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

}  // namespace

double msAtClock(uint64_t clock) {
    return timing.startMs - timing.startSinceMidnightMs + double(clock) * 1000.0 / TimerInputHz;
}

double nowMs() { return emscripten_get_now(); }

void clockStart() {
    timing.startMs = nowMs();
    timing.startSinceMidnightMs = localMsSinceMidnight();
    timing.lastYieldMs = timing.startMs;
}

void sleepUntil(double deadlineMs, double slackMs) {
    sleepFor(deadlineMs - nowMs(), slackMs);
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
    // The wait may end late, at an animation frame, but before the next
    // boundary after t (the core asks for t at most the next boundary).
    double slack = 0;
    if (pictureShown()) slack = msAtClock(frameStartClock(frameAtClock(t) + 1)) - msAtClock(t) - AnimationMarginMs;
    while (backendClock() < t) {
        sleepUntil(msAtClock(t) + 0.001, slack);
        }
}

// Nothing the program reads changes before t but its keys, and a key ends
// the sleep (wake): one timer to t.
void backendPollingUntil(uint64_t t) { sleepUntil(msAtClock(t) + 0.001); }

void backendPolling(uint64_t notAfter) {
    // The host's real time goes on while the timer runs late; the core scans
    // out a boundary that passed meanwhile.
    double deadline = nowMs() + PollSleepMs, boundary = msAtClock(notAfter);
    sleepUntil(deadline < boundary ? deadline : boundary);
}
