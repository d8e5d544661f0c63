// flicplay's page in headless Chromium: each picture the canvas shows is one
// of the frames the native fli2png decodes from the same file, in its order:
// the bundled keldnfo.000, then a.fli dropped on the page with another file
// (after an FLC file, which the program refuses); a key ends the program. A
// file opened with the page's button plays, with its name on the page, and
// Run again plays it again: one of alternate white and black rows, whose
// rows all show equally tall at 1280 x 800; an empty one shows the program's
// error line, in the status and (it ends in mode 13h) on the screen in text
// mode, as the window shows it.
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

// An 8-bit PNG (indexed, as fli2png writes it, or RGB or RGBA, as a
// screenshot is) to RGBA bytes and its width.
function decodePng(bytes) {
    let width = 0, height = 0, channels = 0, palette = null;
    const data = [];
    for (let at = 8; at < bytes.length;) {
        const length = bytes.readUInt32BE(at), type = bytes.toString('latin1', at + 4, at + 8);
        const body = bytes.subarray(at + 8, at + 8 + length);
        if (type === 'IHDR') {
            [width, height] = [body.readUInt32BE(0), body.readUInt32BE(4)];
            channels = {2: 3, 3: 1, 6: 4}[body[9]];
            if (body[8] !== 8 || !channels || body[12] !== 0) throw new Error('not an 8-bit PNG of a known kind');
        } else if (type === 'PLTE') {
            palette = body;
        } else if (type === 'IDAT') {
            data.push(body);
        }
        at += 12 + length;
    }
    const raw = zlib.inflateSync(Buffer.concat(data)), stride = width * channels;
    const rows = Buffer.alloc(stride * height), rgba = Buffer.alloc(width * height * 4);
    for (let y = 0; y < height; y++) {
        const filter = raw[y * (stride + 1)], line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
        for (let x = 0; x < stride; x++) {
            const a = x >= channels ? rows[y * stride + x - channels] : 0, b = y ? rows[(y - 1) * stride + x] : 0;
            const c = x >= channels && y ? rows[(y - 1) * stride + x - channels] : 0;
            const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
            const predictor = [0, a, b, (a + b) >> 1, pa <= pb && pa <= pc ? a : pb <= pc ? b : c][filter];
            rows[y * stride + x] = (line[x] + predictor) & 255;
        }
    }
    for (let i = 0; i < width * height; i++) {
        if (palette) palette.copy(rgba, i * 4, rows[i] * 3, rows[i] * 3 + 3);
        else rows.copy(rgba, i * 4, i * channels, i * channels + 3);
        rgba[i * 4 + 3] = 255;
    }
    rgba.width = width;
    return rgba;
}

// An FLI file of two frames: the first alternate rows of colours 0 (black)
// and 1 (white), from a white row 0 (FLI_COLOR, FLI_COPY); the second and
// the ring frame change nothing.
function rowsFli() {
    const chunk = (type, data) => {
        const header = Buffer.alloc(6);
        header.writeUInt32LE(6 + data.length, 0);
        header.writeUInt16LE(type, 4);
        return Buffer.concat([header, data]);
    };
    const frame = chunks => {
        const header = Buffer.alloc(16), body = Buffer.concat(chunks);
        header.writeUInt32LE(16 + body.length, 0);
        header.writeUInt16LE(0xF1FA, 4);
        header.writeUInt16LE(chunks.length, 6);
        return Buffer.concat([header, body]);
    };
    const pixels = Buffer.alloc(64000);
    for (let row = 0; row < 200; row += 2) pixels.fill(1, row * 320, row * 320 + 320);
    const colours = Buffer.from([1, 0, 0, 2, 0, 0, 0, 63, 63, 63]);  // one packet: 2 entries from 0
    const frames = Buffer.concat([frame([chunk(11, colours), chunk(16, pixels)]), frame([]), frame([])]);
    const header = Buffer.alloc(128);
    header.writeUInt32LE(128 + frames.length, 0);
    [[4, 0xAF11], [6, 2], [8, 320], [10, 200], [12, 8], [16, 5]].forEach(([at, v]) => header.writeUInt16LE(v, at));
    return Buffer.concat([header, frames]);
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
            const hash = fnv(decodePng(fs.readFileSync(path.join(folder, name))));
            frames.set(hash, [...(frames.get(hash) || []), i + 1]);
        });
        return frames;
    } finally {
        fs.rmSync(folder, {recursive: true, force: true});
    }
}

