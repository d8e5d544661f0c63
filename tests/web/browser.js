// Headless Chromium driven by puppeteer-core, a static server for the page's
// folder, and the canvas and the screen's text as a person sees them. Shared by the
// browser tests and bench/web.
'use strict';
const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');
const zlib = require('zlib');
const puppeteer = require('puppeteer-core');

const root = path.resolve(__dirname, '../..');
// The page's folder: build-web/, or another copy of it named by $WEB_DIR.
const folder = path.resolve(process.env.WEB_DIR || path.join(root, 'build-web'));

// The browser named by $CHROMIUM, else the first chromium on PATH.
function findChromium() {
    if (process.env.CHROMIUM) return process.env.CHROMIUM;
    for (const name of ['chromium', 'chromium-browser', 'google-chrome'])
        for (const dir of (process.env.PATH || '').split(':')) {
            const file = path.join(dir || '.', name);
            try {
                fs.accessSync(file, fs.constants.X_OK);
                return file;
            } catch { /* not here: the next folder */ }
        }
    return null;
}

// A fresh profile each time; the sandbox is turned off only for root, who
// cannot start Chromium with it. The network flags keep Chromium from
// calling out of a closed network. The autoplay policy is the default one:
// the page's sound starts only after a key, as for a person.
async function launch(extraArgs = []) {
    const executablePath = findChromium();
    if (!executablePath) throw new Error('no chromium on PATH (or set CHROMIUM)');
    const userDataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'vgaport-chromium-'));
    const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
                  '--disable-background-networking', '--disable-component-update', '--disable-sync',
                  ...extraArgs];
    if (process.getuid?.() === 0) args.push('--no-sandbox');
    const browser = await puppeteer.launch({
        executablePath, headless: true, userDataDir, args,
        // A call the browser does not answer fails within a minute.
        protocolTimeout: 60000,
        // A muted browser would still pull the sound, but a person hears it.
        ignoreDefaultArgs: ['--mute-audio'],
    });
    const close = browser.close.bind(browser);
    browser.close = async () => {
        await close();
        fs.rmSync(userDataDir, {recursive: true, force: true});
    };
    return browser;
}

const types = {
    '.html': 'text/html', '.js': 'text/javascript', '.mjs': 'text/javascript', '.css': 'text/css',
    '.wasm': 'application/wasm', '.json': 'application/json', '.png': 'image/png', '.ico': 'image/x-icon',
};

// Serves folder on 127.0.0.1 at a free port, as a static host does: gzip
// when the browser accepts it (what scripts/serve-web.py does too); remembers
// every path asked for and the bytes sent. Each file is compressed once (as
// a host keeps it compressed), so no visit waits for the compression.
function serve(folder) {
    const requested = [];
    const compressed = new Map();  // file -> {data, gzip}: the bytes read and their compression
    const gzipOf = (file, data) => {
        let kept = compressed.get(file);
        if (!kept || !kept.data.equals(data)) compressed.set(file, kept = {data, gzip: zlib.gzipSync(data, {level: 9})});
        return kept.gzip;
    };
    let sent = 0;
    const server = http.createServer((req, res) => {
        const name = decodeURIComponent(new URL(req.url, 'http://x').pathname);
        requested.push(name);
        let file = path.join(folder, path.normalize(name));
        if (file !== folder && !file.startsWith(folder + path.sep)) return res.writeHead(403).end();
        if (fs.existsSync(file) && fs.statSync(file).isDirectory()) file = path.join(file, 'index.html');
        fs.readFile(file, (error, data) => {
            if (error) return res.writeHead(404).end('not found');
            const headers = {'Content-Type': types[path.extname(file)] || 'application/octet-stream',
                             'Cache-Control': 'no-store', 'Vary': 'Accept-Encoding'};
            if (/\bgzip\b/.test(req.headers['accept-encoding'] || '')) {
                data = gzipOf(file, data);
                headers['Content-Encoding'] = 'gzip';
            }
            sent += data.length;
            res.writeHead(200, headers);
            res.end(data);
        });
    });
    return new Promise(resolve => server.listen(0, '127.0.0.1', () => resolve({
        url: `http://127.0.0.1:${server.address().port}/`,
        requested,
        get sent() { return sent; },
        close: () => new Promise(done => { server.closeAllConnections?.(); server.close(done); }),
    })));
}

