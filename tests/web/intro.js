// The intro's page in headless Chromium, used as a person uses it: the
// question on the screen in text mode (the machine's cells, on the one
// canvas), full screen by a double click, the show after N
// (each picture the canvas shows is one the program draws on the simulated
// PC, region by region, in its order), a key that the browser does not take,
// the fade, the closing page as the program writes it (its last lines on
// the screen at the end), in its colours, with its pause and run through by a held
// extended key, the exit code, running it again; the sound on the audio
// thread, not silent, different after Y, and on the main thread where there
// is no AudioWorklet; and the one line a browser without WebAssembly or Web
// Audio gets.
//
//   node tests/web/intro.js WEB_REFERENCE      (tests/web/reference.cpp, built by CMake)
'use strict';
const {execFileSync} = require('child_process');
const web = require('./browser.js');

// The sim's show runs this many frames (20 s), longer than the test watches it.
const ReferenceFrames = 1400;
const Question = 'Sound Blaster (Y/N)';
const RegionNames = {
    mirror: 'the picture over the turned floor (rows 0-60)', picture: 'the picture and star dots (rows 61-125)',
    scroller: 'the scroller (rows 126-133)', gap: 'rows 134-138', floor: 'the floor (rows 139-198)',
    bottom: 'row 199',
};

const reference = JSON.parse(execFileSync(process.argv[2], [String(ReferenceFrames)], {maxBuffer: 64 << 20}));
const programFrames = Object.fromEntries(Object.entries(reference.frames)
    .map(([name, list]) => [name, new Set(list)]));
const t = web.checks();
const sleep = ms => new Promise(resolve => setTimeout(resolve, ms));
const trimmed = lines => lines.map(line => line.replace(/ +$/, ''));

// In the page: the program runs and text mode's screen shows the question.
function asking(q) {
    return window.pc?.state === 'running' && pc.screenRows().some(line => line.includes(q));
}

// Text mode, on the canvas: the picture of either mode is the one canvas.
const inTextMode = async page => await web.visible(page, '#screen') && await page.evaluate(() => pc.mode) === 3;

// The screen holds what the program wrote before the show, nothing else.
async function onlyTheQuestion(page) {
    const lines = trimmed(await web.screenLines(page));
    return lines.join('\n') === reference.console.join('\n') || JSON.stringify(lines);
}

async function question(page, what) {
    await web.waitFor(page, 'the question', asking, Question);
    const only = await onlyTheQuestion(page);
    t.check(`${what}: the question "${Question}" on the screen in text mode as the program writes it`,
            only === true && await inTextMode(page), `screen: ${only}`);
}

// Answers, watches the show for ShowPictures pictures from its first pass on
// and until the sound's digest has its samples, and checks what it showed.
const ShowPictures = 100;
async function show(page, key) {
    await web.startRecording(page, reference.regions);
    await page.keyboard.press(key);
    await web.waitFor(page, 'the show', () => pc.mode === 0x13 && pc.framesShown > 0, null, 10000);
    await web.waitFor(page, `${ShowPictures} pictures of the show and the sound's digest`, ([whole, n]) => {
        const first = window.recorded.findIndex(r => whole.includes(r.hash));
        return first >= 0 && window.recorded.length - first >= n && pc.audioDigestDone;
    }, [[...programFrames.whole], ShowPictures], 30000).catch(() => {});
    const shown = fromFirstPass(await web.takeRecording(page));
    t.check(`${key}: the show on the canvas`,
            await web.visible(page, '#screen') && shown.length > 0,
            `${shown.length} pictures`);
    const box = await page.$eval('#screen', e => {
        const r = e.getBoundingClientRect();
        return {width: r.width, height: r.height};
    });
    t.check(`${key}: the picture enlarged to 4:3`,
            box.width >= 640 && Math.abs(box.width * 3 - box.height * 4) <= 4, JSON.stringify(box));
    return shown;
}

// The program prepares the show in real time, in mode 13h: a frame scanned
// out meanwhile shows black, or the picture while its palette is loaded or
// before the first pass puts the floor's colours and the star dots. The
// pictures from the first pass on; with none that the program draws, all
// pictures that are not black, to be found wrong. preparing counts the
// others that are not black.
function fromFirstPass(recorded) {
    const first = recorded.findIndex(r => programFrames.whole.has(r.hash));
    const lit = recorded.filter(r => r.sum > 0);
    const shown = first < 0 ? lit : recorded.slice(first);
    shown.preparing = first < 0 ? 0 : recorded.slice(0, first).filter(r => r.sum > 0).length;
    return shown;
}