// Ten different pictures, after the first frame of the file (recording
// started before it): each is one of its frames, in its order.
const Distinct = 10;
async function plays(page, what, frames) {
    await web.waitFor(page, `the first frame of ${what}`,
                      hashes => window.recorded?.some(r => hashes.includes(r.hash)), [...frames.keys()], 10000);
    await web.takeRecording(page);
    const moved = await web.waitFor(page, `${Distinct} different pictures of ${what}`,
                                    n => new Set(window.recorded.map(r => r.hash)).size >= n, Distinct, 30000)
        .then(() => true, () => false);
    const shown = await web.stopRecording(page);
    const strange = shown.filter(r => !frames.has(r.hash));
    t.check(`${what}: each of the ${shown.length} pictures shown is a frame of the file`, strange.length === 0,
            `${strange.length} are not`);
    const distinct = new Set(shown.map(r => r.hash)).size;
    t.check(`${what}: the animation moves`, moved, `${distinct} different pictures in 30 s`);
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
    t.check(`${what}: in the file's order`, rounds <= 1, `went back ${rounds} times in ${shown.length} pictures`);
}

// Files dropped on the page, as a person drags them from a file manager;
// unreadable: as a folder or a file removed meanwhile, whose reading fails.
function drop(page, files, unreadable = false) {
    return page.evaluate(async (contents, unreadable) => {
        const transfer = new DataTransfer();
        for (const [name, base64] of contents)
            transfer.items.add(new File([Uint8Array.from(atob(base64), c => c.charCodeAt(0))], name));
        const read = File.prototype.arrayBuffer, stream = File.prototype.stream;
        const gone = () => new DOMException('gone', 'NotFoundError');
        if (unreadable) {
            File.prototype.arrayBuffer = () => Promise.reject(gone());
            File.prototype.stream = () => new ReadableStream({pull: reading => reading.error(gone())});
        }
        for (const type of ['dragenter', 'dragover', 'drop'])
            document.body.dispatchEvent(new DragEvent(type, {dataTransfer: transfer, bubbles: true,
                                                              cancelable: true}));
        File.prototype.arrayBuffer = read;
        File.prototype.stream = stream;
    }, [files].flat().map(file => [path.basename(file), fs.readFileSync(file).toString('base64')]), unreadable);
}

// A file opened with the page's button ("Open an FLI file").
async function open(page, file) {
    const [chooser] = await Promise.all([page.waitForFileChooser(), page.click('#open')]);
    await chooser.accept([file]);
}

// The light of each white row of the rows file as shown, down the middle
// of the picture (a screenshot): each of them from the middle of the black
// row above it to the middle of the black row below.
async function rowLight(page) {
    const box = await page.$eval('#screen', e => {
        const r = e.getBoundingClientRect();
        return {x: Math.round(r.left), y: Math.round(r.top), width: Math.round(r.width), height: Math.round(r.height)};
    });
    const shot = decodePng(await page.screenshot({type: 'png', clip: box}));
    const light = y => shot[(y * shot.width + (shot.width >> 1)) * 4];
    const rowHeight = box.height / 200, sums = [];
    for (let row = 2; row < 198; row += 2) {
        let sum = 0;
        for (let y = Math.round((row - 0.5) * rowHeight); y < Math.round((row + 1.5) * rowHeight); y++) sum += light(y);
        sums.push(sum / 255);
    }
    return {rowHeight, least: Math.min(...sums), most: Math.max(...sums)};
}

const status = page => page.$eval('#status', e => e.textContent.trim());
// The line of the end of run number run (web.runNumber), once the page has
// written it.
async function ended(page, run) {
    await web.waitFor(page, `the end of run ${run}`, run => pc.run === run && pc.state === 'ended' &&
                      /exit code/.test(document.getElementById('status').textContent), run, 10000);
    return status(page);
}