// A page whose errors are collected: an uncaught exception, a console error
// or a file of the page that failed to load. before, if given, runs in the
// page ahead of its own scripts; viewport: puppeteer's (a phone's, with touch);
// setUp, if given, is called with the page before it loads (e.g. to intercept
// its requests).
async function openPage(browser, url, before = null, viewport = {width: 1024, height: 768}, setUp = null) {
    const page = await browser.newPage();
    if (before) await page.evaluateOnNewDocument(before);
    if (setUp) await setUp(page);
    page.errors = [];
    page.on('pageerror', e => page.errors.push(`page error: ${e.message}`));
    // The browser's own request for /favicon.ico is not the page's.
    page.on('console', m => {
        if (m.type() === 'error' && !/\/favicon\.ico$/.test(m.location()?.url || ''))
            page.errors.push(`console error: ${m.text()}`);
    });
    // A request the browser cancelled itself (net::ERR_ABORTED) is no file
    // that failed to load: a file the page needs and lacks fails its checks.
    page.on('requestfailed', r => {
        if (r.failure()?.errorText !== 'net::ERR_ABORTED')
            page.errors.push(`request failed: ${r.url()} ${r.failure()?.errorText}`);
    });
    await page.setViewport(viewport);
    await page.goto(url, {waitUntil: 'load'});
    return page;
}

// The page's errors, each once with its count, the first few.
function errorSummary(page) {
    const counts = new Map();
    for (const e of page.errors) counts.set(e, (counts.get(e) || 0) + 1);
    const list = [...counts].map(([e, n]) => n > 1 ? `${e} (${n} times)` : e);
    return list.slice(0, 5).join('; ') + (list.length > 5 ? `; and ${list.length - 5} more` : '');
}

async function waitFor(page, what, fn, arg, timeoutMs = 20000) {
    try {
        await page.waitForFunction(fn, {timeout: timeoutMs, polling: 50}, arg);
    } catch (cause) {
        const state = await page.evaluate(() => JSON.stringify({
            state: window.pc?.state, mode: window.pc?.mode, status: document.getElementById('status')?.textContent,
        })).catch(() => '?');
        throw new Error(`timed out waiting for ${what} (page: ${state}; ${errorSummary(page) || 'no errors'})`, {cause});
    }
}

// Whether fn (run in the page with arg) holds from now until ms milliseconds
// of the page's own clock have passed, looked at every 50 ms and once more at
// the end: for a check that something does not happen, timed rather than
// assumed from a sleep.
async function holdsFor(page, fn, arg, ms) {
    const clock = () => page.evaluate(() => performance.now());
    const until = await clock() + ms;
    do {
        if (!await page.evaluate(fn, arg)) return false;
        await new Promise(resolve => setTimeout(resolve, 50));
    } while (await clock() < until);
    return !!await page.evaluate(fn, arg);
}

// The number of the page's run (pc.run: each Run again and each new file
// starts the next one).
const runNumber = page => page.evaluate(() => pc.run);

// Text mode's rows as the machine's cells hold them now (pc.screenRows),
// right-trimmed, without the blank rows at the bottom.
function screenLines(page) {
    return page.evaluate(() => {
        const lines = pc.screenRows();
        while (lines.length && lines[lines.length - 1] === '') lines.pop();
        return lines;
    });
}

// Text mode on the canvas, read back at the frame's own 720 x 400 (the
// canvas's pixels are a whole multiple of it): for each of the 80 x 25
// cells, whether any of its dots is lit, and the colours lit.
function litCells() {
    const frame = document.createElement('canvas');
    [frame.width, frame.height] = [720, 400];
    const context = frame.getContext('2d', {willReadFrequently: true});
    context.imageSmoothingEnabled = false;
    context.drawImage(document.getElementById('screen'), 0, 0, 720, 400);
    const data = context.getImageData(0, 0, 720, 400).data, lit = [], colours = new Set();
    for (let cell = 0; cell < 2000; cell++) {
        const left = cell % 80 * 9, top = Math.floor(cell / 80) * 16;
        let any = false;
        for (let y = top; y < top + 16; y++)
            for (let x = left; x < left + 9; x++) {
                const i = (y * 720 + x) * 4;
                if (data[i] | data[i + 1] | data[i + 2]) any = true, colours.add(`${data[i]},${data[i + 1]},${data[i + 2]}`);
            }
        lit.push(any);
    }
    return {lit, colours: [...colours], textMode: pc.mode === 3};
}

// Which cells the machine's cells say are lit: all but blank characters on black.
const cellsToLight = () => Array.from({length: 2000}, (_, i) => {
    const {code, attribute} = pc.screenCell(Math.floor(i / 80), i % 80);
    return !([0, 0x20, 0xFF].includes(code) && (attribute & 0x70) === 0);
});

// The canvas against the cells: lit cells shown dark, and blank cells shown
// lit (one may be the blinking cursor); in text mode only.
function mismatches(want, seen) {
    const dark = want.flatMap((w, i) => w && !seen.lit[i] ? [i] : []);
    const lit = want.flatMap((w, i) => !w && seen.lit[i] ? [i] : []);
    return {dark, lit, ok: seen.textMode && dark.length === 0 && lit.length <= 1};
}

