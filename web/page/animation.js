// The display's frames: the newest frame of the machine drawn at each
// animation frame, and the program's waits that end at one.
//
// An animation frame is asked for only while a frame waits or a wait ends at
// one: a page whose picture stands still (text mode, a program between
// pictures) costs the browser nothing at its display's frames.
import {current, pc} from './state.js';
import {picture, showFrame} from './picture.js';
import {updateText} from './text.js';

let frameWaitSince = null;  // when the oldest frame not yet on the canvas was handed over
let animationRequested = false;
// When the last display frame ran and how far apart they come. A wait of the program that ends
// shortly before one may end at it (wakeAtAnimationFrame) instead of at a timer of its own: in
// mode 13h the program waits once a frame, and most of those wake-ups then cost nothing extra.
let lastAnimationAt = -Infinity, animationInterval = 1000 / 60;
let animationWake = null;  // {resume, at}: ends a wait at the first display frame from `at` on

function requestAnimation() {
    if (!animationRequested) requestAnimationFrame(animate);
    animationRequested = true;
}

// When the first display frame from t on is due, or Infinity when none came lately.
export function animationFrameAfter(t) {
    if (performance.now() - lastAnimationAt > 2 * animationInterval) return Infinity;
    return lastAnimationAt + Math.max(1, Math.ceil((t - lastAnimationAt) / animationInterval)) * animationInterval;
}

export function wakeAtAnimationFrame(resume, at) {
    animationWake = {resume, at};
    requestAnimation();
}

// A frame to draw at the next display frame.
export function frameHandedOver() {
    if (frameWaitSince !== null) return;
    frameWaitSince = performance.now();
    requestAnimation();
}

// A new run or a new mode: no frame waits, no wait ends at a display frame.
export function forgetFrames() {
    frameWaitSince = null;
    animationWake = null;
}

function animate() {
    animationRequested = false;
    let now = performance.now();
    const since = now - lastAnimationAt;
    if (since < 1.5 * animationInterval) animationInterval += (since - animationInterval) / 8;
    lastAnimationAt = now;
    if (animationWake && now >= animationWake.at) {
        // The program runs to its next wait first: the frame it hands over is drawn now.
        const resume = animationWake.resume;
        animationWake = null;
        resume();
        now = performance.now();
    } else if (animationWake) {
        requestAnimation();
    }
    const instance = current.instance;
    if (!instance || frameWaitSince === null) return;
    const rgba = instance._webTakeFrame();
    if (rgba) {
        // Straight from the instance's memory (a view made anew: the memory may have grown).
        const band = instance._webFrameBand() >> 2;
        showFrame(new Uint8ClampedArray(instance.HEAPU8.buffer, rgba, picture.width * picture.height * 4),
                  instance.HEAP32[band], instance.HEAP32[band + 1]);
        if (pc.mode !== 0x13) {
            updateText();
        } else {
            pc.framesShown++;  // mode 13h's pictures
            if (pc.showStartedAt === null) pc.showStartedAt = now;
        }
    }
    pc.maxFrameWaitMs = Math.max(pc.maxFrameWaitMs, now - frameWaitSince);
    frameWaitSince = null;
}
