// The PC monitor around one program: the page side of machine/web.
//
// Each run is a fresh instance of the program's WebAssembly module (its
// memory starts as at power-on); the program runs on the page's thread and
// gives it back at every wait. The page passes keys (and taps) to the
// machine, draws the newest frame at each animation frame, plays the sound
// the machine pulls, and writes the console into the terminal. window.pc
// shows what happens, for the browser tests.
'use strict';
(function () {
    const program = document.body.dataset.program;           // "intro" or "flicplay"
    const factory = program === 'intro' ? 'createIntro' : 'createFlicplay';
    const $ = selector => document.querySelector(selector);
    const monitor = $('#monitor'), canvas = $('#screen'), terminalBox = $('#terminal');
    const status = $('#status'), again = $('#run-again'), touchBar = $('#touch'), hint = $('#hint');
    const early = window.earlyKeys || [];
    early.taken = true;

    // What window.pc holds at the start of each run. run counts the runs
    // started, so that a test waiting for a run's end is not met by the one
    // before; audioDigestDone: the digest has all its samples.
    const runStart = () => ({
        run: (window.pc?.run ?? 0) + 1, state: 'loading', exitCode: null, waitingForKey: false,
        framesShown: 0, framesEmulated: 0, maxFrameWaitMs: 0,
        audioPeak: 0, audioDigest: 0, audioDigestDone: false, audioRate: null, audioPath: null,
        answeredAt: null, showStartedAt: null,
    });
    const pc = window.pc = {mode: 3, term: null, ...runStart()};
    const say = line => { status.textContent = line; };

    if (typeof WebAssembly !== 'object' || typeof window[factory] !== 'function' || !window.programLoad) {
        pc.state = 'ended';
        say(typeof WebAssembly !== 'object' ? 'No WebAssembly in this browser' : `${program}: the program did not load`);
        return;
    }

    // ---- The terminal: 80 x 25 in the VGA's sixteen colours ----
    const vga = ['#000000', '#aa0000', '#00aa00', '#aa5500', '#0000aa', '#aa00aa', '#00aaaa', '#aaaaaa',
                 '#555555', '#ff5555', '#55ff55', '#ffff55', '#5555ff', '#ff55ff', '#55ffff', '#ffffff'];
    const names = ['black', 'red', 'green', 'yellow', 'blue', 'magenta', 'cyan', 'white'];
    const theme = {background: '#000000', foreground: vga[7], cursor: vga[7]};
    names.forEach((name, i) => {
        theme[name] = vga[i];
        theme['bright' + name[0].toUpperCase() + name.slice(1)] = vga[i + 8];
    });
    const term = new Terminal({
        cols: 80, rows: 25, scrollback: 1000, theme, disableStdin: true, cursorBlink: true,
        fontFamily: '"DejaVu Sans Mono", "Liberation Mono", Consolas, monospace', fontSize: 16,
        drawBoldTextInBrightColors: true, screenReaderMode: true,
    });
    term.open(terminalBox);
    pc.term = term;
    // The terminal takes no keys (the page passes them to the machine): its
    // text box is out of the tab order and brings up no soft keyboard.
    term.textarea.tabIndex = -1;
    term.textarea.readOnly = true;
    term.textarea.setAttribute('inputmode', 'none');
    const terminalScreen = terminalBox.querySelector('.xterm-screen');  // its 80 x 25 cells

    // ---- Fitting the monitor's box: the picture at 4:3, 80 x 25 cells ----
    // The smallest font drawn; a narrower box scales the terminal down.
    const MinFontSize = 8;
    let terminalScale = 1;
    function fitTerminal(width, height) {
        // The cell of the current font, measured, gives the next font size;
        // fonts are not quite linear, so the result is checked and stepped down.
        const cell = () => {
            const box = terminalScreen.getBoundingClientRect(), scale = terminalScale;
            return {width: box.width / scale / 80, height: box.height / scale / 25};
        };
        let size = term.options.fontSize, c = cell();
        if (!c.width) return;
        size = Math.floor(size * Math.min(width / 80 / c.width, height / 25 / c.height));
        size = Math.max(MinFontSize, Math.min(size, 40));
        for (let tries = 0; tries < 4; tries++) {
            if (term.options.fontSize !== size) term.options.fontSize = size;
            c = cell();
            if (size === MinFontSize || (80 * c.width <= width && 25 * c.height <= height)) break;
            size--;
        }
        const scale = Math.min(1, width / (80 * c.width), height / (25 * c.height));
        terminalScale = scale;
        terminalBox.style.transform = scale < 1 ? `scale(${scale})` : '';
    }

    // The picture: a whole-number nearest-neighbour scale on the canvas, as
    // many device pixels as the box allows at most, then the browser's smooth
    // fit to the 4:3 box. Every pixel row is then as tall as the others.
    // A canvas with alpha: an opaque one ({alpha: false}) costs Chromium's
    // compositor more at every picture (about 1.4% of a core at 60 a second).
    const context = canvas.getContext('2d');
    context.imageSmoothingEnabled = false;
    const picture = document.createElement('canvas');  // the 320 x 200 frame
    picture.width = 320;
    picture.height = 200;
    const pictureContext = picture.getContext('2d');
    function fitPicture(width, height) {
        const w = Math.min(width, height * 4 / 3), h = w * 3 / 4, ratio = window.devicePixelRatio || 1;
        canvas.style.width = `${w}px`;
        canvas.style.height = `${h}px`;
        const sx = Math.max(1, Math.floor(w * ratio / 320)), sy = Math.max(1, Math.floor(h * ratio / 200));
        if (canvas.width !== 320 * sx || canvas.height !== 200 * sy) {
            canvas.width = 320 * sx;
            canvas.height = 200 * sy;
            context.imageSmoothingEnabled = false;  // a new size resets the context's state
            drawPicture();
        }
    }
    function drawPicture() {
        context.drawImage(picture, 0, 0, canvas.width, canvas.height);
    }
    function fit() {
        const width = monitor.clientWidth, height = monitor.clientHeight;
        if (!width || !height) return;
        fitPicture(width, height);
        if (pc.mode !== 0x13) fitTerminal(width, height);
    }
    new ResizeObserver(fit).observe(monitor);

    // ---- The picture ----
    function showMode(mode) {
        // A mode set starts from a black picture, as the machine's does.
        if (mode === 0x13 && pc.mode !== 0x13) {
            pictureContext.fillRect(0, 0, 320, 200);
            drawPicture();
        }
        pc.mode = mode;
        canvas.hidden = mode !== 0x13;
        terminalBox.hidden = mode === 0x13;
        // A hidden terminal's cursor need not blink.
        term.options.cursorBlink = mode !== 0x13;
        if (mode !== 0x13) fit();
        showTouch();
    }

    // ---- The running instance ----
    let instance = null;        // the Module of the current run
    let frameWaitSince = null;  // when the oldest frame not yet on the canvas was handed over
    let bundledFile = null;     // flicplay's keldnfo.000
    const codes = new Map();    // KeyboardEvent.code -> its string in the instance's memory

    // An animation frame is asked for only while a frame waits or a wait ends at one: a page whose
    // picture stands still (text mode, a program between pictures) costs the browser nothing at its
    // display's frames.
    let animationRequested = false;
    function requestAnimation() {
        if (!animationRequested) requestAnimationFrame(animate);
        animationRequested = true;
    }
    // The display's frames: when the last one ran and how far apart they come. A wait of the program
    // that ends shortly before one may end at it (animationWake) instead of at a timer of its own:
    // in mode 13h the program waits once a frame, and most of those wake-ups then cost nothing extra.
    let lastAnimationAt = -Infinity, animationInterval = 1000 / 60;
    let animationWake = null;  // {resume, at}: ends a wait at the first display frame from `at` on
    function animationFrameAfter(t) {
        if (performance.now() - lastAnimationAt > 2 * animationInterval) return Infinity;  // none lately
        return lastAnimationAt + Math.max(1, Math.ceil((t - lastAnimationAt) / animationInterval)) * animationInterval;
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
        if (!instance || frameWaitSince === null) return;
        const rgba = instance._webTakeFrame();
        if (rgba) {
            // Straight from the instance's memory (a view made anew: the memory may have grown).
            const pixels = new Uint8ClampedArray(instance.HEAPU8.buffer, rgba, 320 * 200 * 4);
            pictureContext.putImageData(new ImageData(pixels, 320, 200), 0, 0);
            drawPicture();
            pc.framesShown++;
            if (pc.showStartedAt === null) pc.showStartedAt = now;
        }
        pc.maxFrameWaitMs = Math.max(pc.maxFrameWaitMs, now - frameWaitSince);
        frameWaitSince = null;
    }

    // ---- Sound ----
    // On the audio thread (an AudioWorklet) where the page is a secure
    // context, else a ScriptProcessorNode; both through the volume's gain.
    // The samples come from the program, on this thread: the worklet asks for
    // the next block while it still has a few blocks to play.
    const AudioContextClass = window.AudioContext || window.webkitAudioContext;
    const DigestSamples = 20000;
    const WorkletAheadSeconds = 0.15, WorkletBlockSeconds = 0.04;
    const workletSource = `registerProcessor('pc-sound', class extends AudioWorkletProcessor {
        constructor(options) {
            super();
            Object.assign(this, options.processorOptions, {blocks: [], offset: 0, buffered: 0, asked: 0});
            this.port.onmessage = e => {
                this.blocks.push(e.data);
                this.buffered += e.data.length;
                this.asked -= e.data.length;
            };
        }
        process(inputs, outputs) {
            const out = outputs[0][0];
            for (let i = 0; i < out.length && this.blocks.length;) {
                const block = this.blocks[0], n = Math.min(out.length - i, block.length - this.offset);
                out.set(block.subarray(this.offset, this.offset + n), i);
                i += n;
                this.offset += n;
                this.buffered -= n;
                if (this.offset === block.length) this.blocks.shift(), this.offset = 0;
            }
            for (; this.buffered + this.asked < this.ahead; this.asked += this.block) this.port.postMessage(this.block);
            return true;
        }
    });`;
    let workletUrl = null;
    let audio = null;  // {context, node, gain}
    const volume = $('#volume'), mute = $('#mute');
    const muted = () => mute.getAttribute('aria-pressed') === 'true';
    const gainValue = () => muted() ? 0 : (volume.value / 100) ** 2;

    // The stream's samples for one block of the device's: each sample held
    // for its share of the device's rate; also the figures window.pc shows.
    function sampler(run, rate, deviceRate) {
        const step = rate / deviceRate;  // stream samples per output sample
        let position = 0, digested = 0, hash = 0x811c9dc5;
        return out => {
            if (run !== instance) return out.fill(0);
            const end = position + out.length * step;
            const count = Math.floor(end) - Math.floor(position);
            const at = run._webAudioPull(count) >> 1;
            const samples = run.HEAP16.subarray(at, at + count);
            const first = Math.floor(position);
            for (let i = 0; i < out.length; i++)
                out[i] = (samples[Math.min(count - 1, Math.floor(position + i * step) - first)] || 0) / 32768;
            position = end - Math.floor(end);
            for (let i = 0; i < count; i++) {
                const s = samples[i];
                pc.audioPeak = Math.max(pc.audioPeak, Math.abs(s) / 32768);
                // The digest: the first samples from the first sound on.
                if (digested < DigestSamples && (digested > 0 || s !== 0)) {
                    hash = Math.imul(hash ^ (s & 0xff), 0x01000193);
                    hash = Math.imul(hash ^ ((s >> 8) & 0xff), 0x01000193);
                    digested++;
                    pc.audioDigest = hash >>> 0;
                    pc.audioDigestDone = digested === DigestSamples;
                }
            }
        };
    }

    function scriptProcessor(ac, fill) {
        const node = ac.createScriptProcessor(ac.sampleRate <= 16000 ? 1024 : 4096, 0, 1);
        node.onaudioprocess = e => fill(e.outputBuffer.getChannelData(0));
        pc.audioPath = 'ScriptProcessor';
        return node;
    }

    async function worklet(ac, fill) {
        workletUrl = workletUrl || URL.createObjectURL(new Blob([workletSource], {type: 'text/javascript'}));
        await ac.audioWorklet.addModule(workletUrl);
        const node = new AudioWorkletNode(ac, 'pc-sound', {
            numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [1],
            processorOptions: {ahead: Math.ceil(WorkletAheadSeconds * ac.sampleRate),
                               block: Math.ceil(WorkletBlockSeconds * ac.sampleRate)},
        });
        node.port.onmessage = e => {
            const out = new Float32Array(e.data);
            fill(out);
            node.port.postMessage(out, [out.buffer]);
        };
        pc.audioPath = 'AudioWorklet';
        return node;
    }

    function openAudio(run, rate) {
        // "playback": the browser may use larger buffers, for fewer wake-ups of its audio threads.
        let ac;
        try {
            ac = new AudioContextClass({sampleRate: rate, latencyHint: 'playback'});
        } catch {
            try {
                ac = new AudioContextClass({latencyHint: 'playback'});  // each sample held for its share of the device's rate
            } catch (e2) {
                return `the browser would not open one (${e2.message})`;
            }
        }
        pc.audioRate = ac.sampleRate;
        const gain = ac.createGain();
        gain.gain.value = gainValue();
        gain.connect(ac.destination);
        const fill = sampler(run, rate, ac.sampleRate);
        audio = {context: ac, node: null, gain};
        const connect = node => {
            if (audio?.context !== ac) return node.disconnect();
            audio.node = node;
            node.connect(gain);
        };
        if (window.isSecureContext && ac.audioWorklet && window.AudioWorkletNode)
            worklet(ac, fill).then(connect, () => connect(scriptProcessor(ac, fill)));
        else
            connect(scriptProcessor(ac, fill));
        if (ac.state === 'suspended') ac.resume().catch(() => {});
        return null;
    }

    function closeAudio() {
        if (!audio) return;
        if (audio.node) {
            audio.node.onaudioprocess = null;
            if (audio.node.port) audio.node.port.onmessage = null;
            audio.node.disconnect();
        }
        audio.context.close().catch(() => {});
        audio = null;
    }

    // Mute and volume, kept for the next visit.
    try {
        volume.value = localStorage.getItem('volume') ?? volume.value;
        mute.setAttribute('aria-pressed', String(localStorage.getItem('muted') === 'true'));
    } catch { /* no storage (a private window): the defaults stay */ }
    function setVolume() {
        if (audio) audio.gain.gain.value = gainValue();
        mute.textContent = muted() ? 'Sound off' : 'Mute';
        try {
            localStorage.setItem('volume', volume.value);
            localStorage.setItem('muted', String(muted()));
        } catch { /* no storage: the choice lasts for this visit */ }
    }
    mute.addEventListener('click', () => {
        mute.setAttribute('aria-pressed', String(!muted()));
        setVolume();
    });
    volume.addEventListener('input', setVolume);
    setVolume();

    // ---- Keys: the PC's keyboard while a program runs ----
    // In text mode a key types its character (KeyboardEvent.key, the
    // layout's) as the US key that types it, with Shift or Ctrl held around
    // it; a key without one types its own place. In mode 13h a key is its
    // place (KeyboardEvent.code). A key held down since text mode stays the
    // terminal's: its repeats and release never reach the picture.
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

    const held = new Map();  // code -> 'text' or 'picture': where the key went down
    function codeString(code) {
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
    function pcKey(code, key, down, repeat = false, ctrl = false) {
        if (pc.state !== 'running' || !instance) return false;
        code = code || usKeys.get(key)?.code || '';  // a soft keyboard's key has no place
        if (down) {
            // A key is the gesture that lets the page's sound start.
            if (audio && audio.context.state === 'suspended') audio.context.resume().catch(() => {});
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
    // A page control with the focus keeps its keys (Tab, Space, Enter); the
    // terminal's own text box never sees one.
    const pageControl = target => target instanceof Element && !terminalBox.contains(target) &&
                                  !!target.closest('button, input, a, select, label');
    function onKey(e) {
        if (terminalBox.contains(e.target)) e.stopPropagation();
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

    // ---- Touch: keys to tap, and the picture or the terminal as a key ----
    // Shown on a touch screen (a coarse pointer) or from the first touch on.
    // At the question: Y and N; while the program runs: a key to tap or hold
    // (held, it repeats as a keyboard's key does). A tap on the monitor is that
    // key too, except on the question (its answer is Y or N); a mouse's clicks
    // stay the page's (a double click: full screen).
    let touch = matchMedia('(pointer: coarse)').matches;
    const asking = () => pc.state === 'running' && pc.waitingForKey && pc.mode !== 0x13 && program === 'intro';
    const answers = touchBar.querySelectorAll('.answer'), anyKey = $('#any-key');
    function showTouch() {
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
    let holding = null;  // {code, key, timer, pointer}
    function holdKey(code, key, pointer) {
        releaseKey();
        if (!pcKey(code, key, true)) return;
        holding = {code, key, pointer, timer: setTimeout(function repeat() {
            pcKey(code, key, true, true);
            if (holding) holding.timer = setTimeout(repeat, RepeatEveryMs);
        }, RepeatDelayMs)};
    }
    function releaseKey(pointer) {
        if (!holding || (pointer !== undefined && pointer !== holding.pointer)) return;
        clearTimeout(holding.timer);
        pcKey(holding.code, holding.key, false);
        holding = null;
    }
    for (const button of touchBar.querySelectorAll('button')) {
        const {code, key} = button.dataset;
        if (button.classList.contains('answer')) {
            button.addEventListener('click', () => {
                pcKey(code, key, true);
                pcKey(code, key, false);
            });
            continue;
        }
        button.addEventListener('pointerdown', e => {
            e.preventDefault();  // no focus, no text selection, no long-press menu
            holdKey(code, key, e.pointerId);
        });
        button.addEventListener('click', e => {
            if (e.detail === 0) pcKey(code, key, true), pcKey(code, key, false);  // Enter or Space on it
        });
        button.addEventListener('contextmenu', e => e.preventDefault());
    }
    let lastPointer = 'mouse';
    monitor.addEventListener('pointerdown', e => {
        lastPointer = e.pointerType;
        if (e.pointerType === 'mouse' || asking()) return;
        e.preventDefault();
        holdKey('Space', ' ', e.pointerId);
    });
    for (const type of ['pointerup', 'pointercancel'])
        addEventListener(type, e => releaseKey(e.pointerId), true);
    monitor.addEventListener('contextmenu', e => {
        if (holding) e.preventDefault();
    });

    // ---- Full screen: the whole page, so the status and Run again show too ----
    const fullButton = $('#full-screen');
    function toggleFullScreen() {
        if (document.fullscreenElement) document.exitFullscreen().catch(() => {});
        else if (document.documentElement.requestFullscreen) document.documentElement.requestFullscreen().catch(() => {});
    }
    // A double tap is two keys, not full screen.
    monitor.addEventListener('dblclick', () => { if (lastPointer === 'mouse') toggleFullScreen(); });
    // A double click selects nothing in the terminal.
    monitor.addEventListener('mousedown', e => {
        if (e.detail > 1) e.preventDefault(), e.stopPropagation();
    }, true);
    fullButton.addEventListener('click', toggleFullScreen);
    document.addEventListener('fullscreenchange', () => {
        fullButton.setAttribute('aria-pressed', String(!!document.fullscreenElement));
        fullButton.textContent = document.fullscreenElement ? 'Leave full screen' : 'Full screen';
    });
    if (!document.documentElement.requestFullscreen) fullButton.hidden = true;

    // A page control clicked with a pointer gives the focus back, so that the
    // next key is the PC's again.
    document.querySelector('footer').addEventListener('click', e => {
        const control = e.target.closest('button, input');
        if (e.detail > 0 && control) control.blur();
    });

    // ---- Screenshot: the picture as a PNG at 4:3, or the terminal as text ----
    function save(blob, name) {
        const link = document.createElement('a');
        link.href = URL.createObjectURL(blob);
        link.download = name;
        link.click();
        setTimeout(() => URL.revokeObjectURL(link.href), 1000);
    }
    $('#screenshot').addEventListener('click', () => {
        if (pc.mode === 0x13) {
            // Each pixel 3 x 3 (nearest), then smoothly to 960 x 720, as the page shows it.
            const sharp = document.createElement('canvas'), shot = document.createElement('canvas');
            [sharp.width, sharp.height, shot.width, shot.height] = [960, 600, 960, 720];
            const s = sharp.getContext('2d');
            s.imageSmoothingEnabled = false;
            s.drawImage(picture, 0, 0, 960, 600);
            shot.getContext('2d').drawImage(sharp, 0, 0, 960, 720);
            shot.toBlob(blob => save(blob, `${program}.png`), 'image/png');
        } else {
            const buffer = term.buffer.active, lines = [];
            for (let i = 0; i < term.rows; i++) lines.push(buffer.getLine(buffer.viewportY + i).translateToString(true));
            save(new Blob([lines.join('\n').replace(/\n+$/, '') + '\n'], {type: 'text/plain'}), `${program}.txt`);
        }
    });

    // ---- Runs ----
    function abandon() {
        if (!instance) return;
        instance.webAbandoned = true;
        animationWake = null;
        releaseKey();
        closeAudio();
        instance = null;
        codes.clear();
        held.clear();
    }

    // The last line the program wrote that is not blank.
    function lastTerminalLine() {
        const buffer = term.buffer.active;
        for (let i = buffer.length - 1; i >= 0; i--) {
            const line = buffer.getLine(i).translateToString(true).trim();
            if (line) return line;
        }
        return '';
    }

    const hintText = hint.textContent;
    let chosen = null;  // flicplay: {name, bytes} of the file opened or dropped
    async function start(file = chosen, note = '') {
        abandon();
        Object.assign(pc, runStart());
        frameWaitSince = null;
        again.hidden = true;
        hint.textContent = hintText;
        term.reset();
        showMode(3);
        say(`Loading ${program}…`);
        if (program === 'flicplay') {
            if (!file) {
                try {
                    bundledFile = bundledFile || new Uint8Array(await (await fetch('keldnfo.000')).arrayBuffer());
                } catch {
                    bundledFile = null;  // the program says that it is missing
                }
            }
            const name = file ? file.name : 'keldnfo.000';
            $('#playing').textContent = `Playing ${name}`;
            document.title = `${name} · ${program} · ZYNTHRA VGA release`;
            canvas.setAttribute('aria-label', `The PC's screen: flicplay playing ${name}`);
        }
        const bytes = file ? file.bytes : bundledFile;
        const run = {
            page: null,
            print: () => {},
            printErr: text => say(text),
            onAbort: what => say(`${program} stopped: ${what}`),
            onRuntimeInitialized: () => {
                if (run !== instance) return;
                pc.state = 'running';
                say(note);
                showTouch();
                // The keys typed while the page loaded, as the BIOS keeps keys typed ahead.
                for (const k of early.splice(0)) if (!browserKey(k)) pcKey(k.code, k.key, true, false, k.ctrlKey);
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
            videoMode: mode => {
                if (run !== instance) return;
                // Text mode: the console is the screen again, cleared as the mode set clears it.
                if (mode !== 0x13) term.write('\x1b[2J\x1b[3J\x1b[H');
                else for (const code of held.keys()) held.set(code, 'text');
                showMode(mode);
            },
            frame: () => {
                if (run !== instance) return;
                pc.framesEmulated++;
                if (pc.mode !== 0x13 || frameWaitSince !== null) return;
                frameWaitSince = performance.now();
                requestAnimation();
            },
            animationFrameAfter: t => run === instance ? animationFrameAfter(t) : Infinity,
            wakeAtAnimationFrame: (resume, at) => {
                if (run !== instance) return;
                animationWake = {resume, at};
                requestAnimation();
            },
            console: text => { if (run === instance) term.write(text); },
            waitsForKey: waiting => {
                if (run !== instance) return;
                pc.waitingForKey = !!waiting;
                showTouch();
            },
            audioAvailable: () => !!AudioContextClass,
            audioOpen: rate => run === instance ? openAudio(run, rate) : 'the page moved on',
            audioClose: () => { if (run === instance) closeAudio(); },
            ended: code => {
                if (run !== instance) return;
                releaseKey();
                closeAudio();
                pc.state = 'ended';
                pc.exitCode = code;
                // The page's keys are the page's again: the focus on Run again, Tab through the page.
                term.write('', () => {
                    const last = code ? `: ${lastTerminalLine()}` : '.';
                    say(`${program} ended with exit code ${code}${last}`);
                });
                again.hidden = false;
                const focus = document.activeElement;
                if (!focus || focus === document.body || monitor.contains(focus)) again.focus();
                hint.textContent = `${program} has ended: run it again, or go back to`;
                showTouch();
            },
        };
        instance = run;
        window[factory](run);
    }

    again.addEventListener('click', () => start());  // the file chosen last, if any

    // ---- flicplay: a file opened or dropped is played as keldnfo.000 ----
    // On the intro's page a dropped file is refused (the browser would open it).
    async function play(files) {
        const file = files && files[0];
        if (!file) return;
        let bytes;
        try {
            bytes = new Uint8Array(await file.arrayBuffer());
        } catch {
            say(`${file.name}: cannot read the file`);
            return;
        }
        chosen = {name: file.name, bytes};
        start(chosen, files.length > 1 ? `${files.length} files: only the first, ${file.name}, plays.` : '');
    }
    let dragDepth = 0;
    const dragging = on => document.body.classList.toggle('dragging', on && program === 'flicplay');
    document.addEventListener('dragenter', () => dragging(++dragDepth > 0));
    document.addEventListener('dragleave', () => dragging(--dragDepth > 0));
    document.addEventListener('dragover', e => e.preventDefault());
    document.addEventListener('drop', e => {
        e.preventDefault();
        dragDepth = 0;
        dragging(false);
        if (program === 'flicplay') play(e.dataTransfer && e.dataTransfer.files);
    });
    const fileInput = $('#file');
    $('#open').addEventListener('click', () => fileInput.click());
    fileInput.addEventListener('change', () => {
        play(fileInput.files);
        fileInput.value = '';
    });

    start();
})();
