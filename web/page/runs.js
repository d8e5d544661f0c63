// Runs: each run is a fresh instance of the program's WebAssembly module
// (its memory starts as at power-on), and Module.page is the page's side of
// machine/web for it (machine/web/page.md lists every call between the two).
// A callback of an instance that is no longer the current one does nothing.
import {$, current, factory, monitor, pc, program, runStart, say} from './state.js';
import {animationFrameAfter, forgetFrames, frameHandedOver, wakeAtAnimationFrame} from './animation.js';
import {blackPicture, canvas, fitPicture} from './picture.js';
import {AudioContextClass, closeAudio, openAudio} from './sound.js';
import {forgetKeys, typeAhead} from './keys.js';
import {releaseKey, showTouch} from './touch.js';
import {lastLine, updateText} from './text.js';

const again = $('#run-again'), hint = $('#hint');

// ---- The monitor's box: the picture at 4:3 ----
new ResizeObserver(() => {
    if (monitor.clientWidth && monitor.clientHeight) fitPicture(monitor.clientWidth, monitor.clientHeight);
}).observe(monitor);

// A mode set: a black picture of the mode's size, as on the monitor, until its first frame.
function showMode(mode) {
    pc.mode = mode;
    blackPicture(mode === 0x13 ? 320 : 720, mode === 0x13 ? 200 : 400);
    updateText();
    showTouch();
}

// ---- Runs ----
// Each choice of what to run (the page's first run, Run again, a file chosen) takes the next
// ticket: whatever an older choice still awaits (the bundled file's download, a file's read) then
// comes to nothing, so it never replaces what was chosen after it.
let tickets = 0;
export const choose = () => ++tickets;
export const stillChosen = ticket => ticket === tickets;
let bundled = null;      // flicplay's keldnfo.000: the promise of its bytes (null: none)

// The bundled file, downloaded once: its bytes, or null when it is missing
// (the program then says so). pc.bundled says how far it is.
function bundledFile() {
    if (!bundled) {
        pc.bundled = 'loading';
        bundled = fetch('keldnfo.000')
            .then(response => response.ok ? response.arrayBuffer() : null)
            .catch(() => null)
            .then(data => {
                pc.bundled = data ? 'loaded' : 'missing';
                if (!data) bundled = null;  // asked for again at the next run
                return data && new Uint8Array(data);
            });
    }
    return bundled;
}

// Ends the current run: its sleeping program is never resumed, its sound and
// keys go, and none of its callbacks does anything from now on.
function abandon() {
    const instance = current.instance;
    if (!instance) return;
    instance.webAbandoned = true;
    forgetFrames();
    releaseKey();
    closeAudio();
    current.instance = null;
    forgetKeys();
}

// flicplay's hint names the bundled file; it names the file that plays.
const hintText = hint.textContent;
let chosen = null;  // flicplay: {name, bytes} of the file opened or dropped

// Starts a run of the program in place of the one before: flicplay plays
// file ({name, bytes}), else the bundled keldnfo.000; note is said once the
// program runs. ticket: the choice it comes from.
export async function start(file = chosen, note = '', ticket = choose()) {
    abandon();
    Object.assign(pc, runStart());
    again.hidden = true;
    hint.textContent = hintText;
    showMode(3);
    say(`Loading ${program}…`);
    let bytes = null;
    if (program === 'flicplay') {
        if (file) chosen = file;
        bytes = file ? file.bytes : await bundledFile();
        if (!stillChosen(ticket)) return;
        const name = file ? file.name : 'keldnfo.000';
        hint.textContent = hintText.replace('keldnfo.000', name);
        $('#playing').textContent = `Playing ${name}`;
        document.title = `${name} · ${program} · ZYNTHRA VGA release`;
        canvas.setAttribute('aria-label', `The PC's screen: flicplay playing ${name}`);
    }
    const run = {
        page: null,
        print: () => {},
        printErr: text => say(text),
        onAbort: what => say(`${program} stopped: ${what}`),
        onRuntimeInitialized: () => {
            if (run !== current.instance) return;
            pc.state = 'running';
            say(note);
            showTouch();
        },
        preRun: [() => { if (bytes) run.FS.writeFile('keldnfo.000', bytes); }],
        instantiateWasm: (imports, receive) => {
            window.programLoad
                .then(module => {
                    if (module.error) throw module.error;
                    return WebAssembly.instantiate(module, imports).then(i => receive(i, module));
                })
                .catch(e => say(`${program}: ${e.message}`));
            return {};
        },
    };
    run.page = {
        started: () => { if (run === current.instance) typeAhead(); },
        videoMode: mode => {
            if (run !== current.instance) return;
            showMode(mode);
        },
        // Every frame boundary scanned out; in text mode only a changed frame is drawn (a still
        // screen costs nothing), in mode 13h the display frame it asks for ends waits too.
        frame: changed => {
            if (run !== current.instance) return;
            pc.framesEmulated++;
            if (changed || pc.mode === 0x13) frameHandedOver();
        },
        animationFrameAfter: t => run === current.instance ? animationFrameAfter(t) : Infinity,
        wakeAtAnimationFrame: (resume, at) => {
            if (run === current.instance) wakeAtAnimationFrame(resume, at);
        },
        waitsForKey: waiting => {
            if (run !== current.instance) return;
            pc.waitingForKey = !!waiting;
            showTouch();
        },
        audioAvailable: () => !!AudioContextClass,
        audioOpen: rate => run === current.instance ? openAudio(run, rate) : 'the page moved on',
        audioClose: () => { if (run === current.instance) closeAudio(); },
        ended: code => {
            if (run !== current.instance) return;
            releaseKey();
            closeAudio();
            pc.state = 'ended';
            pc.exitCode = code;
            // The page's keys are the page's again: the focus on Run again, Tab through the page.
            updateText();
            say(`${program} ended with exit code ${code}${code ? `: ${lastLine()}` : '.'}`);
            again.hidden = false;
            const focus = document.activeElement;
            if (!focus || focus === document.body || monitor.contains(focus)) again.focus();
            hint.textContent = `${program} has ended: Run again starts it anew.`;
            showTouch();
        },
    };
    current.instance = run;
    window[factory](run);
}

again.addEventListener('click', () => start());  // the file chosen last, if any
