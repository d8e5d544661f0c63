// flicplay's page in headless Chromium: each picture the canvas shows is one
// of the frames the native fli2png decodes from the same file, in its order:
// the bundled keldnfo.000, then a.fli dropped on the page (after an FLC file,
// which the program refuses); a key ends the program.
//
//   node tests/web/flicplay.js FLI2PNG FIXTURES_DIR
'use strict';
const {execFileSync} = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const zlib = require('zlib');
const web = require('./browser.js');

const [fli2png, fixtures] = process.argv.slice(2);
const t = web.checks();
const sleep = ms => new Promise(resolve => setTimeout(resolve, ms));

// An 8-bit indexed PNG as fli2png writes it, to RGBA bytes.
function decodeIndexedPng(bytes) {
    let width = 0, height = 0, palette = null;
    const data = [];
    for (let at = 8; at < bytes.length;) {
        const length = bytes.readUInt32BE(at), type = bytes.toString('latin1', at + 4, at + 8);
        const body = bytes.subarray(at + 8, at + 8 + length);
        if (type === 'IHDR') {
            [width, height] = [body.readUInt32BE(0), body.readUInt32BE(4)];
            if (body[8] !== 8 || body[9] !== 3 || body[12] !== 0) throw new Error('not an 8-bit indexed PNG');
        } else if (type === 'PLTE') {
            palette = body;
        } else if (type === 'IDAT') {
            data.push(body);
        }
        at += 12 + length;
    }
    const raw = zlib.inflateSync(Buffer.concat(data));
    const rows = Buffer.alloc(width * height), rgba = Buffer.alloc(width * height * 4);
    for (let y = 0; y < height; y++) {
        const filter = raw[y * (width + 1)], line = raw.subarray(y * (width + 1) + 1, (y + 1) * (width + 1));
        for (let x = 0; x < width; x++) {
            const a = x ? rows[y * width + x - 1] : 0, b = y ? rows[(y - 1) * width + x] : 0;
            const c = x && y ? rows[(y - 1) * width + x - 1] : 0;
            const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
            const predictor = [0, a, b, (a + b) >> 1, pa <= pb && pa <= pc ? a : pb <= pc ? b : c][filter];
            rows[y * width + x] = (line[x] + predictor) & 255;
        }
    }
    for (let i = 0; i < rows.length; i++) {
        palette.copy(rgba, i * 4, rows[i] * 3, rows[i] * 3 + 3);
        rgba[i * 4 + 3] = 255;
    }
    return rgba;
}

// The same 32-bit FNV-1a as the page's recorder (tests/web/browser.js).
function fnv(bytes) {
    let h = 0x811c9dc5;
    for (let i = 0; i < bytes.length; i++) h = Math.imul(h ^ bytes[i], 0x01000193);
    return h >>> 0;
}

// The numbers of the frames (from 1) that show each picture, by its hash.
function framesOf(file) {
    const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'vgaport-frames-'));
    try {
        execFileSync(fli2png, [file, folder], {stdio: ['ignore', 'ignore', 'inherit']});
        const frames = new Map();
        fs.readdirSync(folder).filter(n => n.endsWith('.png')).sort().forEach((name, i) => {
            const hash = fnv(decodeIndexedPng(fs.readFileSync(path.join(folder, name))));
            frames.set(hash, [...(frames.get(hash) || []), i + 1]);
        });
        return frames;
    } finally {
        fs.rmSync(folder, {recursive: true, force: true});
    }
}

// Three seconds of pictures, after the first frame of the file (recording
// started before it): each is one of its frames, and the animation moves.
async function plays(page, what, frames) {
    await web.waitFor(page, `the first frame of ${what}`,
                      hashes => window.recorded?.some(r => hashes.includes(r.hash)), [...frames.keys()], 10000);
    await web.takeRecording(page);
    await sleep(3000);
    const shown = await web.stopRecording(page);
    const strange = shown.filter(r => !frames.has(r.hash));
    t.check(`${what}: each of the ${shown.length} pictures shown is a frame of the file`, strange.length === 0,
            `${strange.length} are not`);
    const distinct = new Set(shown.map(r => r.hash)).size;
    t.check(`${what}: the animation moves`, distinct >= 10, `${distinct} different pictures in 3 s`);
    // The canvas is drawn only when the frame changed, not at every
    // animation frame: no picture drawn twice in a row.
    const again = shown.filter((r, i) => i > 0 && r.hash === shown[i - 1].hash).length;
    t.check(`${what}: only changed frames are drawn`, again === 0,
            `${again} of ${shown.length} draws repeat a picture`);
    // In the file's order: each picture a later frame than the one before,
    // unless the animation went round again (it loops from frame 2).
    let at = 0, rounds = 0;
    for (const r of shown.filter(r => frames.has(r.hash))) {
        const numbers = frames.get(r.hash), next = numbers.find(n => n >= at);
        if (next === undefined) rounds++;
        at = next ?? numbers.find(n => n >= 2) ?? numbers[0];
    }
    t.check(`${what}: in the file's order`, rounds <= 1, `went back ${rounds} times in 3 s`);
}

