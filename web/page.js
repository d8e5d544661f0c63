// The PC monitor around one program: the page side of machine/web.
//
// Each run is a fresh instance of the program's WebAssembly module (its
// memory starts as at power-on); the program runs on the page's thread and
// gives it back at every wait. The page passes keys to the machine, draws the
// newest frame at each animation frame, plays the sound the machine pulls,
// and writes the console into the terminal. window.pc shows what happens,
// for the browser tests.
'use strict';
(function () {
    const program = document.body.dataset.program;           // "intro" or "flicplay"
    const factory = program === 'intro' ? 'createIntro' : 'createFlicplay';
    const $ = selector => document.querySelector(selector);
    const monitor = $('#monitor'), canvas = $('#screen'), terminalBox = $('#terminal');
    const status = $('#status'), again = $('#run-again');

    // What window.pc holds at the start of each run.
    const runStart = () => ({
        state: 'loading', exitCode: null,
        framesShown: 0, framesEmulated: 0, maxFrameWaitMs: 0,
        audioPeak: 0, audioDigest: 0, audioRate: null,
        answeredAt: null, showStartedAt: null,
    });
    const pc = window.pc = {mode: 3, term: null, ...runStart()};

    function say(line) {
        status.textContent = line;
        if (line) console.warn(line);
    }

    if (typeof WebAssembly !== 'object' || typeof window[factory] !== 'function') {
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
        drawBoldTextInBrightColors: true, allowProposedApi: false,
    });
    term.open(terminalBox);
    pc.term = term;
    // The font as large as the monitor allows 80 x 25 cells (a cell is about 0.6 x 1.2 em).
    function fitTerminal() {
        const size = Math.floor(Math.min(monitor.clientWidth / 80 / 0.61, monitor.clientHeight / 25 / 1.2));
        term.options.fontSize = Math.max(8, Math.min(size, 40));
    }
    fitTerminal();
    window.addEventListener('resize', fitTerminal);

    // Console bytes also go to the browser's console, a line at a time.
    let consoleLine = '';
    function toBrowserConsole(text) {
        consoleLine += text.replace(/\x1b\[[0-9;?]*[@-~]/g, '').replace(/\r/g, '');
        const lines = consoleLine.split('\n');
        consoleLine = lines.pop();
        for (const line of lines) console.log(`${program}: ${line}`);
    }

    // ---- The picture ----
    // A canvas with alpha: an opaque one ({alpha: false}) costs Chromium's
    // compositor more at every picture (about 1.4% of a core at 60 a second).
    const context = canvas.getContext('2d');
    function showMode(mode) {
        // A mode set starts from a black picture, as the machine's does.
        if (mode === 0x13 && pc.mode !== 0x13) context.fillRect(0, 0, 320, 200);
        pc.mode = mode;
        canvas.hidden = mode !== 0x13;
        terminalBox.hidden = mode === 0x13;
        // A hidden terminal's cursor need not blink.
        term.options.cursorBlink = mode !== 0x13;
        if (mode !== 0x13) fitTerminal();
    }
    monitor.addEventListener('dblclick', () => {
        if (document.fullscreenElement) document.exitFullscreen();
        else if (monitor.requestFullscreen) monitor.requestFullscreen().catch(() => {});
    });

    // ---- The running instance ----
    let instance = null;      // the Module of the current run
    let frameWaitSince = null;  // when the oldest frame not yet on the canvas was handed over
    let compiled = null;      // the program's WebAssembly.Module, compiled once per page
    let bundledFile = null;   // flicplay's keldnfo.000
    const codes = new Map();  // KeyboardEvent.code -> its string in the instance's memory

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
            context.putImageData(new ImageData(pixels, 320, 200), 0, 0);
            pc.framesShown++;
            if (pc.showStartedAt === null) pc.showStartedAt = now;
        }
        pc.maxFrameWaitMs = Math.max(pc.maxFrameWaitMs, now - frameWaitSince);
        frameWaitSince = null;
    }

    // ---- Sound ----
    const AudioContextClass = window.AudioContext || window.webkitAudioContext;
    const DigestSamples = 20000;
    let audio = null;  // {context, node}

    function openAudio(run, rate) {
        // "playback": the browser may use larger buffers, for fewer wake-ups of its audio threads.
        let ac;
        try {
            ac = new AudioContextClass({sampleRate: rate, latencyHint: 'playback'});
        } catch (e) {
            try {
                ac = new AudioContextClass({latencyHint: 'playback'});  // each sample held for its share of the device's rate
            } catch (e2) {
                return `the browser would not open one (${e2.message})`;
            }
        }
        pc.audioRate = ac.sampleRate;
        const node = ac.createScriptProcessor(ac.sampleRate <= 16000 ? 1024 : 4096, 0, 1);
        const step = rate / ac.sampleRate;  // stream samples per output sample
        let position = 0, digested = 0, hash = 0x811c9dc5;
        node.onaudioprocess = e => {
            const out = e.outputBuffer.getChannelData(0);
            if (run !== instance) return out.fill(0);
            const end = position + out.length * step;
            const count = Math.floor(end) - Math.floor(position);
            const at = run._webAudioPull(count) >> 1;
            const samples = run.HEAP16.subarray(at, at + count);
            const first = Math.floor(position);
            for (let i = 0; i < out.length; i++) {
                const s = samples[Math.min(count - 1, Math.floor(position + i * step) - first)] || 0;
                out[i] = s / 32768;
            }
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
                }
            }
        };
        node.connect(ac.destination);
        if (ac.state === 'suspended') ac.resume().catch(() => {});
        audio = {context: ac, node};
        return null;
    }

    function closeAudio() {
        if (!audio) return;
        audio.node.onaudioprocess = null;
        audio.node.disconnect();
        audio.context.close().catch(() => {});
        audio = null;
    }

    // ---- Keys: the PC's keyboard while a program runs ----
    function onKey(e) {
        if (pc.state !== 'running' || !instance) return;
        const down = e.type === 'keydown';
        if (down) {
            // A key is the gesture that lets the page's sound start.
            if (audio && audio.context.state === 'suspended') audio.context.resume().catch(() => {});
            if (pc.answeredAt === null) pc.answeredAt = performance.now();
        }
        let code = codes.get(e.code);
        if (code === undefined) {
            const length = instance.lengthBytesUTF8(e.code) + 1;
            code = instance._malloc(length);
            instance.stringToUTF8(e.code, code, length);
            codes.set(e.code, code);
        }
        instance._webKey(code, down ? 1 : 0, e.repeat ? 1 : 0);
        e.preventDefault();
        e.stopPropagation();
    }
    window.addEventListener('keydown', onKey, true);
    window.addEventListener('keyup', onKey, true);

    // ---- Runs ----
    function compile() {
        compiled = compiled || fetch(`${program}.wasm`)
            .then(r => {
                if (!r.ok) throw new Error(`${program}.wasm: ${r.status} ${r.statusText}`);
                return r.arrayBuffer();
            })
            .then(bytes => WebAssembly.compile(bytes));
        return compiled;
    }

    function abandon() {
        if (!instance) return;
        instance.webAbandoned = true;
        animationWake = null;
        closeAudio();
        instance = null;
        codes.clear();
    }

    async function start(file) {
        abandon();
        Object.assign(pc, runStart());
        frameWaitSince = null;
        again.hidden = true;
        say('');
        term.reset();
        showMode(3);
        if (program === 'flicplay' && !file) {
            try {
                bundledFile = bundledFile || new Uint8Array(await (await fetch('keldnfo.000')).arrayBuffer());
            } catch (e) {
                bundledFile = null;  // the program says that it is missing
            }
            file = bundledFile;
        }
        const run = {
            page: null,
            print: text => console.log(`${program}: ${text}`),
            printErr: text => say(text),
            onAbort: what => say(`${program} stopped: ${what}`),
            onRuntimeInitialized: () => { if (run === instance) pc.state = 'running'; },
            preRun: [() => { if (file) run.FS.writeFile('keldnfo.000', file); }],
            instantiateWasm: (imports, receive) => {
                compile().then(module => WebAssembly.instantiate(module, imports).then(i => receive(i, module)))
                    .catch(e => say(`${program}: ${e.message}`));
                return {};
            },
        };
        run.page = {
            videoMode: mode => {
                if (run !== instance) return;
                // Text mode: the console is the screen again, cleared as the mode set clears it.
                if (mode !== 0x13) term.write('\x1b[2J\x1b[H');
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
            console: text => {
                if (run !== instance) return;
                term.write(text);
                toBrowserConsole(text);
            },
            audioAvailable: () => !!AudioContextClass,
            audioOpen: rate => run === instance ? openAudio(run, rate) : 'the page moved on',
            audioClose: () => { if (run === instance) closeAudio(); },
            ended: code => {
                if (run !== instance) return;
                closeAudio();
                pc.state = 'ended';
                pc.exitCode = code;
                say(`${program} ended with exit code ${code}.`);
                again.hidden = false;
            },
        };
        instance = run;
        window[factory](run);
    }

    again.addEventListener('click', () => start());

    // flicplay: a file dropped on the page is played as keldnfo.000. On the
    // intro's page a dropped file is refused (the browser would open it).
    document.addEventListener('dragover', e => e.preventDefault());
    document.addEventListener('drop', e => e.preventDefault());
    if (program === 'flicplay') {
        document.addEventListener('drop', async e => {
            const dropped = e.dataTransfer && e.dataTransfer.files[0];
            if (!dropped) return;
            let bytes;
            try {
                bytes = new Uint8Array(await dropped.arrayBuffer());
            } catch (error) {
                say('keldnfo.000: cannot read the dropped file');
                return;
            }
            start(bytes);
        });
    }

    start();
})();
