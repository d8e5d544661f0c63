// Touch: keys to tap, and the monitor as a key.
//
// Shown on a touch screen (a coarse pointer) or from the first touch on. At
// the question: Y and N, each a key typed (it comes up by itself once the
// program has read it); while the program runs: a key to tap or hold, down
// while the finger is (held, it repeats as a keyboard's key does). A tap on
// the monitor is that key too, except on the question (its answer is Y or
// N); a mouse's clicks stay the page's (a double click: full screen).
import {$, monitor, pc, program} from './state.js';
import {pcKey, typeKey} from './keys.js';

const touchBar = $('#touch'), answers = touchBar.querySelectorAll('.answer'), anyKey = $('#any-key');
let touch = matchMedia('(pointer: coarse)').matches;
export const asking = () => pc.state === 'running' && pc.waitingForKey && pc.mode !== 0x13 && program === 'intro';

// The touch keys for where the run is: none unless it runs, Y and N at the question.
export function showTouch() {
    document.body.classList.toggle('touch', touch);
    touchBar.hidden = !touch || pc.state !== 'running';
    const question = asking();
    for (const answer of answers) answer.hidden = !question;
    anyKey.hidden = question;
}
addEventListener('touchstart', () => {
    if (!touch) touch = true, showTouch();
}, {capture: true, passive: true});

const RepeatDelayMs = 500, RepeatEveryMs = 33;
let holding = null;  // {code, timer, pointer}
function holdKey(code, pointer) {
    releaseKey();
    if (!pcKey(code, true)) return;
    holding = {code, pointer, timer: setTimeout(function repeat() {
        pcKey(code, true);
        if (holding) holding.timer = setTimeout(repeat, RepeatEveryMs);
    }, RepeatDelayMs)};
}
// The key held by a finger (pointer) or any held key (none given) comes up.
export function releaseKey(pointer) {
    if (!holding || (pointer !== undefined && pointer !== holding.pointer)) return;
    clearTimeout(holding.timer);
    pcKey(holding.code, false);
    holding = null;
}
for (const button of touchBar.querySelectorAll('button')) {
    const {code, key} = button.dataset;
    if (button.classList.contains('answer')) {
        button.addEventListener('click', () => typeKey(code, key));
        continue;
    }
    button.addEventListener('pointerdown', e => {
        e.preventDefault();  // no focus, no text selection, no long-press menu
        holdKey(code, e.pointerId);
    });
    button.addEventListener('click', e => {
        if (e.detail === 0) typeKey(code, key);  // Enter or Space on it
    });
    button.addEventListener('contextmenu', e => e.preventDefault());
}

export let lastPointer = 'mouse';
monitor.addEventListener('pointerdown', e => {
    lastPointer = e.pointerType;
    if (e.pointerType === 'mouse' || asking()) return;
    e.preventDefault();
    holdKey('Space', e.pointerId);
});
for (const type of ['pointerup', 'pointercancel'])
    addEventListener(type, e => releaseKey(e.pointerId), true);
monitor.addEventListener('contextmenu', e => {
    if (holding) e.preventDefault();
});