function checkShowFrames(shown, what = '') {
    const strange = shown.filter(r => !programFrames.whole.has(r.hash));
    t.check(`${what}each of the ${shown.length} pictures shown from the first pass on is one the program draws`,
            shown.length > 30 && strange.length === 0 && shown.preparing <= 5,
            `${strange.length} are not, ${shown.preparing} before the first pass; in the first of them: ` +
            Object.keys(RegionNames).filter(name => !programFrames[name].has(strange[0]?.regions[name]))
                .map(name => RegionNames[name]).join(', '));
    if (what) return;
    for (const [name, what] of Object.entries(RegionNames)) {
        if (name === 'gap' || name === 'bottom') continue;
        const wrong = shown.filter(r => !programFrames[name].has(r.regions[name])).length;
        t.check(`${what} as the program draws it`, wrong === 0, `${wrong} of ${shown.length} pictures differ`);
    }
    // The newest frame is drawn: each picture a later frame of the program
    // than the one before (its floor's palette and its scroller moved on).
    const frameOf = new Map(reference.order.map((hash, i) => [hash, i + 1]));
    const frames = shown.map(r => frameOf.get(r.hash));
    const back = frames.findIndex((frame, i) => i > 0 && !(frame > frames[i - 1]));
    t.check('the pictures follow the program\'s frames in order, each a new one', back < 0,
            `picture ${back + 1} shows frame ${frames[back]}, after frame ${frames[back - 1]}`);
    t.check('row 199 stays black', shown.every(r => r.row199Black));
}

// A double click toggles full screen (the whole page), and back; it selects nothing.
async function fullScreen(page) {
    const states = [];
    for (const full of [true, false]) {
        await page.click('#monitor', {count: 2});
        await web.waitFor(page, full ? 'full screen' : 'the end of full screen',
                          full => !!document.fullscreenElement === full, full, 5000).catch(() => {});
        states.push(await page.evaluate(() => [document.fullscreenElement?.tagName || null,
                                               String(getSelection())]));
    }
    t.check('a double click shows the page full screen, another one ends it; no text is selected',
            states[0][0] === 'HTML' && states[1][0] === null && !states[0][1] && !states[1][1],
            JSON.stringify(states));
}

// A key (Tab, which the browser would take to move the focus): the fade to
// black, then text mode.
async function fade(page, showLevel) {
    const from = await page.evaluate(() => performance.now());
    const focus = () => page.evaluate(() => {
        const e = document.activeElement;
        const href = e?.getAttribute('href');
        return e && `${e.tagName}${e.id ? '#' + e.id : ''}${href ? ` href=${href}` : ''}`;
    });
    const focused = await focus();
    await page.keyboard.press('Tab');
    await web.waitFor(page, 'text mode after the fade', () => pc.mode === 3, null, 5000);
    const levels = (await web.stopRecording(page)).filter(r => r.t > from).map(r => r.sum);
    // The pass under way when the key came ends first: a show picture or
    // more, whose brightness moves a little. The fade is the run of ever
    // darker pictures at the end, from one as bright as the show.
    let start = levels.length - 1;
    while (start > 0 && levels[start - 1] >= levels[start]) start--;
    const fading = levels.slice(start);
    t.check('after a key the picture fades to black', fading.length > 8 && fading[0] >= showLevel * 0.9 &&
            new Set(fading).size > 8 && fading[fading.length - 1] < showLevel / 50,
            `brightness of the pictures shown: ${levels.map(l => Math.round(100 * l / showLevel)).join(' ')} ` +
            '(% of the show\'s)');
    t.check('then text mode', await inTextMode(page));
    const now = await focus();
    t.check('the key was the PC\'s: the browser did not move the focus', now === focused, `${focused} -> ${now}`);
}

// The text colour (0 to 15) of the first character of a screen row that is not blank.
function colourAt(page, row) {
    return page.evaluate(row => {
        const column = pc.screenRows()[row].search(/\S/);
        return column < 0 ? null : pc.screenCell(row, column).attribute & 15;
    }, row);
}

async function closingPage(page) {
    const closing = reference.closing;
    // The first screenful: the logo, subtitle and motto, then a pause.
    const motto = 18, firstScreen = closing.slice(0, motto + 1);
    const shows = lines => {
        const out = pc.screenRows();
        while (out.length && out[out.length - 1] === '') out.pop();
        return out.join('\n') === lines.join('\n');
    };
    await web.waitFor(page, 'the first screenful of the closing page', shows, firstScreen, 10000);
    // In the colours the program gives them, as the screen's cells hold them.
    const colours = {logo: await colourAt(page, 0), motto: await colourAt(page, motto)};
    t.check('the logo in bright blue, the motto in bright yellow', colours.logo === 9 && colours.motto === 14,
            JSON.stringify(colours));
    // For a second of the page's clock, well inside the pause of 3 s.
    const still = await web.holdsFor(page, shows, firstScreen, 1000);
    t.check('the closing page\'s first screenful stands still for its pause', still, 'it changed within 1 s');
    // A key held down (the keyboard repeating it) runs the rest through
    // without its three pauses of 3 s; an extended key (E0h first) as well.
    const from = Date.now();
    let over = false;
    while (!over && Date.now() - from < 20000) {
        await page.keyboard.down('ArrowUp');
        await sleep(33);
        over = await page.evaluate(() => pc.state === 'ended');
    }
    await page.keyboard.up('ArrowUp');
    const took = (Date.now() - from) / 1000;
    t.check('an extended key held down runs the rest of the page through without its pauses',
            over && took < 6, over ? `it took ${took.toFixed(1)} s` : 'the program did not end in 20 s');
    // The screen ends on the closing page's last lines, as the program writes them.
    const lines = trimmed(await web.screenLines(page)), end = closing.slice(-lines.length);
    const differ = lines.findIndex((line, i) => line !== end[i]);
    t.check('the screen ends on the closing page\'s last lines as the program writes them',
            lines.length >= 20 && differ < 0,
            `${lines.length} lines; line ${differ + 1}: ${JSON.stringify(lines[differ])}, ` +
            `the program writes ${JSON.stringify(end[differ])}`);
    const credit = lines.findIndex(line => line.includes('-= '));
    const colour = credit < 0 ? null : await colourAt(page, credit);
    t.check('the credit line in bright green', colour === 10, JSON.stringify({credit, colour}));
}