// A file dropped on the page, as a person drags one from a file manager;
// unreadable: as a folder or a file removed meanwhile, whose reading fails.
function drop(page, file, unreadable = false) {
    return page.evaluate(async (base64, name, unreadable) => {
        const bytes = Uint8Array.from(atob(base64), c => c.charCodeAt(0));
        const transfer = new DataTransfer();
        transfer.items.add(new File([bytes], name));
        const read = File.prototype.arrayBuffer;
        if (unreadable)
            File.prototype.arrayBuffer = () => Promise.reject(new DOMException('gone', 'NotFoundError'));
        for (const type of ['dragenter', 'dragover', 'drop'])
            document.body.dispatchEvent(new DragEvent(type, {dataTransfer: transfer, bubbles: true,
                                                              cancelable: true}));
        File.prototype.arrayBuffer = read;
    }, fs.readFileSync(file).toString('base64'), path.basename(file), unreadable);
}

const status = page => page.$eval('#status', e => e.textContent.trim());

async function main() {
    await web.runInBrowser(t, async (browser, server) => {
        const page = await web.openPage(browser, server.url + 'flicplay.html');
        await web.waitFor(page, 'mode 13h', () => window.pc?.state === 'running' && pc.mode === 0x13);
        await web.startRecording(page);
        await plays(page, 'keldnfo.000', framesOf(path.join(web.folder, 'keldnfo.000')));

        // A file that cannot be read: one line, and the animation plays on.
        await drop(page, path.join(web.folder, 'keldnfo.000'), true);
        await web.waitFor(page, 'a line in the status', () => document.getElementById('status').textContent);
        const before = await page.evaluate(() => pc.framesShown);
        await sleep(300);
        t.check('a dropped file that cannot be read: one line says so, and the animation plays on',
                await status(page) === 'keldnfo.000: cannot read the dropped file' &&
                await web.visible(page, '#status') &&
                await page.evaluate(n => pc.state === 'running' && pc.framesShown > n, before),
                JSON.stringify(await status(page)));

        // A file of another format (FLC) while it plays: the program started
        // anew with it refuses it quietly. Then a.fli, on the ended page.
        if (fs.existsSync(path.join(fixtures, 'a.fli'))) {
            await drop(page, path.join(fixtures, 'hopper.fli'));
            await web.waitFor(page, 'the end of the program', () => pc.state === 'ended', null, 10000);
            t.check('an FLC file dropped: the program ends quietly, in text mode, with exit code 0',
                    await status(page) === 'flicplay ended with exit code 0.' &&
                    await page.evaluate(() => pc.mode) === 3, JSON.stringify(await status(page)));
            const frames = framesOf(path.join(fixtures, 'a.fli'));
            await web.startRecording(page);
            await drop(page, path.join(fixtures, 'a.fli'));
            await plays(page, 'a.fli dropped on the page', frames);
            t.check('a.fli: no line in the status', await status(page) === '');
        } else {
            console.log(`skipped the dropped files: no ${fixtures}/a.fli`);
        }

        await page.keyboard.press('Space');
        await web.waitFor(page, 'the end of the program', () => pc.state === 'ended', null, 5000);
        t.check('a key ends it: text mode, the exit code on the page',
                await status(page) === 'flicplay ended with exit code 0.' &&
                await page.evaluate(() => pc.mode) === 3, JSON.stringify(await status(page)));
        t.check('no page error, uncaught exception or console error', page.errors.length === 0,
                web.errorSummary(page));
    });
}

main().catch(e => {
    console.log(`FAIL the browser: ${e.message}`);
    process.exitCode = 1;
});
