// Keys: the PC's keyboard while a program runs.
//
// A key is its place (KeyboardEvent.code) going down, repeating and coming
// up, in either mode, with the character the user's layout types with it
// (KeyboardEvent.key) for the BIOS's buffer. The machine keeps the rules of
// the PC's keys (machine/keyboard.cpp): a key held from text mode into mode
// 13h never reaches the show. A key without a place (a soft keyboard's) and
// a tap on one of the page's keys are typed: down, and up by themselves.
import {current, pc} from './state.js';
import {resumeAudio} from './sound.js';

// The browser's own shortcuts stay the browser's: reload, full screen,
// developer tools, close, Alt's menus.
const browserKey = e => e.ctrlKey || e.metaKey || e.altKey || /^F\d+$/.test(e.code);

const codes = new Map();  // KeyboardEvent.code -> its string in the instance's memory
function codeString(code) {
    const instance = current.instance;
    let at = codes.get(code);
    if (at === undefined) {
        const length = instance.lengthBytesUTF8(code) + 1;
        at = instance._malloc(length);
        instance.stringToUTF8(code, at, length);
        codes.set(code, at);
    }
    return at;
}

// The character a key event types on the user's layout: none for a key
// that names no character, nor with Ctrl or Alt (but AltGr), where the
// BIOS's own words stand.
function layoutCharacter(e) {
    const chars = [...(e.key || '')];
    const altGr = e.getModifierState && e.getModifierState('AltGraph');
    return chars.length === 1 && (altGr || !(e.ctrlKey || e.altKey)) ? chars[0].codePointAt(0) : 0;
}

function running() {
    return pc.state === 'running' && current.instance;
}

function pressed() {
    resumeAudio();  // a key is the gesture that lets the page's sound start
    if (pc.answeredAt === null) pc.answeredAt = performance.now();
}

// A key of the PC by its place, down (again while held: a repeat) or up.
// Returns whether it went to the machine.
export function pcKey(code, down, character = 0) {
    if (!running()) return false;
    if (down) pressed();
    return current.instance._webKey(codeString(code || ''), down ? 1 : 0, character) === 1;
}

// A key tapped (a button, a soft keyboard's key): the key at code or, with
// none, the US key that types key; it comes up by itself.
export function typeKey(code, key) {
    if (!running()) return false;
    pressed();
    return current.instance._webType(codeString(code || ''), [...(key || '')].length === 1 ? key.codePointAt(0) : 0) === 1;
}

function keyEvent(e) {
    const down = e.type === 'keydown';
    if (!e.code || e.code === 'Unidentified') return down && typeKey('', e.key);
    return pcKey(e.code, down, down ? layoutCharacter(e) : 0);
}

// The run is over: its strings go with its memory.
export function forgetKeys() {
    codes.clear();
}

// The keys pressed and released while the page loaded (the page's first
// script keeps them), as the keyboard sent them to a PC starting up.
const early = window.earlyKeys || [];
early.taken = true;
export function typeAhead() {
    for (const e of early.splice(0)) keyEvent(e);
}

// A page control with the focus keeps its keys (Tab, Space, Enter).
const pageControl = target => target instanceof Element && !!target.closest('button, input, a, select, label');
function onKey(e) {
    if (pageControl(e.target)) return;
    if (pc.state === 'loading') {
        early.push(e);
        return;
    }
    if (keyEvent(e) && !browserKey(e)) e.preventDefault();
}
window.addEventListener('keydown', onKey, true);
window.addEventListener('keyup', onKey, true);