async function ended(page) {
    const run = await web.runNumber(page);
    await web.waitFor(page, 'the status line', run => pc.run === run &&
                      /exit code/.test(document.getElementById('status').textContent), run).catch(() => {});
    const status = await page.$eval('#status', e => e.textContent.trim());
    t.check('the page says the program ended, with its exit code',
            status === 'intro ended with exit code 0.' && await page.evaluate(() => pc.exitCode) === 0,
            JSON.stringify(status));
    t.check('and offers to run it again', await web.visible(page, '#run-again'));
    await page.click('#run-again');
    const again = await web.waitFor(page, 'the question of the next run', run => pc.run === run + 1 &&
                                    document.getElementById('status').textContent.trim() === '', run, 15000)
        .then(() => web.waitFor(page, 'the question of the next run', asking, Question, 15000))
        .then(() => true, () => false);
    const only = again && await onlyTheQuestion(page);
    t.check('run again: the question again, on a fresh screen', only === true, `screen: ${only}`);
}

async function main() {
    t.check('the program on the simulated PC ends with exit code 0', reference.exitCode === 0);
    await web.runInBrowser(t, async (browser, server) => {
        const n = await web.openPage(browser, server.url + 'intro.html');
        await question(n, 'n');
        await fullScreen(n);
        const shown = await show(n, 'n');
        checkShowFrames(shown);
        const heard = await n.evaluate(() => ({peak: pc.audioPeak, digest: pc.audioDigest, path: pc.audioPath}));
        t.check('n: the PC speaker sounds (samples not silent), on the audio thread',
                heard.peak > 0 && heard.path === 'AudioWorklet', JSON.stringify(heard));
        await fade(n, shown.reduce((sum, r) => sum + r.sum, 0) / shown.length);
        await closingPage(n);
        await ended(n);
        t.noErrors(n, 'n');
        await n.close();

        // A browser without AudioWorklet (or a page that is not a secure context).
        const y = await web.openPage(browser, server.url + 'intro.html', () => delete window.AudioWorkletNode);
        await question(y, 'y');
        checkShowFrames(await show(y, 'y'), 'y: ');
        const sb = await y.evaluate(() => ({peak: pc.audioPeak, digest: pc.audioDigest, path: pc.audioPath}));
        t.check('y: the Sound Blaster sounds (samples not silent), from a ScriptProcessor without AudioWorklet',
                sb.peak > 0 && sb.path === 'ScriptProcessor', JSON.stringify(sb));
        t.check('y and n sound different', sb.digest !== heard.digest, `both ${sb.digest}`);
        t.noErrors(y, 'y');
        await y.close();

        const old = await web.openPage(browser, server.url + 'intro.html', () => delete window.WebAssembly);
        await web.waitFor(old, 'the end', () => window.pc?.state === 'ended');
        t.check('a browser without WebAssembly: one clear line on the page',
                await old.$eval('#status', e => e.textContent.trim()) === 'No WebAssembly in this browser' &&
                await web.visible(old, '#status') && old.errors.length === 0, web.errorSummary(old));
        await old.close();

        const mute = await web.openPage(browser, server.url + 'intro.html', () => {
            delete window.AudioContext;
            delete window.webkitAudioContext;
        });
        await question(mute, 'without Web Audio');
        await mute.keyboard.press('n');
        await web.waitFor(mute, 'the show and a line about the sound', () => pc.mode === 0x13 &&
                          pc.framesShown > 0 && /audio/i.test(document.getElementById('status').textContent),
                          null, 10000).catch(() => {});
        const line = await mute.$eval('#status', e => e.textContent.trim());
        t.check('a browser without Web Audio: one line says so, and the show runs silent',
                /audio/i.test(line) && !line.includes('\n') && await web.visible(mute, '#status') &&
                mute.errors.length === 0, `${JSON.stringify(line)} ${web.errorSummary(mute)}`);
    });
}

main().catch(e => {
    console.log(`FAIL the browser: ${e.message}`);
    process.exitCode = 1;
});
