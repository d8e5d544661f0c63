// Keys: the PC's keyboard while a program runs.
//
// In text mode a key types its character (KeyboardEvent.key, the layout's)
// as the US key that types it, with Shift or Ctrl held around it; a key
// without one types its own place. In mode 13h a key is its place
// (KeyboardEvent.code). A key held down since text mode stays text mode's:
// its repeats and release never reach the picture.
import {current, pc} from './state.js';
import {resumeAudio} from './sound.js';

const usKeys = new Map();  // character -> {code, shift}
const usRow = (codes, plain, shifted) => [...plain].forEach((c, i) => {
    usKeys.set(c, {code: codes[i], shift: false});
    usKeys.set(shifted[i], {code: codes[i], shift: true});
});
const letterCodes = letters => [...letters].map(c => `Key${c.toUpperCase()}`);
usRow([...'1234567890'].map(d => `Digit${d}`).concat('Minus', 'Equal'), '1234567890-=', '!@#$%^&*()_+');
usRow(letterCodes('qwertyuiop').concat('BracketLeft', 'BracketRight', 'Backslash'), 'qwertyuiop[]\\', 'QWERTYUIOP{}|');
usRow(letterCodes('asdfghjkl').concat('Semicolon', 'Quote'), "asdfghjkl;'", 'ASDFGHJKL:"');
usRow(letterCodes('zxcvbnm').concat('Comma', 'Period', 'Slash'), 'zxcvbnm,./', 'ZXCVBNM<>?');
usRow(['Backquote', 'Space'], '` ', '~ ');
const modifierKey = /^(Shift|Control|Alt|Meta|OS|CapsLock|NumLock|ScrollLock|Fn)/;
// The browser's own shortcuts stay the browser's: reload, full screen, developer tools, close.
const browserKey = e => e.ctrlKey || e.metaKey || e.altKey || /^F\d+$/.test(e.code);

const held = new Map();   // code -> 'text' or 'picture': where the key went down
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
function typedKey(code, key, ctrl) {
    if (modifierKey.test(code)) return null;
    const us = [...key].length === 1 ? usKeys.get(key) : null;
    if (!us) return code ? {code, modifiers: 0} : null;
    return {code: us.code, modifiers: (us.shift ? 1 : 0) | (ctrl && /^Key/.test(us.code) ? 2 : 0)};
}

// A key of the PC: a key event, a tap or a button. Returns whether it went to the machine.
export function pcKey(code, key, down, repeat = false, ctrl = false) {
    const instance = current.instance;
    if (pc.state !== 'running' || !instance) return false;
    code = code || usKeys.get(key)?.code || '';  // a soft keyboard's key has no place
    if (down) {
        resumeAudio();
        if (pc.answeredAt === null) pc.answeredAt = performance.now();
    }
    if (!down) {
        // In either mode only a key that went down on the picture comes up there.
        if (held.get(code) === 'picture') instance._webKey(codeString(code), 0, 0);
        held.delete(code);
    } else if (pc.mode !== 0x13) {
        if (held.get(code) !== 'picture') held.set(code, 'text');
        const typed = typedKey(code, key, ctrl);
        if (typed) instance._webType(codeString(typed.code), typed.modifiers);
    } else {
        if (held.get(code) === 'text' && repeat) return true;
        held.set(code, 'picture');
        instance._webKey(codeString(code), 1, repeat ? 1 : 0);
    }
    return true;
}

// Mode 13h is set: every key held since text mode stays text mode's.
export function keysToText() {
    for (const code of held.keys()) held.set(code, 'text');
}

// The run is over: its strings and held keys go with its memory.
export function forgetKeys() {
    codes.clear();
    held.clear();
}

// The keys typed while the page loaded (the page's first script keeps them),
// as the BIOS keeps keys typed ahead.
const early = window.earlyKeys || [];
early.taken = true;
export function typeAhead() {
    for (const k of early.splice(0)) if (!browserKey(k)) pcKey(k.code, k.key, true, false, k.ctrlKey);
}

// A page control with the focus keeps its keys (Tab, Space, Enter).
const pageControl = target => target instanceof Element && !!target.closest('button, input, a, select, label');
function onKey(e) {
    if (pageControl(e.target)) return;
    const down = e.type === 'keydown';
    if (pc.state === 'loading') {
        if (down) early.push(e);
        return;
    }
    if (pcKey(e.code, e.key, down, e.repeat, e.ctrlKey) && !browserKey(e)) e.preventDefault();
}
window.addEventListener('keydown', onKey, true);
window.addEventListener('keyup', onKey, true);