// Whether the canvas shows text mode's cells as the machine holds them now
// (waiting up to 10 s for it: the canvas shows them once the machine has
// scanned them out, at an animation frame): {ok, dark, lit, colours}, the
// cells that differ by number (row * 80 + column) and the colours lit.
async function textOnCanvas(page, what) {
    const want = await page.evaluate(cellsToLight);
    await waitFor(page, what, `(${mismatches})(${JSON.stringify(want)}, (${litCells})()).ok`, null, 10000)
        .catch(() => {});
    const seen = await page.evaluate(litCells);
    return {...mismatches(want, seen), colours: seen.colours};
}

// Starts recording every canvas picture drawn, one record per change of
// pc.framesShown seen at an animation frame: the canvas as shown (its
// pixels are whole multiples of the VGA's: one of each), a hash of the whole
// RGBA picture, hashes of the regions asked for (row ranges), its brightness,
// and whether row 199 is black. The hash is 32-bit FNV-1a over the RGBA
// bytes, as tests/web/reference.cpp computes it.
function startRecording(page, regions = {}) {
    return page.evaluate(regions => {
        const canvas = document.getElementById('screen');
        const vga = document.createElement('canvas');
        vga.width = 320;
        vga.height = 200;
        const context = vga.getContext('2d', {willReadFrequently: true});
        context.imageSmoothingEnabled = false;
        const fnv = (data, from, to) => {
            let h = 0x811c9dc5;
            for (let i = from; i < to; i++) h = Math.imul(h ^ data[i], 0x01000193);
            return h >>> 0;
        };
        window.recorded = [];
        window.recording = true;
        let seen = -1;
        const step = () => {
            if (!window.recording) return;
            if (pc.framesShown !== seen && pc.mode === 0x13) {
                seen = pc.framesShown;
                context.drawImage(canvas, 0, 0, 320, 200);
                const data = context.getImageData(0, 0, 320, 200).data;
                let sum = 0;
                for (let i = 0; i < data.length; i += 4) sum += data[i] + data[i + 1] + data[i + 2];
                let row199Black = true;
                for (let i = 199 * 1280; i < 200 * 1280; i += 4)
                    if (data[i] | data[i + 1] | data[i + 2]) row199Black = false;
                const record = {t: performance.now(), shown: seen, hash: fnv(data, 0, data.length), sum,
                                row199Black, regions: {}};
                for (const [name, [first, last]] of Object.entries(regions))
                    record.regions[name] = fnv(data, first * 1280, (last + 1) * 1280);
                window.recorded.push(record);
            }
            requestAnimationFrame(step);
        };
        requestAnimationFrame(step);
    }, regions);
}

function takeRecording(page) {
    return page.evaluate(() => {
        const r = window.recorded;
        window.recorded = [];
        return r;
    });
}

function stopRecording(page) {
    return page.evaluate(() => {
        window.recording = false;
        return window.recorded;
    });
}

// Checks print one line each as they are made; the last line counts them.
function checks() {
    let passed = 0, failed = 0;
    return {
        check(name, ok, detail = '') {
            if (ok) passed++; else failed++;
            console.log(ok ? `PASS ${name}` : `FAIL ${name}: ${detail}`);
            return ok;
        },
        // The page had no error, uncaught exception or console error (openPage collects them).
        noErrors(page, what) {
            return this.check(`${what}: no page error, uncaught exception or console error`, page.errors.length === 0,
                              errorSummary(page));
        },
        finish() {
            console.log(`${passed} passed, ${failed} failed`);
            return failed ? 1 : 0;
        },
    };
}

// Whether a person can see the element: laid out, not hidden, not empty.
function visible(page, selector) {
    return page.evaluate(selector => {
        const e = document.querySelector(selector);
        if (!e) return false;
        const style = getComputedStyle(e), box = e.getBoundingClientRect();
        return style.display !== 'none' && style.visibility !== 'hidden' && Number(style.opacity) > 0 &&
               box.width > 0 && box.height > 0;
    }, selector);
}

// Runs a test's body with a browser and the page's server. A body that
// throws is one failed check; browser and server are closed either way.
async function runInBrowser(t, body, extraArgs = []) {
    const server = await serve(folder);
    let browser = null;
    try {
        browser = await launch(extraArgs);
        await body(browser, server);
    } catch (e) {
        t.check('the run went to its end', false, e.message);
    } finally {
        await browser?.close();
        await server.close();
    }
    process.exitCode = t.finish();
}

function gzipSize(file) { return zlib.gzipSync(fs.readFileSync(file), {level: 9}).length; }

module.exports = {folder, launch, serve, openPage, waitFor, holdsFor, runNumber, screenLines, textOnCanvas,
                  startRecording, takeRecording, stopRecording, checks, visible, errorSummary, runInBrowser, gzipSize};