async function main() {
    await web.runInBrowser(t, async (browser, server) => {
        const page = await web.openPage(browser, server.url + 'flicplay.html');
        await web.waitFor(page, 'mode 13h', () => window.pc?.state === 'running' && pc.mode === 0x13);
        await web.startRecording(page);
        await plays(page, 'keldnfo.000', framesOf(path.join(web.folder, 'keldnfo.000')));

        // A file that cannot be read: one line, and the animation plays on.
        const bundled = await web.runNumber(page);
        await drop(page, path.join(web.folder, 'keldnfo.000'), true);
        const cannot = 'keldnfo.000: cannot read the file';
        await web.waitFor(page, 'the line that says so', line => document.getElementById('status').textContent === line,
                          cannot).catch(() => {});
        const before = await page.evaluate(() => pc.framesShown);
        const playsOn = await web.waitFor(page, 'the animation playing on', ([run, n]) => pc.run === run &&
                                          pc.state === 'running' && pc.framesShown > n, [bundled, before])
            .then(() => true, () => false);
        t.check('a dropped file that cannot be read: one line says so, and the animation plays on',
                await status(page) === cannot && await web.visible(page, '#status') && playsOn,
                JSON.stringify(await status(page)));

        // A file of another format (FLC) while it plays: the program started
        // anew with it refuses it quietly. Then a.fli, on the ended page.
        if (fs.existsSync(path.join(fixtures, 'a.fli'))) {
            const flc = await web.runNumber(page) + 1;
            await drop(page, path.join(fixtures, 'hopper.fli'));
            t.check('an FLC file dropped: the program ends quietly, in text mode, with exit code 0',
                    await ended(page, flc) === 'flicplay ended with exit code 0.' &&
                    await page.evaluate(() => pc.mode) === 3, JSON.stringify(await status(page)));
            const frames = framesOf(path.join(fixtures, 'a.fli'));
            await web.startRecording(page);
            await drop(page, [path.join(fixtures, 'a.fli'), path.join(fixtures, 'hopper.fli')]);
            await plays(page, 'a.fli dropped on the page with another file', frames);
            t.check('a.fli: its name on the page, and the status says that only the first file plays',
                    await page.$eval('#playing', e => e.textContent) === 'Playing a.fli' &&
                    await status(page) === '2 files: only the first, a.fli, plays.', JSON.stringify(await status(page)));
        } else {
            console.log(`skipped the dropped files: no ${fixtures}/a.fli`);
        }

        await page.keyboard.press('Space');
        t.check('a key ends it: text mode, the exit code on the page',
                await ended(page, await web.runNumber(page)) === 'flicplay ended with exit code 0.' &&
                await page.evaluate(() => pc.mode) === 3, JSON.stringify(await status(page)));

        // A file opened with the button, at 1280 x 800; Run again plays it again.
        const rows = path.join(os.tmpdir(), `rows-${process.pid}.fli`), empty = `${rows}.empty`;
        fs.writeFileSync(rows, rowsFli());
        fs.writeFileSync(empty, '');
        try {
            await page.setViewport({width: 1280, height: 800});
            for (const run of ['opened', 'run again']) {
                const number = await web.runNumber(page) + 1;
                if (run === 'opened') await open(page, rows);
                else await page.click('#run-again');
                await web.waitFor(page, `the rows file ${run}`, number => pc.run === number && pc.framesShown > 0 &&
                                  pc.mode === 0x13, number, 10000);
                // The screenshot shows the picture once the page has composited it.
                let seen = await rowLight(page);
                for (const until = Date.now() + 10000; !(seen.least > 0) && Date.now() < until;)
                    seen = await rowLight(page);
                t.check(`the rows file ${run}: it plays, with its name, and each row as tall as the others ` +
                        'at 1280 x 800', seen.rowHeight % 1 !== 0 && seen.most / seen.least < 1.1 &&
                        await page.$eval('#playing', e => e.textContent) === `Playing ${path.basename(rows)}`,
                        `${JSON.stringify(seen)} (rows of ${seen.rowHeight.toFixed(2)} px, light in px of white)`);
                await page.keyboard.press('Space');
                await ended(page, number);
            }
            const emptyRun = await web.runNumber(page) + 1;
            await open(page, empty);
            const line = await ended(page, emptyRun);
            t.check('an empty file: the exit code and the program\'s error line',
                    /^flicplay ended with exit code 100: Runtime error 100 at [0-9A-F]{4}:[0-9A-F]{4}\.$/.test(line),
                    JSON.stringify(line));
            // It ended in mode 13h (the header's read comes after the mode set): the
            // screen is DOS's console again, in text mode, with the error line on it.
            const shown = await web.textOnCanvas(page, 'the error line on the canvas');
            const screen = await web.screenLines(page);
            t.check('an empty file: the canvas shows text mode with the error line, as the window does',
                    shown.ok && screen.some(row => row.startsWith('Runtime error 100 at ')),
                    JSON.stringify({...shown, screen}));
        } finally {
            fs.rmSync(rows, {force: true});
            fs.rmSync(empty, {force: true});
        }
        t.check('no page error, uncaught exception or console error', page.errors.length === 0,
                web.errorSummary(page));
    });
}

main().catch(e => {
    console.log(`FAIL the browser: ${e.message}`);
    process.exitCode = 1;
});
